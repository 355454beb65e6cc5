#pragma once
// The text UI's start-up, main loop and shut-down. Returns the process's exit status.
// RunTextUiOn gives i_MonitorLeftRunning instead of 0 when the health monitor could not be
// stopped (it is inside a call to a server that does not answer); RunTextUi then ends the
// process at once.

#include <memory>

#include "tui/Backend.h"

class RpcRuntimeHold;

inline constexpr int i_MonitorLeftRunning = -1;

// p_StartupRuntime, when given, is start-up's hold on gRPC's runtime: it serves the running
// check and is handed to the health monitor's task to be let go there.
int RunTextUi(bool bl_Setup, RpcRuntimeHold* p_StartupRuntime = nullptr);
// The same on the given screen (the headless one in tests).
int RunTextUiOn(std::unique_ptr<tui::Backend> p_Backend, bool bl_Setup,
                RpcRuntimeHold* p_StartupRuntime = nullptr);
