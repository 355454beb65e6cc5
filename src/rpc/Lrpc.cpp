#include "rpc/Lrpc.h"

#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "LastErrorBytes.pb.h"
#include "rpc/RpcChannel.h"

namespace {

const ServiceNode obj_NodeInfo{"/Orvanta/Services", "Main", "1.0"};

}  // namespace

const ServiceNode* const p_NodeInfo = &obj_NodeInfo;

std::shared_ptr<grpc::Channel> LrpcClient::Pick(grpc::Status& obj_Status) {
    RpcError obj_Err;
    std::shared_ptr<grpc::Channel> p_Channel = p_ClientConn->PickChannel(obj_Err);
    if (!p_Channel) {
        obj_Status = grpc::Status(static_cast<grpc::StatusCode>(obj_Err.Code()), obj_Err.Message());
    }
    return p_Channel;
}

template <typename Req, typename Reply>
grpc::Status LrpcClient::Invoke(grpc::Status (Lrpc::Lrpc::Stub::*p_Method)(grpc::ClientContext*,
                                                                           const Req&, Reply*),
                                grpc::ClientContext* p_Ctx, const Req& obj_In, Reply* p_Out) {
    grpc::Status obj_Status;
    std::shared_ptr<grpc::Channel> p_Channel = Pick(obj_Status);
    if (!p_Channel) {
        return obj_Status;
    }
    Lrpc::Lrpc::Stub obj_Stub(p_Channel);
    return (obj_Stub.*p_Method)(p_Ctx, obj_In, p_Out);
}

grpc::Status LrpcClient::GetLastError(grpc::ClientContext* p_Ctx, const Empty& obj_In,
                                      Lrpc::LastErrorInfo* p_Out) {
    grpc::Status obj_Status;
    std::shared_ptr<grpc::Channel> p_Channel = Pick(obj_Status);
    if (!p_Channel) {
        return obj_Status;
    }
    // The same request path and wire form as the schema's stub, with field 1 read as bytes.
    grpc::TemplatedGenericStub<Empty, LrpcWire::LastErrorBytes> obj_Stub(p_Channel);
    grpc::CompletionQueue obj_Queue;
    LrpcWire::LastErrorBytes obj_Reply;
    std::unique_ptr<grpc::ClientAsyncResponseReader<LrpcWire::LastErrorBytes>> p_Call =
        obj_Stub.PrepareUnaryCall(p_Ctx, "/Lrpc.Lrpc/GetLastError", obj_In, &obj_Queue);
    p_Call->StartCall();
    p_Call->Finish(&obj_Reply, &obj_Status, &obj_Reply);
    void* p_Tag = nullptr;
    bool bl_Ok = false;
    obj_Queue.Next(&p_Tag, &bl_Ok);  // the call's only event: it has ended
    obj_Queue.Shutdown();
    while (obj_Queue.Next(&p_Tag, &bl_Ok)) {
    }
    if (obj_Status.ok()) {
        p_Out->set_str_msg(std::move(*obj_Reply.mutable_str_msg()));
    }
    return obj_Status;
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

#undef ORV_LRPC_METHOD

void SetEnv(std::int64_t i_Mode, std::int64_t i_Port) {
    I_gRPCServiceDiscoverMode.store(i_Mode);
    I_etcdPort.store(i_Port);
}

// One call of the console: a connection for p_NodeInfo (after the etcd probe when
// bl_ProbeEtcd), an empty request, a context with wait-for-ready off (the call fails at once
// when the server cannot be reached), then the connection is released. Gives the dial error or
// the call's status.
namespace {

// A server that takes the connection and never answers would hold the caller for good (the
// start-up check, the Start button, the monitor, -check): a call still unanswered after this
// long is given up.
constexpr std::chrono::seconds obj_CallLimit{10};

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
    obj_Ctx.set_deadline(std::chrono::system_clock::now() + obj_CallLimit);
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
    return FetchOrvantaLastError(i_Port).str_Msg;
}

namespace {

// The length of the text in a LastErrorInfo reply of i_Reply bytes: the reply is the field's
// tag (one byte), the text's length as a varint, and the text.
std::uint64_t TextBytes(std::uint64_t i_Reply) {
    for (std::uint64_t i_Varint = 1; i_Varint <= 10 && i_Varint < i_Reply; ++i_Varint) {
        std::uint64_t i_Text = i_Reply - 1 - i_Varint;
        std::uint64_t i_Need = 1;
        for (std::uint64_t v = i_Text; v >= 0x80; v >>= 7) {
            ++i_Need;
        }
        if (i_Need == i_Varint) {
            return i_Text;
        }
    }
    return 0;
}

// The reply's size in gRPC's refusal of a message beyond the receive bound, "Received message
// larger than max (SIZE vs. LIMIT)"; nothing for any other failure.
std::optional<std::uint64_t> RefusedReplyBytes(const RpcError& obj_Err) {
    constexpr std::string_view str_Lead = "Received message larger than max (";
    const std::string& str_Msg = obj_Err.Message();
    if (obj_Err.Code() != static_cast<int>(grpc::StatusCode::RESOURCE_EXHAUSTED) ||
        str_Msg.compare(0, str_Lead.size(), str_Lead) != 0) {
        return std::nullopt;
    }
    std::uint64_t i_Bytes = 0;
    for (std::size_t i = str_Lead.size();
         i < str_Msg.size() && str_Msg[i] >= '0' && str_Msg[i] <= '9' && i_Bytes < (1ull << 56);
         ++i) {
        i_Bytes = i_Bytes * 10 + static_cast<std::uint64_t>(str_Msg[i] - '0');
    }
    return i_Bytes;
}

}  // namespace

LastErrorReply FetchOrvantaLastError(std::int64_t i_Port) {
    Lrpc::LastErrorInfo obj_Out;
    LastErrorReply obj_Reply;
    RpcError obj_Err = CallServer(false, i_Port, &LrpcClient::GetLastError, &obj_Out);
    if (!obj_Err) {
        obj_Reply.str_Msg = std::move(*obj_Out.mutable_str_msg());
    } else if (std::optional<std::uint64_t> i_Refused = RefusedReplyBytes(obj_Err)) {
        obj_Reply.bl_TooLong = true;
        obj_Reply.i_Bytes = TextBytes(*i_Refused);
    }
    return obj_Reply;
}
