#pragma once
// What the entry point finds out once at start-up, handed down to what needs it rather than
// left in globals for the floors below to read.

#include <string>

#include "control/HealthMonitor.h"

struct StartFacts {
    std::string LANG;                 // -l exactly as typed, empty when absent
    bool bl_NetFlowFunction = false;  // the marker file NetFolw is in the program's directory
    MonitorWaits obj_Waits{};         // the health monitor's (shorter in a console built for tests)
};
