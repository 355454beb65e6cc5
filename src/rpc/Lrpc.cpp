#include "rpc/Lrpc.h"

#include "rpc/RpcChannel.h"

namespace {

const ServiceNode obj_NodeInfo{"/Orvanta/Services", "Main", "1.0"};

// Releases the connection by the rule of ClientConnClose on every path.
class ConnRelease {
  public:
    explicit ConnRelease(const std::shared_ptr<ClientConn>& p_Conn) : p_Conn(p_Conn) {}
    ~ConnRelease() { ClientConnClose(p_Conn); }
    ConnRelease(const ConnRelease&) = delete;
    ConnRelease& operator=(const ConnRelease&) = delete;

  private:
    const std::shared_ptr<ClientConn>& p_Conn;
};

}  // namespace

const ServiceNode* const p_NodeInfo = &obj_NodeInfo;

template <typename Req, typename Reply>
grpc::Status LrpcClient::Invoke(grpc::Status (Lrpc::Lrpc::Stub::*p_Method)(grpc::ClientContext*,
                                                                           const Req&, Reply*),
                                grpc::ClientContext* p_Ctx, const Req& obj_In, Reply* p_Out) {
    RpcError obj_Err;
    std::shared_ptr<grpc::Channel> p_Channel = p_ClientConn->PickChannel(obj_Err);
    if (!p_Channel) {
        return grpc::Status(static_cast<grpc::StatusCode>(obj_Err.Code()), obj_Err.Message());
    }
    Lrpc::Lrpc::Stub obj_Stub(p_Channel);
    return (obj_Stub.*p_Method)(p_Ctx, obj_In, p_Out);
}

#define ORV_LRPC_METHOD(Name, Req, Reply)                                                        \
    grpc::Status LrpcClient::Name(grpc::ClientContext* p_Ctx, const Req& obj_In, Reply* p_Out) { \
        return Invoke(&Lrpc::Lrpc::Stub::Name, p_Ctx, obj_In, p_Out);                            \
    }

ORV_LRPC_METHOD(Logging, Lrpc::LogMsg, Empty)
ORV_LRPC_METHOD(DebugLogging, Lrpc::DebugLogMsg, Empty)
ORV_LRPC_METHOD(StopAllService, Empty, Empty)
ORV_LRPC_METHOD(StopServiceByName, Lrpc::StopServiceByNameArg, Lrpc::StopServiceByNameReturn)
ORV_LRPC_METHOD(IpfixOnline, Lrpc::IpfixOnlineInfo, Empty)
ORV_LRPC_METHOD(IpfixHostOnline, Lrpc::IpfixHostOnlineInfo, Empty)
ORV_LRPC_METHOD(IpfixHostCpeMac, Empty, Lrpc::IpfixHostCpeMacInfo)
ORV_LRPC_METHOD(ZelmornFrpResetConnectDeadline, Empty, Empty)
ORV_LRPC_METHOD(ZelmornFrpError, Lrpc::FrpErrorInfo, Empty)
ORV_LRPC_METHOD(IsOrvantaStart, Empty, Empty)
ORV_LRPC_METHOD(ResetLastError, Empty, Empty)
ORV_LRPC_METHOD(GetLastError, Empty, Lrpc::LastErrorInfo)

#undef ORV_LRPC_METHOD

void SetEnv(std::int64_t i_Mode, std::int64_t i_Port) {
    I_gRPCServiceDiscoverMode.store(i_Mode);
    I_etcdPort.store(i_Port);
}

// Each operation: a connection, an empty request, a context without deadline and with
// wait-for-ready off (the call fails at once when the server cannot be reached), then the
// connection is released.

bool IsOrvantaStart(std::int64_t i_Port) {
    auto [p_Conn, obj_Err] = DialToServerByTest(i_Port, *p_NodeInfo);
    if (obj_Err) {
        return false;
    }
    ConnRelease obj_Release(p_Conn);
    grpc::ClientContext obj_Ctx;
    google::protobuf::Empty obj_In, obj_Out;
    return NewLrpcClient(p_Conn).IsOrvantaStart(&obj_Ctx, obj_In, &obj_Out).ok();
}

RpcError ResetOrvantaLastError(std::int64_t i_Port) {
    auto [p_Conn, obj_Err] = DialToServerByTest(i_Port, *p_NodeInfo);
    if (obj_Err) {
        return obj_Err;
    }
    ConnRelease obj_Release(p_Conn);
    grpc::ClientContext obj_Ctx;
    google::protobuf::Empty obj_In, obj_Out;
    return ToRpcError(NewLrpcClient(p_Conn).ResetLastError(&obj_Ctx, obj_In, &obj_Out));
}

std::string GetOrvantaLastError(std::int64_t i_Port) {
    auto [p_Conn, obj_Err] = DialToServer(i_Port, *p_NodeInfo);
    if (obj_Err) {
        return "";
    }
    ConnRelease obj_Release(p_Conn);
    grpc::ClientContext obj_Ctx;
    google::protobuf::Empty obj_In;
    Lrpc::LastErrorInfo obj_Out;
    if (!NewLrpcClient(p_Conn).GetLastError(&obj_Ctx, obj_In, &obj_Out).ok()) {
        return "";
    }
    return obj_Out.str_msg();
}
