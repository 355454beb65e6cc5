// -start and -stop, run as the operator runs them, with stand-in sibling programs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/Etcd.h"
#include "support/Install.h"
#include "support/SimulatedServer.h"

namespace {

using testsupport::RunProcess;
using testsupport::WaitUntil;

// Ends with its newline, so a test can compare the whole of stdout with the banner alone or with
// the banner plus what follows; any extra output fails the comparison.
const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";
// A record holds one argument per line and is closed by a "--" line. Comparing the whole text
// therefore fixes the order, number and spelling of the arguments.
const std::string kAuditStartOk = "-s\nUSER\n-d\nSystem startup.\n-r\nSuccess\n--\n";

// With discovery set to 1 the console connects straight to LrpcPort, so the port passed in decides
// whether the running check finds a server.
std::string DirectConf(int i_LrpcPort) {
    return "gRPCServiceDiscover = 1\nLrpcPort = " + std::to_string(i_LrpcPort) + "\n";
}

// The watchdog is never waited for; its record appears a moment later.
std::string WaitForWatchdog(const TestInstall& obj_Install) {
    // The closing "--" line is the last part of a record, so waiting for it keeps a half-written
    // file from being read. The result of the wait is not used: after 20 s the text found so far
    // is returned, and the caller's comparison shows what is absent.
    WaitUntil([&] { return obj_Install.Recorded("watch.args").ends_with("--\n"); },
              std::chrono::seconds(20));
    return obj_Install.Recorded("watch.args");
}

TEST(ServerControlTest, StartLaunchesWatchdogInItsDirectoryAndAudits) {
    TestInstall obj_Install;
    // Nothing listens on a free port, so the running check gets no answer and the start goes
    // ahead.
    obj_Install.WriteConf(DirectConf(testsupport::FreeTcpPort()));
    obj_Install.AddRecordingWatchdog();
    obj_Install.AddRecordingAuditLog("audit says hi\n");
    // Started through its link from elsewhere, the console works in the link's directory.
    testsupport::RunOptions obj_Opt;
    obj_Opt.str_Cwd = "/";
    auto r = RunProcess({obj_Install.Program(), "-start"}, obj_Opt);
    EXPECT_EQ(r.i_ExitCode, 0);
    EXPECT_EQ(r.str_Stdout, kBanner + "audit says hi\n");  // the audit program shares stdout
    EXPECT_EQ(r.str_Stderr, "Orvanta Start.....\n");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), kAuditStartOk);
    // The watchdog's record begins with its working directory. The console was run from "/", so
    // this line fails if the caller's directory is passed on.
    EXPECT_EQ(WaitForWatchdog(obj_Install), obj_Install.Dir() + "\n-startvm\n--\n");
    // Settings private to the console's RPC layer do not reach the server's programs.
    EXPECT_EQ(obj_Install.Recorded("watch.env").find("GRPC_CLIENT_CHANNEL"), std::string::npos);
}

// No watchdog is added to this install, so launching it fails. The exit status is 0 all the same;
// the failure shows on stderr and as "Fail" in the audit entry.
TEST(ServerControlTest, StartWithoutWatchdogReportsAndAuditsFail) {
    TestInstall obj_Install;
    obj_Install.WriteConf(DirectConf(testsupport::FreeTcpPort()));
    obj_Install.AddRecordingAuditLog();
    // A translation for -l TW is never used outside the text UI.
    testsupport::MakeDirs(obj_Install / "Lang");
    // If this translation were applied, the first line of stderr would read "X".
    testsupport::WriteFile(obj_Install / "Lang/lang_TW.txt", "Orvanta Start..... = X\n");
    auto r = RunProcess({obj_Install.Program(), "-l", "TW", "-start"});
    EXPECT_EQ(r.i_ExitCode, 0);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, "Orvanta Start.....\n[ERROR]start " + obj_Install.Dir() +
                                "/WatchOrvanta: No such file or directory\n");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), "-s\nUSER\n-d\nSystem startup.\n-r\nFail\n--\n");
}

// An audit program that never ends holds the console for 5 s at most: it goes on with its
// warning and leaves the program running.
TEST(ServerControlTest, AnAuditProgramThatDoesNotEndIsLeftAfterFiveSeconds) {
    TestInstall obj_Install;
    obj_Install.WriteConf(DirectConf(testsupport::FreeTcpPort()));
    obj_Install.AddRecordingWatchdog();
    testsupport::WriteFile(obj_Install / "SystemLog",
                           "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/hung.pid\"\n"
                           "exec sleep 600 > /dev/null\n",
                           0755);
    auto t_Start = std::chrono::steady_clock::now();
    auto r = RunProcess({obj_Install.Program(), "-start"});
    auto obj_Took = std::chrono::steady_clock::now() - t_Start;
    EXPECT_EQ(r.i_ExitCode, 0);
    EXPECT_EQ(r.str_Stderr, "Orvanta Start.....\n[WARNING]SystemLog did not end within 5 s\n");
    EXPECT_GE(obj_Took, std::chrono::seconds(5));
    pid_t i_Hung = std::stoi(testsupport::ReadFile(obj_Install / "hung.pid"));
    EXPECT_EQ(::kill(i_Hung, 0), 0);  // still running, on its own now
    ::kill(i_Hung, SIGKILL);
}

