#pragma once
// The health monitor: a background task that notices a server that stopped answering while the
// main window shows it as started, and shows every error the server records.

#include <chrono>
#include <memory>
#include <stop_token>

class OrvantaMan;

struct MonitorWaits {
    std::chrono::milliseconds obj_First{30000};  // before the first cycle
    std::chrono::milliseconds obj_Cycle{5000};   // before each cycle
};

// The task's body: runs until obj_Stop is requested (in the console, never).
void MonitorOrvantaStart(OrvantaMan& obj_Window, std::stop_token obj_Stop = {},
                         MonitorWaits obj_Waits = {});

// Starts the monitor on p_OrvantaMan in the background for the rest of the run. p_LetGo (what
// start-up leaves to be let go off the main thread) is released by the monitor's task a second
// after it starts, once the first frame is out.
void StartHealthMonitor(std::shared_ptr<void> p_LetGo = nullptr);
