// Nothing gRPC says reaches the terminal, even when its own switches ask for every message.
#include <gtest/gtest.h>

#include "rpc/SimulatedServer.h"
#include "support/Etcd.h"

namespace {

using testsupport::BuildPath;
using testsupport::RunProcess;

testsupport::RunResult Probe(int i_Mode, int i_EtcdPort, int i_Port) {
    testsupport::RunOptions obj_Opt;
    obj_Opt.map_Env = {{"GRPC_VERBOSITY", "DEBUG"}, {"GRPC_TRACE", "all"}};
    obj_Opt.obj_Timeout = std::chrono::milliseconds(60000);
    return RunProcess({BuildPath("rpc_probe"), std::to_string(i_Mode), std::to_string(i_EtcdPort),
                       std::to_string(i_Port)},
                      obj_Opt);
}

TEST(Silence, FailedAndSuccessfulCallsPrintNothingButTheResult) {
    int i_Closed = testsupport::FreeTcpPort();
    // Direct mode, nothing listening.
    auto obj_Run = Probe(1, 0, i_Closed);
    EXPECT_EQ(obj_Run.i_ExitCode, 0);
    EXPECT_EQ(obj_Run.str_Stdout, "start=0 reset=14 text=[]\n");
    EXPECT_EQ(obj_Run.str_Stderr, "");
    // Discovery mode, etcd not listening.
    obj_Run = Probe(0, i_Closed, 0);
    EXPECT_EQ(obj_Run.str_Stdout, "start=0 reset=14 text=[]\n");
    EXPECT_EQ(obj_Run.str_Stderr, "");
    // Discovery mode with a registered server.
    testsupport::EtcdServer obj_Etcd;
    testsupport::SimulatedServer obj_Server(
        {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--last-error", "text"});
    obj_Run = Probe(0, obj_Etcd.ClientPort(), 0);
    EXPECT_EQ(obj_Run.str_Stdout, "start=1 reset=0 text=[text]\n");
    EXPECT_EQ(obj_Run.str_Stderr, "");
}

}  // namespace
