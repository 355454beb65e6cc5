#pragma once
// Start-up preparation of the RPC layer, called first thing in main(), before any gRPC object
// exists: nothing gRPC or protobuf says may reach the terminal.
//
// gRPC's runtime itself is not started here. It starts with the first channel and stops when
// the last one ends, so a console with no connection open runs none of its threads and timers
// (which would wake the process several times a second): a stopped server costs nothing
// between the health monitor's checks. A cached discovery connection keeps it running.

#include <memory>

namespace grpc {
class Channel;
}

void PrepareRpcRuntime();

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

    // Called when a connection has been made: a hold on this thread keeps the runtime from now on.
    static void KeepRuntime();

  private:
    RpcRuntimeHold* p_Outer;
    // The runtime lives as long as any channel: one that never connects keeps it up.
    std::shared_ptr<grpc::Channel> p_Keeper;
};
