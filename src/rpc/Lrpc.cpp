#include "rpc/Lrpc.h"

#include "rpc/RpcChannel.h"

namespace {

const ServiceNode obj_NodeInfo{"/Orvanta/Services", "Main", "1.0"};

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

// One call of the console: a connection for p_NodeInfo (after the etcd probe when
// bl_ProbeEtcd), an empty request, a context without deadline and with wait-for-ready off (the
// call fails at once when the server cannot be reached), then the connection is released.
// Gives the dial error or the call's status.
namespace {

template <typename Reply>
RpcError CallServer(bool bl_ProbeEtcd, std::int64_t i_Port,
                    grpc::Status (LrpcClient::*p_Method)(grpc::ClientContext*,
                                                         const google::protobuf::Empty&, Reply*),
                    Reply* p_Out) {
    auto [p_Conn, obj_Err] =
        bl_ProbeEtcd ? DialToServerByTest(i_Port, *p_NodeInfo) : DialToServer(i_Port, *p_NodeInfo);
    if (obj_Err) {
        return obj_Err;
    }
    grpc::ClientContext obj_Ctx;
    LrpcClient obj_Client = NewLrpcClient(p_Conn);
    grpc::Status obj_Status = (obj_Client.*p_Method)(&obj_Ctx, google::protobuf::Empty(), p_Out);
    ClientConnClose(p_Conn);
    return ToRpcError(obj_Status);
}

}  // namespace

bool IsOrvantaStart(std::int64_t i_Port) {
    google::protobuf::Empty obj_Out;
    return !CallServer(true, i_Port, &LrpcClient::IsOrvantaStart, &obj_Out);
}

RpcError ResetOrvantaLastError(std::int64_t i_Port) {
    google::protobuf::Empty obj_Out;
    return CallServer(true, i_Port, &LrpcClient::ResetLastError, &obj_Out);
}

std::string GetOrvantaLastError(std::int64_t i_Port) {
    Lrpc::LastErrorInfo obj_Out;
    if (CallServer(false, i_Port, &LrpcClient::GetLastError, &obj_Out)) {
        return "";
    }
    return obj_Out.str_msg();
}
