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

// Puts gRPC's timer list back in step after a churn of connections: it holds gRPC's timers for
// a little over a second, so timers due in that time run up to that much late. Call it with a
// channel alive and from no gRPC callback.
//
// gRPC splits its timers in shards, and each shard with nothing due wakes gRPC's timer thread
// once a second. The shards start in step, so those wake-ups come together; the short timers
// of many connection attempts put them out of step for good, and each then wakes the thread on
// its own. Held past the shards' wake-ups, they are all overdue at once, served in one pass,
// and in step again.
void RealignRpcTimers();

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
