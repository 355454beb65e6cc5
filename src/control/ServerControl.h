#pragma once
// Starting and stopping the server through its watchdog program, with an audit entry for each
// request through the audit-log program. Both lie in the program's directory.
//
// The audit program is waited for, at most obj_AuditWait: one that takes longer is left to end
// on its own (and collected then), and the console goes on with the warning line
// "[WARNING]SystemLog did not end within 5 s". What it prints shows on the console's standard
// output, each line escaped as the console's own, while it is waited for, and never after; in
// the text UI it is dropped. In the text UI the wait runs off the loop, under
// a note that shows when it lasts, and what follows the audit entry (the box, the new state of
// the buttons) runs on the loop once it is written; in the -start and -stop modes the wait is
// plain and the follow-up runs before the call returns.

#include <chrono>
#include <functional>
#include <string>

inline constexpr std::chrono::seconds obj_AuditWait{5};

// Launches "WatchOrvanta -startvm" and records it; fn_Done gets true when the watchdog could
// be started.
void StartOrvanta(std::function<void(bool bl_Started)> fn_Done = {});
// Launches "WatchOrvanta -stop" and records it; fn_Done gets true when the watchdog could be
// started.
void StopOrvanta(std::function<void(bool bl_Started)> fn_Done = {});
// Records one audit entry, "SystemLog -s SOURCE -d DESCRIPTION -r RESULT", then runs fn_Then.
// In the text UI: loop thread only.
void WriteLog(const std::string& str_Source, const std::string& str_Description,
              const std::string& str_Result, std::function<void()> fn_Then = {});
