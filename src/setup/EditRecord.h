#pragma once
// The last step of every edit of conf/app.conf that wrote or tried to: a line per changed
// setting, then one audit entry naming them ("System setup: HttpPort, SyslogPort." with
// "Success", or with "Fail" when the write failed, and then no change line).

#include <functional>
#include <string>
#include <vector>

#include "config/ConfigEdit.h"

// A change as the record shows it: "HttpPort: 24331 -> 8080"; a secret's "SyslogDbPassword:
// changed".
EditLine ChangeNote(const SettingChange& obj_Change);

// Records a write: fn_Line gets the change lines, then the audit entry is written (waited for
// within its bound; in the text UI off the loop, and fn_Then runs on the loop once it is).
void RecordEdit(const std::vector<SettingChange>& sli_Changes, const std::string& str_Head,
                bool bl_Written, const std::function<void(const EditLine&)>& fn_Line,
                std::function<void()> fn_Then = {});
