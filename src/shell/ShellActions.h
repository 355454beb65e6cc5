#pragma once
// Operations that live in the layers above the shell (local RPC, server control, setup).
// The shell calls them through this table, which main() fills, so that the shell never
// includes a higher layer. An empty entry does nothing and answers false.

#include <cstdint>
#include <functional>

struct ShellActions {
    // Called once the run goes on beyond -v and -h, before the root check: the RPC layer may
    // get ready in the background meanwhile.
    std::function<void()> PrepareRpc;
    std::function<void(std::int64_t i_Mode, std::int64_t i_Port)> SetEnv;
    std::function<bool(std::int64_t i_Port)> IsOrvantaStart;
    std::function<bool()> StartOrvanta;
    std::function<bool()> StopOrvanta;
    // Starts the health monitor on p_OrvantaMan in the background.
    std::function<void()> StartMonitor;
    // Creates a new setup hub and opens it.
    std::function<void()> OpenSetup;
};

extern ShellActions obj_ShellActions;
