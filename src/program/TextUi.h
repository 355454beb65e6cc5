#pragma once
// The text UI's start-up, main loop and shut-down. Returns the process's exit status: 0 after
// Exit, 128 + SIGHUP (129) when the terminal went away (a hang-up, the end of its input, a
// terminal that cannot be written), as a process ended by SIGHUP reports. RunTextUiOn adds
// i_MonitorLeftRunning when the health monitor could not be stopped (it is inside a call to a
// server that does not answer); RunTextUi then ends the process at once with the status.

#include <memory>

#include "program/StartFacts.h"
#include "tui/Backend.h"

class RpcRuntimeHold;

inline constexpr int i_MonitorLeftRunning = 0x10000;
inline constexpr int i_TerminalLostStatus = 128 + 1;  // as for SIGHUP

// p_StartupRuntime, when given, is start-up's hold on gRPC's runtime: it serves the running
// check and is handed to the health monitor's task to be let go there.
int RunTextUi(const StartFacts& obj_Facts, bool bl_Setup,
              RpcRuntimeHold* p_StartupRuntime = nullptr);
// The same on the given screen (the headless one in tests).
int RunTextUiOn(std::unique_ptr<tui::Backend> p_Backend, const StartFacts& obj_Facts, bool bl_Setup,
                RpcRuntimeHold* p_StartupRuntime = nullptr);
