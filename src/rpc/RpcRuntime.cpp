#include "rpc/RpcRuntime.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include <cstdlib>
#include <string>

namespace {

void DiscardGrpcLog(gpr_log_func_args* /*p_Args*/) {}

void DiscardProtobufLog(google::protobuf::LogLevel /*i_Level*/, const char* /*p_File*/,
                        int /*i_Line*/, const std::string& /*str_Message*/) {}

}  // namespace

void PrepareRpcRuntime() {
    // Read by gRPC when it initialises: how often idle channels are polled for connection
    // changes (5 s by default).
    ::setenv("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS", "200", 1);
    gpr_set_log_function(&DiscardGrpcLog);
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
}
