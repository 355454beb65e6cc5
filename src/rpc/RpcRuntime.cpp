#include "rpc/RpcRuntime.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>

#include <cstdlib>
#include <string>

namespace {

void DiscardGrpcLog(gpr_log_func_args* /*p_Args*/) {}

void DiscardProtobufLog(google::protobuf::LogLevel /*i_Level*/, const char* /*p_File*/,
                        int /*i_Line*/, const std::string& /*str_Message*/) {}

}  // namespace

void PrepareRpcRuntime() {
    gpr_set_log_function(&DiscardGrpcLog);
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
    // Read by gRPC once, when it initialises: how often idle channels are polled for
    // connection changes (5 s by default). It is taken out of the environment again right
    // after, so that the server's programs that the console starts never inherit it.
    const char* p_Name = "GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS";
    bool bl_Own = ::getenv(p_Name) == nullptr;
    if (bl_Own) {
        ::setenv(p_Name, "200", 1);
    }
    grpc_init();
    if (bl_Own) {
        ::unsetenv(p_Name);
    }
}
