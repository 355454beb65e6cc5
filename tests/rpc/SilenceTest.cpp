// Nothing gRPC says reaches the terminal, even when its own switches ask for every message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/SimulatedServer.h"
#include "support/Etcd.h"

namespace {

using testsupport::BuildPath;

// Runs the probe (spawned, not forked: this process has gRPC threads) and gives everything it
// wrote on standard output and standard error together.
std::string Probe(int i_Mode, int i_EtcdPort, int i_Port) {
    testsupport::TempDir obj_Dir;
    pid_t i_Pid = testsupport::SpawnBackground(
        {BuildPath("rpc_probe"), std::to_string(i_Mode), std::to_string(i_EtcdPort),
         std::to_string(i_Port)},
        obj_Dir / "out", {{"GRPC_VERBOSITY", "DEBUG"}, {"GRPC_TRACE", "all"}});
    int i_Status = -1;
    bool bl_Ended =
        testsupport::WaitUntil([&] { return ::waitpid(i_Pid, &i_Status, WNOHANG) == i_Pid; },
                               std::chrono::milliseconds(60000));
    if (!bl_Ended) {
        testsupport::StopProcess(i_Pid);
        return "probe did not end";
    }
    EXPECT_TRUE(WIFEXITED(i_Status) && WEXITSTATUS(i_Status) == 0);
    return testsupport::ReadFile(obj_Dir / "out");
}

TEST(Silence, FailedAndSuccessfulCallsPrintNothingButTheResult) {
    int i_Closed = testsupport::FreeTcpPort();
    // Direct mode, nothing listening.
    EXPECT_EQ(Probe(1, 0, i_Closed), "start=0 reset=14 text=[]\n");
    // Discovery mode, etcd not listening.
    EXPECT_EQ(Probe(0, i_Closed, 0), "start=0 reset=14 text=[]\n");
    // Discovery mode with a registered server.
    testsupport::EtcdServer obj_Etcd;
    testsupport::SimulatedServer obj_Server(
        {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--last-error", "text"});
    EXPECT_EQ(Probe(0, obj_Etcd.ClientPort(), 0), "start=1 reset=0 text=[text]\n");
}

}  // namespace
