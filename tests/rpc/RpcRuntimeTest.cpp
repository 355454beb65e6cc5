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

// Waits for the alarm's tag on the queue; false when it does not come within 10 s.
bool AlarmComes(grpc::CompletionQueue& obj_Queue) {
    void* p_Tag = nullptr;
    bool bl_Ok = false;
    return obj_Queue.AsyncNext(&p_Tag, &bl_Ok, std::chrono::system_clock::now() + 10s) ==
               grpc::CompletionQueue::GOT_EVENT &&
           bl_Ok;
}

// The threads of this process with that name.
size_t ThreadsNamed(const std::string& str_Name) {
    size_t i_Count = 0;
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
        i_Count += obj_Thread.str_Name == str_Name;
    }
    return i_Count;
}

TEST_F(RpcRuntime, WhileTickingTimersRunOnAThreadOfOursAndAfterwardsOnGrpcsOwnAgain) {
    testsupport::SimulatedServer obj_Server({});
    RpcRuntimeHold obj_Hold;
    obj_Hold.StartEarly();
    ASSERT_TRUE(WaitUntil([] { return ThreadsNamed("grpc_global_tim") > 0; }, 20s));
    grpc::CompletionQueue obj_Queue;
    grpc::Alarm obj_During, obj_After;
    int i_Tags[2] = {};
    {
        RpcTimerTicking obj_Ticking;
        EXPECT_EQ(ThreadsNamed("grpc_global_tim"), 0u);
        EXPECT_EQ(ThreadsNamed("rpc-timers"), 1u);
        obj_During.Set(&obj_Queue, std::chrono::system_clock::now() + 100ms, &i_Tags[0]);
        EXPECT_TRUE(AlarmComes(obj_Queue));
        EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    }
    EXPECT_EQ(ThreadsNamed("rpc-timers"), 0u);
    EXPECT_TRUE(WaitUntil([] { return ThreadsNamed("grpc_global_tim") > 0; }, 20s));
    obj_After.Set(&obj_Queue, std::chrono::system_clock::now() + 100ms, &i_Tags[1]);
    EXPECT_TRUE(AlarmComes(obj_Queue));
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    obj_Queue.Shutdown();
    void* p_Tag = nullptr;
    bool bl_Ok = false;
    while (obj_Queue.Next(&p_Tag, &bl_Ok)) {
    }
}

}  // namespace
