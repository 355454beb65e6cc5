#pragma once
// Client of the server's local control service "Lrpc.Lrpc" and the three operations the
// console is built on. Every failure is folded into the result; nothing is shown or logged.
// Any thread may call the operations, also while another thread calls SetEnv.

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Lrpc.grpc.pb.h"
#include "rpc/ClientDial.h"

// The control service's identity for discovery: /Orvanta/Services, Main, 1.0.
extern const ServiceNode* const p_NodeInfo;

// One operation per method of the service, bound to a connection. Each call goes over the
// channel the connection picks; a connection that has none gives the pick's error as the
// call's status (UNAVAILABLE, or CANCELLED when closed).
class LrpcClient {
  public:
    using Empty = google::protobuf::Empty;

    explicit LrpcClient(std::shared_ptr<ClientConn> p_ClientConn)
        : p_ClientConn(std::move(p_ClientConn)) {}

    grpc::Status Logging(grpc::ClientContext* p_Ctx, const Lrpc::LogMsg& obj_In, Empty* p_Out);
    grpc::Status DebugLogging(grpc::ClientContext* p_Ctx, const Lrpc::DebugLogMsg& obj_In,
                              Empty* p_Out);
    grpc::Status StopAllService(grpc::ClientContext* p_Ctx, const Empty& obj_In, Empty* p_Out);
    grpc::Status StopServiceByName(grpc::ClientContext* p_Ctx,
                                   const Lrpc::StopServiceByNameArg& obj_In,
                                   Lrpc::StopServiceByNameReturn* p_Out);
    grpc::Status IpfixOnline(grpc::ClientContext* p_Ctx, const Lrpc::IpfixOnlineInfo& obj_In,
                             Empty* p_Out);
    grpc::Status IpfixHostOnline(grpc::ClientContext* p_Ctx,
                                 const Lrpc::IpfixHostOnlineInfo& obj_In, Empty* p_Out);
    grpc::Status IpfixHostCpeMac(grpc::ClientContext* p_Ctx, const Empty& obj_In,
                                 Lrpc::IpfixHostCpeMacInfo* p_Out);
    grpc::Status ZelmornFrpResetConnectDeadline(grpc::ClientContext* p_Ctx, const Empty& obj_In,
                                                Empty* p_Out);
    grpc::Status ZelmornFrpError(grpc::ClientContext* p_Ctx, const Lrpc::FrpErrorInfo& obj_In,
                                 Empty* p_Out);
    grpc::Status IsOrvantaStart(grpc::ClientContext* p_Ctx, const Empty& obj_In, Empty* p_Out);
    grpc::Status ResetLastError(grpc::ClientContext* p_Ctx, const Empty& obj_In, Empty* p_Out);
    // The reply's text is read as bytes: a server's text need not be valid UTF-8.
    grpc::Status GetLastError(grpc::ClientContext* p_Ctx, const Empty& obj_In,
                              Lrpc::LastErrorInfo* p_Out);

  private:
    // The channel for the next call, or the pick's error as a status.
    std::shared_ptr<grpc::Channel> Pick(grpc::Status& obj_Status);
    template <typename Req, typename Reply>
    grpc::Status Invoke(grpc::Status (Lrpc::Lrpc::Stub::*p_Method)(grpc::ClientContext*, const Req&,
                                                                   Reply*),
                        grpc::ClientContext* p_Ctx, const Req& obj_In, Reply* p_Out);

    std::shared_ptr<ClientConn> p_ClientConn;
};

// A client bound to the connection; it holds only the connection.
inline LrpcClient NewLrpcClient(std::shared_ptr<ClientConn> p_ClientConn) {
    return LrpcClient(std::move(p_ClientConn));
}

// Sets the connection mode (1 direct, anything else etcd discovery) and the etcd port.
void SetEnv(std::int64_t i_Mode, std::int64_t i_Port);
// True exactly when the server answers IsOrvantaStart with OK.
bool IsOrvantaStart(std::int64_t i_Port);
// Empty on success, otherwise the error of the dial or of the call.
RpcError ResetOrvantaLastError(std::int64_t i_Port);
// The server's last-error text, or the empty text on any failure.
std::string GetOrvantaLastError(std::int64_t i_Port);

// What GetLastError brought: the text, exactly as the server sent it (any bytes, up to the
// generous bound of RpcChannel.h), or word that the server's text was too long to read.
struct LastErrorReply {
    std::string str_Msg;        // empty on any failure
    bool bl_TooLong = false;    // the reply exceeded the bound; str_Msg is empty
    std::uint64_t i_Bytes = 0;  // then the length of the server's text (0: not known)
};
// GetOrvantaLastError with word of a text too long to read; the same call in every other way.
LastErrorReply FetchOrvantaLastError(std::int64_t i_Port);
