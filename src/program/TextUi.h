#pragma once
// The text UI's start-up, main loop and shut-down. Returns the process's exit status.

#include <memory>

#include "tui/Backend.h"

class RpcRuntimeHold;

// p_StartupRuntime, when given, is start-up's hold on gRPC's runtime: it serves the running
// check and is handed to the health monitor's task to be let go there.
int RunTextUi(bool bl_Setup, RpcRuntimeHold* p_StartupRuntime = nullptr);
// The same on the given screen (the headless one in tests).
int RunTextUiOn(std::unique_ptr<tui::Backend> p_Backend, bool bl_Setup,
                RpcRuntimeHold* p_StartupRuntime = nullptr);
