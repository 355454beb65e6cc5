#pragma once
// Changing settings of conf/app.conf from the command line (-set): the assignments are applied
// to the file as it stands, every check of -check runs on the result, and only a result without
// a problem is written, as the setup's commit writes it and with the same record: a line per
// changed setting and one audit entry. The server is neither stopped nor started.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "setup/ConfigCheck.h"

// KEY=VALUE from the command line: one of the keys the setup writes (WrittenKeys), with a
// value in the form conf/app.conf holds it ("localhost:4150", "0.0.0.0") that it can store.
struct SettingAssignment {
    std::string str_Key;
    std::string str_Value;
};

// What a -set tells its caller as it goes.
struct SetReport {
    // Each problem as -check words it; each changed setting as the commit logs it ("HttpPort:
    // 8081 -> 8080", a password only "SyslogDbPassword: changed"); the restart note.
    CheckSink fn_Line;
    // Another program holds conf/app.conf's edit lock: the wait for it (at most 10 s) begins.
    std::function<void()> fn_Waiting;
};

struct SetResult {
    size_t i_Problems = 0;  // problem lines handed on; nothing was written when there is one
    size_t i_Changed = 0;   // settings whose value was changed (a dry run: would be)
};

// Under conf/app.conf's edit lock reads it whole (a file that cannot be read whole is one
// problem, and nothing else is done), applies the assignments, and runs on the result every
// check that -check runs, except that a port is bind-tested only when the assignments change
// its value (an unchanged port may be held by the running server; a changed one must be free).
// Without a problem, and unless bl_DryRun, writes the changed settings, records them (a line
// each and the audit entry "System setup: KEY, KEY." with "Success", or "Fail" and the problem
// when the write fails), and adds "Restart Orvanta for the change to take effect." when the
// server answers at LrpcPort. The lock is held only while the file is read and while it is
// replaced, never during the checks; a file that another program changed meanwhile is read and
// checked again. No line ever holds the database password.
SetResult SetConfigFile(const std::vector<SettingAssignment>& sli_Assigned, bool bl_DryRun,
                        const SetReport& obj_Report);
