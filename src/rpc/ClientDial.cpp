#include "rpc/ClientDial.h"

#include <unistd.h>

#include <mutex>

#include "rpc/EtcdDiscovery.h"
#include "rpc/RpcChannel.h"
#include "rpc/RpcRuntime.h"

std::atomic<std::int64_t> I_gRPCServiceDiscoverMode{0};
std::atomic<std::int64_t> I_etcdPort{0};

// Never destroyed: cached connections live until the program ends, and their threads must not
// be torn down while the process exits.
ClientConnCtl* const P_ClientConnCtl = new ClientConnCtl;

namespace {

constexpr std::int64_t i_DirectMode = 1;

// One direct connection, used for one call and closed after it. The TCP connection is made on
// first use, by hand and within the connect limit, and gRPC then speaks HTTP/2 over it: a port
// that refuses fails at once without starting gRPC at all, and a server that answers costs one
// connection and no name resolution, load balancing or reconnection machinery.
class DirectConn : public ClientConn {
  public:
    DirectConn(std::int64_t i_Port, DialOptions sli_Opts)
        : i_Port(i_Port), sli_Opts(std::move(sli_Opts)) {}

    std::shared_ptr<grpc::Channel> PickChannel(RpcError& obj_Err) override {
        std::lock_guard obj_Lock(obj_Mutex);
        if (bl_Closed) {
            obj_Err = RpcError(1, "the client connection is closing");  // CANCELLED
            return nullptr;
        }
        if (!p_Channel) {
            int i_Fd = ConnectLoopback(i_Port, static_cast<int>(obj_ConnectLimit.count()), obj_Err);
            if (i_Fd < 0) {
                return nullptr;
            }
            RpcRuntimeHold::KeepRuntime();
            p_Channel = NewServerChannelOnSocket(i_Fd, JoinHostPort("127.0.0.1", i_Port), sli_Opts);
        }
        return p_Channel;
    }

    void Close() override {
        std::lock_guard obj_Lock(obj_Mutex);
        bl_Closed = true;
        p_Channel.reset();
    }

    bool IsDiscovery() const override { return false; }

  private:
    const std::int64_t i_Port;
    const DialOptions sli_Opts;
    std::mutex obj_Mutex;
    bool bl_Closed = false;
    std::shared_ptr<grpc::Channel> p_Channel;
};

DialResult DialDiscovery(const ServiceNode& obj_Node, const DialOptions& sli_Opts) {
    std::string str_Id = ClientConnId(obj_Node);
    if (std::shared_ptr<ClientConn> p_Cached = P_ClientConnCtl->GetClientConn(str_Id)) {
        return {p_Cached, {}};
    }
    auto [p_Conn, obj_Err] =
        DiscoveryConn::Dial(I_etcdPort.load(), WatchPrefix(obj_Node), sli_Opts);
    if (obj_Err) {
        return {nullptr, obj_Err};
    }
    P_ClientConnCtl->PutClientConn(p_Conn, str_Id);
    return {p_Conn, {}};
}

}  // namespace

DialResult DialDirect(std::int64_t i_Port, const DialOptions& sli_Opts) {
    if (auto [str_Target, obj_Err] = LoopbackTarget(i_Port); obj_Err) {
        return {nullptr, obj_Err};
    }
    return {std::make_shared<DirectConn>(i_Port, sli_Opts), {}};
}

std::string ClientConnId(const ServiceNode& obj_Node) {
    return obj_Node.Str_NodePath + obj_Node.Str_Name + obj_Node.Str_Version;
}

std::string WatchPrefix(const ServiceNode& obj_Node) {
    return obj_Node.Str_NodePath + "/" + obj_Node.Str_Name + "/" + obj_Node.Str_Version;
}

std::shared_ptr<ClientConn> ClientConnCtl::GetClientConn(const std::string& str_Id) {
    std::shared_lock obj_Lock(obj_RWMutex);
    auto it = map_ClientConn.find(str_Id);
    return it == map_ClientConn.end() ? nullptr : it->second;
}

void ClientConnCtl::PutClientConn(std::shared_ptr<ClientConn> p_ClientConn,
                                  const std::string& str_Id) {
    std::unique_lock obj_Lock(obj_RWMutex);
    map_ClientConn[str_Id] = std::move(p_ClientConn);
}

DialResult DialToServer(std::int64_t i_Port, const ServiceNode& p_Node,
                        const DialOptions& sli_Opts) {
    if (I_gRPCServiceDiscoverMode.load() == i_DirectMode) {
        return DialDirect(i_Port, sli_Opts);
    }
    return DialDiscovery(p_Node, sli_Opts);
}

DialResult DialToServerByTest(std::int64_t i_Port, const ServiceNode& p_Node,
                              const DialOptions& sli_Opts) {
    if (I_gRPCServiceDiscoverMode.load() == i_DirectMode) {
        return DialDirect(i_Port, sli_Opts);
    }
    if (auto [bl_Ok, obj_Err] = EtcdTest(); !bl_Ok) {
        return {nullptr, obj_Err};
    }
    return DialDiscovery(p_Node, sli_Opts);
}

std::pair<bool, RpcError> EtcdTest() {
    // No time-out of its own: the system's connect time-out applies.
    RpcError obj_Err;
    int i_Fd = ConnectLoopback(I_etcdPort.load(), 0, obj_Err);
    if (i_Fd < 0) {
        return {false, obj_Err};
    }
    ::close(i_Fd);
    return {true, {}};
}

void ClientConnClose(const std::shared_ptr<ClientConn>& p_ClientConn) {
    if (p_ClientConn && I_gRPCServiceDiscoverMode.load() == i_DirectMode &&
        !p_ClientConn->IsDiscovery()) {
        p_ClientConn->Close();
    }
}
