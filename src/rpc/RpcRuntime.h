#pragma once
// Start-up preparation of the RPC layer, called first thing in main(), before any gRPC object
// exists: nothing gRPC or protobuf says may reach the terminal.
//
// gRPC's runtime itself is not started here. It starts with the first channel and stops when
// the last one ends, so a console with no connection open runs none of its threads and timers
// (which would wake the process several times a second): a stopped server costs nothing
// between the health monitor's checks. A cached discovery connection keeps it running.

#include <memory>
#include <thread>

namespace grpc {
class Channel;
}

void PrepareRpcRuntime();

// While one exists, gRPC's timers are looked at by a thread of ours, once a second, instead of by
// gRPC's own timer threads; a discovery connection, which keeps gRPC's runtime up for good,
// holds one. A timer then runs up to about a second late (a call's deadline, a connection
// attempt's limit), which none of the console's timings minds.
//
// Why: gRPC splits its timers in shards (two for each core), and each shard with nothing due
// wakes gRPC's timer thread once a second, at the end of a window that it advances by 999 or
// 1000 ms as the rounding of its statistics falls. Shards that start in step thus drift apart
// by a millisecond every few seconds, and each one out of step wakes the thread on its own:
// five to eight times a second after a minute, for as long as the runtime runs, however idle
// the console is. Looked at once a second, every shard due is served in the same pass.
class RpcTimerTicking {
  public:
    RpcTimerTicking();
    ~RpcTimerTicking();
    RpcTimerTicking(const RpcTimerTicking&) = delete;
    RpcTimerTicking& operator=(const RpcTimerTicking&) = delete;
};

// Keeps gRPC's runtime up from the first direct connection made on this thread until the hold
// ends. The health monitor holds it over one cycle: the cycle's calls then share one start of
// gRPC's threads instead of starting and stopping them for each call, and a cycle that makes
// no connection (the server is stopped) starts nothing. Holds nest; the outermost one keeps.
class RpcRuntimeHold {
  public:
    RpcRuntimeHold();
    ~RpcRuntimeHold();
    RpcRuntimeHold(const RpcRuntimeHold&) = delete;
    RpcRuntimeHold& operator=(const RpcRuntimeHold&) = delete;

    // Starts gRPC's runtime now, on a thread of its own, and keeps it: start-up has it come up
    // while the main thread waits for other things, so that the running check finds it ready.
    void StartEarly();

    // Stops keeping on this thread and gives what the hold keeps, to be let go on another
    // thread: stopping gRPC's runtime waits for its threads to end.
    std::shared_ptr<void> Detach();

    // Called when a connection has been made: a hold on this thread keeps the runtime from now on.
    static void KeepRuntime();

  private:
    void Settle();  // waits for StartEarly's thread

    RpcRuntimeHold* p_Outer;
    std::thread obj_Starting;
    bool bl_Attached = true;
    // The runtime lives as long as any channel: one that never connects keeps it up.
    std::shared_ptr<grpc::Channel> p_Keeper;
};
