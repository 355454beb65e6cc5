#pragma once
// Changing settings of conf/app.conf from the command line (-set): the one edit of the file
// with the policy Set (config/ConfigEdit.h), the assignments as its wanted values, recorded as
// the setup's commit records a write: a line per changed setting and one audit entry. The
// server is neither stopped nor started.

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
    // Each problem and note of the edit; each changed setting as the commit logs it ("HttpPort:
    // 8081 -> 8080", a password only "SyslogDbPassword: changed") as a note; the restart note.
    CheckSink fn_Line;
    // Another program holds conf/app.conf's edit lock: the wait for it (at most 10 s) begins.
    std::function<void()> fn_Waiting;
};

struct SetResult {
    size_t i_Problems = 0;  // problem lines handed on; nothing was written when there is one
    size_t i_Changed = 0;   // settings whose value was changed (a dry run: would be)
};

// The edit of the assignments: a problem in what they change stops it; a value they leave as
// it is that no page would store is a note. Unless bl_DryRun, the changed settings are
// written and recorded (the audit entry "System setup: KEY, KEY." with "Success", or "Fail"
// and the problem when the write fails), and "Restart Orvanta for the change to take effect."
// follows when the server answers at LrpcPort. No line ever holds the database password.
SetResult SetConfigFile(const std::vector<SettingAssignment>& sli_Assigned, bool bl_DryRun,
                        bool bl_NetFlowFunction, const SetReport& obj_Report);
