// gRPC's runtime runs only while something needs it: a direct call starts it and it ends with
// the call, a hold keeps it over several calls, and start-up can start it early and let it go
// on another thread. Seen through gRPC's own threads in this process.
#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <thread>

#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "support/SimulatedServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RpcRuntimeRuns;
using testsupport::WaitUntil;

class RpcRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        SetEnv(1, 0);  // direct connections
        ASSERT_FALSE(RpcRuntimeRuns());
    }
};

TEST_F(RpcRuntime, ADirectCallStartsItAndItEndsWithTheCall) {
    testsupport::SimulatedServer obj_Server({});
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    EXPECT_FALSE(RpcRuntimeRuns());
    // A port that refuses never starts it.
    EXPECT_FALSE(IsOrvantaStart(testsupport::FreeTcpPort()));
    EXPECT_FALSE(RpcRuntimeRuns());
}

TEST_F(RpcRuntime, AHoldKeepsItOverItsCallsAndOnlyOnceOneWasMade) {
    testsupport::SimulatedServer obj_Server({});
    {
        RpcRuntimeHold obj_Hold;
        EXPECT_FALSE(IsOrvantaStart(testsupport::FreeTcpPort()));
        EXPECT_FALSE(RpcRuntimeRuns());
        EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
        // gRPC's threads take their names once they run, which a loaded machine can delay a
        // little past the call's answer.
        EXPECT_TRUE(WaitUntil([] { return RpcRuntimeRuns(); }, 5s));
        EXPECT_FALSE(ResetOrvantaLastError(obj_Server.Port()));
        EXPECT_TRUE(RpcRuntimeRuns());
    }
    EXPECT_FALSE(RpcRuntimeRuns());
    // Still one connection per call.
    EXPECT_EQ(obj_Server.Peers("IsOrvantaStart").size(), 1u);
    EXPECT_EQ(obj_Server.Peers("ResetLastError").size(), 1u);
}

TEST_F(RpcRuntime, StartedEarlyItIsReadyForTheCheckAndLetGoOnAnotherThread) {
    testsupport::SimulatedServer obj_Server({});
    RpcRuntimeHold obj_Hold;
    obj_Hold.StartEarly();
    EXPECT_TRUE(WaitUntil([] { return RpcRuntimeRuns(); }, 20s));
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    std::shared_ptr<void> p_Runtime = obj_Hold.Detach();
    ASSERT_NE(p_Runtime, nullptr);
    // Detached, the hold keeps nothing more on this thread; what it kept lives on.
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    EXPECT_TRUE(RpcRuntimeRuns());
    std::thread([p_LetGo = std::move(p_Runtime)]() mutable { p_LetGo.reset(); }).join();
    EXPECT_FALSE(RpcRuntimeRuns());
}

TEST_F(RpcRuntime, TimersPutInStepRunAgainAfterwards) {
    testsupport::SimulatedServer obj_Server({});
    RpcRuntimeHold obj_Hold;
    obj_Hold.StartEarly();
    ASSERT_TRUE(WaitUntil([] { return RpcRuntimeRuns(); }, 20s));
    // One timer due while they are held, one set after: both come.
    grpc::CompletionQueue obj_Queue;
    grpc::Alarm obj_Held, obj_After;
    int i_Tags[2] = {};
    obj_Held.Set(&obj_Queue, std::chrono::system_clock::now() + 100ms, &i_Tags[0]);
    RealignRpcTimers();
    obj_After.Set(&obj_Queue, std::chrono::system_clock::now() + 100ms, &i_Tags[1]);
    for (int i = 0; i < 2; ++i) {
        void* p_Tag = nullptr;
        bool bl_Ok = false;
        ASSERT_EQ(obj_Queue.AsyncNext(&p_Tag, &bl_Ok, std::chrono::system_clock::now() + 10s),
                  grpc::CompletionQueue::GOT_EVENT);
        EXPECT_TRUE(bl_Ok);
    }
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    obj_Queue.Shutdown();
    void* p_Tag = nullptr;
    bool bl_Ok = false;
    while (obj_Queue.Next(&p_Tag, &bl_Ok)) {
    }
}

}  // namespace
