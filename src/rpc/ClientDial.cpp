#include "rpc/ClientDial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "rpc/EtcdDiscovery.h"
#include "rpc/RpcChannel.h"

std::atomic<std::int64_t> I_gRPCServiceDiscoverMode{0};
std::atomic<std::int64_t> I_etcdPort{0};

// Never destroyed: cached connections live until the program ends, and their threads must not
// be torn down while the process exits.
ClientConnCtl* const P_ClientConnCtl = new ClientConnCtl;

namespace {

constexpr std::int64_t i_DirectMode = 1;

// One direct channel, used for one call and closed after it.
class DirectConn : public ClientConn {
  public:
    explicit DirectConn(std::shared_ptr<grpc::Channel> p_Channel)
        : p_Channel(std::move(p_Channel)) {}

    std::shared_ptr<grpc::Channel> PickChannel(RpcError& obj_Err) override {
        std::lock_guard obj_Lock(obj_Mutex);
        if (!p_Channel) {
            obj_Err = RpcError(1, "the client connection is closing");  // CANCELLED
        }
        return p_Channel;
    }

    void Close() override {
        std::lock_guard obj_Lock(obj_Mutex);
        p_Channel.reset();
    }

    bool IsDiscovery() const override { return false; }

  private:
    std::mutex obj_Mutex;
    std::shared_ptr<grpc::Channel> p_Channel;
};

DialResult DialDirect(std::int64_t i_Port, const DialOptions& sli_Opts) {
    auto [str_Target, obj_Err] = LoopbackTarget(i_Port);
    if (obj_Err) {
        return {nullptr, obj_Err};
    }
    return {std::make_shared<DirectConn>(NewServerChannel(str_Target, sli_Opts)), {}};
}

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

RpcError ConnectError(const std::string& str_Address, int i_Errno) {
    return RpcError(RpcError::i_Unavailable,
                    "dial tcp " + str_Address + ": connect: " + std::strerror(i_Errno));
}

}  // namespace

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
    std::int64_t i_Port = I_etcdPort.load();
    std::string str_Address = JoinHostPort("127.0.0.1", i_Port);
    if (i_Port < 0 || i_Port > 65535) {
        return {false,
                RpcError(RpcError::i_Unavailable, "dial tcp " + str_Address + ": invalid port")};
    }
    int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (i_Fd < 0) {
        return {false, ConnectError(str_Address, errno)};
    }
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_port = htons(static_cast<std::uint16_t>(i_Port));
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No time-out of our own: the system's connect time-out applies.
    int i_Err = 0;
    if (::connect(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
        i_Err = errno;
        if (i_Err == EINTR || i_Err == EINPROGRESS) {
            // An interrupted connect goes on in the background; wait for its outcome.
            pollfd obj_Poll{i_Fd, POLLOUT, 0};
            while (::poll(&obj_Poll, 1, -1) < 0 && errno == EINTR) {
            }
            socklen_t i_Len = sizeof i_Err;
            if (::getsockopt(i_Fd, SOL_SOCKET, SO_ERROR, &i_Err, &i_Len) != 0) {
                i_Err = errno;
            }
        }
    }
    ::close(i_Fd);
    if (i_Err != 0) {
        return {false, ConnectError(str_Address, i_Err)};
    }
    return {true, {}};
}

void ClientConnClose(const std::shared_ptr<ClientConn>& p_ClientConn) {
    if (p_ClientConn && I_gRPCServiceDiscoverMode.load() == i_DirectMode &&
        !p_ClientConn->IsDiscovery()) {
        p_ClientConn->Close();
    }
}