TEST(ServerControlTest, WatchdogThatCannotRunIsAFailedStart) {
    // Both forms exist under the right name and still give "Permission denied", unlike the absent
    // file, which gives "No such file or directory".
    for (bool bl_Directory : {false, true}) {
        TestInstall obj_Install;
        obj_Install.WriteConf(DirectConf(testsupport::FreeTcpPort()));
        if (bl_Directory) {
            testsupport::MakeDirs(obj_Install / "WatchOrvanta");
        } else {
            // Mode 0644 has no execute bit at all, which stops even root from executing the file.
            testsupport::WriteFile(obj_Install / "WatchOrvanta", "#!/bin/sh\n", 0644);
        }
        auto r = RunProcess({obj_Install.Program(), "-stop"});
        EXPECT_EQ(r.i_ExitCode, 0);
        EXPECT_EQ(r.str_Stderr, "Orvanta Stop.....\n[ERROR]start " + obj_Install.Dir() +
                                    "/WatchOrvanta: Permission denied\n");
    }
}

TEST(ServerControlTest, StopNeedsNoRunningCheckAndWinsOnlyWithoutStart) {
    TestInstall obj_Install;
    obj_Install.WriteConf("");  // no settings at all: discovery on etcd port 0
    obj_Install.AddRecordingWatchdog();
    obj_Install.AddRecordingAuditLog();
    // The option is accepted with two dashes as well, and -stop wins over -setup: stderr holds the
    // stop line and nothing else.
    auto r = RunProcess({obj_Install.Program(), "--stop", "-setup"});
    EXPECT_EQ(r.i_ExitCode, 0);
    EXPECT_EQ(r.str_Stderr, "Orvanta Stop.....\n");
    EXPECT_EQ(WaitForWatchdog(obj_Install), obj_Install.Dir() + "\n-stop\n--\n");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), "-s\nUSER\n-d\nSystem stop.\n-r\nSuccess\n--\n");

    // With both, the server is only started.
    testsupport::RemoveAll(obj_Install / "watch.args");
    // Both old records must go before the second run. A leftover watch.args already ends with
    // "--", so WaitForWatchdog would return at once with the record of the stop.
    testsupport::RemoveAll(obj_Install / "audit.args");
    // -stop is given first and still loses, so the choice does not follow the order on the command
    // line.
    r = RunProcess({obj_Install.Program(), "-stop", "-start"});
    EXPECT_EQ(r.str_Stderr, "Orvanta Start.....\n");
    EXPECT_EQ(WaitForWatchdog(obj_Install), obj_Install.Dir() + "\n-startvm\n--\n");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), kAuditStartOk);
}

TEST(ServerControlTest, StartDoesNothingWhileTheServerAnswersDirectly) {
    testsupport::SimulatedServer obj_Server({});
    TestInstall obj_Install;
    obj_Install.WriteConf(DirectConf(obj_Server.Port()));
    obj_Install.AddRecordingWatchdog();
    obj_Install.AddRecordingAuditLog();
    auto r = RunProcess({obj_Install.Program(), "-start"});
    EXPECT_EQ(r.i_ExitCode, 0);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, "");
    // A watchdog's record can appear late, so an empty one proves little by itself; the empty
    // stderr, without "Orvanta Start.....", shows that no start was tried.
    EXPECT_EQ(obj_Install.Recorded("watch.args"), "");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), "");
}

TEST(ServerControlTest, StartDoesNothingWhileTheServerAnswersThroughEtcd) {
    // Declared before the server, which needs its client port to register, and so destroyed after
    // it.
    testsupport::EtcdServer obj_Etcd;
    testsupport::SimulatedServer obj_Server(
        {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--id", "a"});
    TestInstall obj_Install;
    // Discovery is the default; LrpcPort names no listening port and is not used.
    obj_Install.WriteConf("etcdClientPort = " + std::to_string(obj_Etcd.ClientPort()) +
                          "\nLrpcPort = 1\n");
    obj_Install.AddRecordingWatchdog();
    auto r = RunProcess({obj_Install.Program(), "-start"});
    EXPECT_EQ(r.str_Stderr, "");
    EXPECT_EQ(obj_Install.Recorded("watch.args"), "");

    // The same server answering UNIMPLEMENTED counts as not running.
    testsupport::SimulatedServer obj_Stub({"--answer", "unimplemented"});
    // The same install now connects directly to the stub. The port accepts the call, so a
    // listening port alone is not enough to count as running.
    obj_Install.WriteConf(DirectConf(obj_Stub.Port()));
    r = RunProcess({obj_Install.Program(), "-start"});
    EXPECT_EQ(r.str_Stderr, "Orvanta Start.....\n");
    EXPECT_EQ(WaitForWatchdog(obj_Install), obj_Install.Dir() + "\n-startvm\n--\n");
}

}  // namespace
