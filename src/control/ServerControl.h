#pragma once
// Starting and stopping the server through its watchdog program, with an audit entry for each
// request through the audit-log program. Both lie in the program's directory.

#include <string>

// Launches "WatchOrvanta -startvm"; true when it could be started.
bool StartOrvanta();
// Launches "WatchOrvanta -stop"; true when it could be started.
bool StopOrvanta();
// Records one audit entry: "SystemLog -s SOURCE -d DESCRIPTION -r RESULT", waited for.
void WriteLog(const std::string& str_Source, const std::string& str_Description,
              const std::string& str_Result);
