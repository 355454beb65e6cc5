// The running check of single instances against real peers: a simulated server that answers,
// one that does not know the check, a refused port, a listener that takes the connection and
// never answers, and addresses no connection can be made to, all asked at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "rpc/Lrpc.h"
#include "rpc/RunningCheck.h"
#include "support/MisbehavingServers.h"
#include "support/SimulatedServer.h"
#include "support/Sockets.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackSocket;
using testsupport::SimulatedServer;

// A listener that is never accepted from: connections complete, nothing is ever answered.
class SilentListener {
  public:
    SilentListener() : obj_Socket(SOCK_STREAM, AF_INET) {}
    std::string Address() const { return "127.0.0.1:" + obj_Socket.Port(); }

  private:
    LoopbackSocket obj_Socket;
};

// A port that refuses: bound by a socket that never listens.
class RefusingPort {
  public:
    RefusingPort() {
        i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in obj_Addr{};
        obj_Addr.sin_family = AF_INET;
        obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t i_Len = sizeof obj_Addr;
        ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), i_Len);
        ::getsockname(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), &i_Len);
        i_Port = ntohs(obj_Addr.sin_port);
    }
    ~RefusingPort() { ::close(i_Fd); }
    int Port() const { return i_Port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(i_Port); }

  private:
    int i_Fd = -1;
    int i_Port = 0;
};

TEST(RunningCheck, EveryKindOfPeerAskedAtOnceGivesItsOwnAnswer) {
    SimulatedServer obj_Answering({});
    SimulatedServer obj_Unimplemented({"--answer", "unimplemented"});
    RefusingPort obj_Refusing;
    SilentListener obj_Silent;
    testsupport::HangingServer obj_Hanging;
    const std::vector<RunningTarget> sli_Targets = {
        {obj_Answering.Address(), nullptr},  {obj_Unimplemented.Address(), nullptr},
        {obj_Refusing.Address(), nullptr},   {obj_Silent.Address(), nullptr},
        {obj_Hanging.Address(), nullptr},    {std::string(300, 'h') + ":80", nullptr},
        {"\x1b[31mnot an address", nullptr},
    };
    std::vector<RunningAnswer> sli_Answers = AskRunning(sli_Targets, 4s);
    ASSERT_EQ(sli_Answers.size(), sli_Targets.size());
    EXPECT_TRUE(sli_Answers[0].bl_Answered);
    EXPECT_EQ(sli_Answers[0].str_Reason, "");
    for (std::size_t i = 1; i < sli_Answers.size(); ++i) {
        EXPECT_FALSE(sli_Answers[i].bl_Answered) << i;
        EXPECT_FALSE(sli_Answers[i].str_Reason.empty()) << i;
    }
    EXPECT_EQ(sli_Answers[1].str_Reason, "UNIMPLEMENTED: method IsOrvantaStart not implemented");
    EXPECT_NE(sli_Answers[2].str_Reason.find("Connection refused"), std::string::npos)
        << sli_Answers[2].str_Reason;
    EXPECT_EQ(sli_Answers[3].str_Reason,
              "connection attempt timed out before receiving SETTINGS frame");
    EXPECT_EQ(sli_Answers[4].str_Reason, "no answer within 4 s");
    // What the resolver says depends on the host's name service; the lead does not.
    for (std::size_t i : {5, 6}) {
        EXPECT_TRUE(sli_Answers[i].str_Reason.starts_with("name lookup failed"))
            << sli_Answers[i].str_Reason;
    }
    // The server's log shows the one call it was asked, and nothing of its last error.
    EXPECT_EQ(obj_Answering.Peers("IsOrvantaStart").size(), 1u);
    EXPECT_EQ(obj_Answering.Peers("GetLastError").size(), 0u);
    EXPECT_EQ(obj_Answering.Peers("ResetLastError").size(), 0u);
}

TEST(RunningCheck, DirectCheckTellsRunningFromNotRunning) {
    SimulatedServer obj_Answering({});
    RunningAnswer obj_Up = AskRunningDirect(obj_Answering.Port(), 10s);
    EXPECT_TRUE(obj_Up.bl_Answered);
    RefusingPort obj_Refusing;
    RunningAnswer obj_Down = AskRunningDirect(obj_Refusing.Port(), 10s);
    EXPECT_FALSE(obj_Down.bl_Answered);
    EXPECT_EQ(obj_Down.str_Reason, "connect: Connection refused");
    EXPECT_EQ(AskRunningDirect(-1, 10s).str_Reason, "invalid port");
}

TEST(RunningCheck, AStopEndsChecksUnderWayAtOnce) {
    SilentListener obj_Silent;
    std::atomic<bool> bl_Stop{false};
    std::thread obj_Stopper([&] {
        std::this_thread::sleep_for(300ms);
        bl_Stop = true;
    });
    std::vector<RunningAnswer> sli_Answers =
        AskRunning({{obj_Silent.Address(), nullptr}}, 600s, [&] { return bl_Stop.load(); });
    obj_Stopper.join();
    EXPECT_EQ(sli_Answers.at(0).str_Reason, "the check was cancelled");
}

}  // namespace
