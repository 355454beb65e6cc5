#include "rpc/RpcRuntime.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include <string>

#include "rpc/RpcChannel.h"

namespace {

void DiscardGrpcLog(gpr_log_func_args* /*p_Args*/) {}

void DiscardProtobufLog(google::protobuf::LogLevel /*i_Level*/, const char* /*p_File*/,
                        int /*i_Line*/, const std::string& /*str_Message*/) {}

}  // namespace

void PrepareRpcRuntime() {
    gpr_set_log_function(&DiscardGrpcLog);
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
}

namespace {

thread_local RpcRuntimeHold* p_ThreadHold = nullptr;

// A channel to an address nothing is asked of: it stays idle and opens no socket.
std::shared_ptr<grpc::Channel> NewIdleChannel() {
    return NewPlaintextChannel("ipv4:127.0.0.1:0", {});
}

}  // namespace

RpcRuntimeHold::RpcRuntimeHold() : p_Outer(p_ThreadHold) {
    p_ThreadHold = this;
}

RpcRuntimeHold::~RpcRuntimeHold() {
    Settle();
    if (bl_Attached) {
        p_ThreadHold = p_Outer;
    }
}

void RpcRuntimeHold::StartEarly() {
    if (!p_Keeper && !obj_Starting.joinable()) {
        obj_Starting = std::thread([this] { p_Keeper = NewIdleChannel(); });
    }
}

void RpcRuntimeHold::Settle() {
    if (obj_Starting.joinable()) {
        obj_Starting.join();
    }
}

std::shared_ptr<void> RpcRuntimeHold::Detach() {
    Settle();
    if (bl_Attached) {
        p_ThreadHold = p_Outer;
        bl_Attached = false;
    }
    return std::move(p_Keeper);
}

void RpcRuntimeHold::KeepRuntime() {
    RpcRuntimeHold* p_Hold = p_ThreadHold;
    while (p_Hold != nullptr && p_Hold->p_Outer != nullptr) {
        p_Hold = p_Hold->p_Outer;
    }
    if (p_Hold != nullptr) {
        p_Hold->Settle();
        if (!p_Hold->p_Keeper) {
            p_Hold->p_Keeper = NewIdleChannel();
        }
    }
}
