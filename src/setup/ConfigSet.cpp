#include "setup/ConfigSet.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/Numeric.h"
#include "config/SafeReplace.h"
#include "config/SettingsMerge.h"
#include "config/Writer.h"
#include "control/ServerControl.h"
#include "rpc/Lrpc.h"
#include "setup/PortChecks.h"

namespace {

// How often conf/app.conf may change between the read and the write before -set gives up.
constexpr int i_MaxRounds = 5;

using ProblemSink = std::function<void(const std::string& str_Keys, const std::string& str_Why)>;

// Takes conf/app.conf's edit lock, saying first when another program holds it (the wait is
// then at most the lock's 10 s).
bool TakeLock(FileEditLock& obj_Lock, const SetReport& obj_Report, std::string& str_Error) {
    const std::string str_Path = ConfigFilePath();
    if (obj_Lock.Acquire(str_Path, str_Error, std::chrono::milliseconds(0))) {
        return true;
    }
    if (str_Error != "lock " + str_Path + ": another program is still editing it") {
        return false;  // no wait would help
    }
    if (obj_Report.fn_Waiting) {
        obj_Report.fn_Waiting();
    }
    return obj_Lock.Acquire(str_Path, str_Error);
}

// The assignments whose values differ from what str_Text reads (a key it lacks reads as the
// empty text), in writer order, file forms.
std::vector<SettingChange> ChangesOf(std::string_view str_Text,
                                     const std::vector<SettingAssignment>& sli_Assigned) {
    const SettingsMap map_File = WrittenValues(str_Text);
    std::vector<SettingChange> sli_Changes;
    for (const std::string& str_Key : WrittenKeys()) {
        auto it = std::find_if(sli_Assigned.begin(), sli_Assigned.end(),
                               [&str_Key](const SettingAssignment& obj_Assigned) {
                                   return obj_Assigned.str_Key == str_Key;
                               });
        if (it == sli_Assigned.end()) {
            continue;
        }
        std::string str_Old = ValueIn(map_File, str_Key);
        if (str_Old != it->str_Value) {
            sli_Changes.push_back({str_Key, std::move(str_Old), it->str_Value});
        }
    }
    return sli_Changes;
}

// ---- The write. -set writes through the setting writer (ApplySettingsText) and the commit's
// compare-and-replace (ReplaceIfStill, with conf/app.conf.prev); these two functions are all
// of it, so that a write path of the commit's that serves callers without the text UI can take
// their place.

// Whether the new text reads back as meant: each changed key with its new value, every other
// key as before; each key that would not is handed to fn_Problem.
void ProveSetText(std::string_view str_Text, std::string_view str_New,
                  const std::vector<SettingChange>& sli_Changes, const ProblemSink& fn_Problem) {
    IniDocument obj_Before;
    IniDocument obj_After;
    std::string str_Error;
    ParseIniText(obj_Before, str_Text, str_Error);
    if (!ParseIniText(obj_After, str_New, str_Error)) {
        fn_Problem("conf/app.conf",
                   "the written text would not be read whole, so nothing is written.");
        return;
    }
    std::set<std::string> sli_Keys;
    for (const auto& [str_Key, str_Value] : *obj_Before.map_Unnamed) {
        sli_Keys.insert(str_Key);
    }
    for (const auto& [str_Key, str_Value] : *obj_After.map_Unnamed) {
        sli_Keys.insert(str_Key);
    }
    for (const SettingChange& obj_Change : sli_Changes) {
        const std::optional<std::string> str_Read = LookupValue(obj_After, obj_Change.str_Key);
        if (!str_Read) {
            fn_Problem(obj_Change.str_Key,
                       "conf/app.conf has no line for it that is read. Add "
                       "the line \"" +
                           obj_Change.str_Key + " =\" and set it again.");
        } else if (*str_Read != obj_Change.str_New) {
            fn_Problem(obj_Change.str_Key,
                       "conf/app.conf would not read back the value set (its line has a form "
                       "the writer does not rewrite), so nothing is written.");
        }
        sli_Keys.erase(obj_Change.str_Key);
    }
    // The keys the writer must leave as they read, in a stable order.
    for (const std::string& str_Key : sli_Keys) {
        if (LookupValue(obj_Before, str_Key) != LookupValue(obj_After, str_Key)) {
            fn_Problem(str_Key,
                       "writing would change this setting too (a line where another key's name "
                       "stands inside its own), so nothing is written.");
        }
    }
}

// The text conf/app.conf gets when the changes are written into str_Text, proved (ProveSetText).
std::string ComposeSetText(std::string_view str_Text, const std::vector<SettingChange>& sli_Changes,
                           const ProblemSink& fn_Problem) {
    // Every written key with the value the file reads now, so that only the changed ones read
    // otherwise afterwards.
    SettingsMap map_Values = WrittenValues(str_Text);
    for (const SettingChange& obj_Change : sli_Changes) {
        map_Values[obj_Change.str_Key] = obj_Change.str_New;
    }
    std::string str_New = ApplySettingsText(str_Text, map_Values);
    ProveSetText(str_Text, str_New, sli_Changes, fn_Problem);
    return str_New;
}

// Replaces conf/app.conf with str_New while it still holds str_Text, keeping str_Text as
// conf/app.conf.prev.
CompareReplace WriteSetText(const FileEditLock& obj_Lock, std::string_view str_Text,
                            std::string_view str_New, std::string& str_Error) {
    return ReplaceIfStill(obj_Lock, str_Text, str_New, str_Error, PreviousConfigFilePath());
}

// A new outbound address must be one this host has. Its ports are bound there only where their
// values change too (the running server may hold them on the old one), so the address itself is
// bound once, on a port the system picks.
void CheckNewAddress(const std::vector<SettingChange>& sli_Changes, const ProblemSink& fn_Problem) {
    for (const SettingChange& obj_Change : sli_Changes) {
        if (obj_Change.str_Key == "OutboundIP") {
            std::string str_Error = ListenTest(i_ListenTcp, obj_Change.str_New, "0");
            if (!str_Error.empty()) {
                fn_Problem(obj_Change.str_Key, str_Error);
            }
        }
    }
}

}  // namespace

SetResult SetConfigFile(const std::vector<SettingAssignment>& sli_Assigned, bool bl_DryRun,
                        const SetReport& obj_Report) {
    SetResult obj_Result;
    const CheckSink fn_Line = [&obj_Result, &obj_Report](const CheckLine& obj_Line) {
        obj_Result.i_Problems += obj_Line.bl_Problem ? 1 : 0;
        obj_Report.fn_Line(obj_Line);
    };
    const ProblemSink fn_Problem = [&fn_Line](const std::string& str_Keys,
                                              const std::string& str_Why) {
        fn_Line({true, str_Keys + ": " + str_Why});
    };
    SettingsMap map_Assigned;
    for (const SettingAssignment& obj_Assigned : sli_Assigned) {
        map_Assigned[obj_Assigned.str_Key] = obj_Assigned.str_Value;
    }

    FileEditLock obj_Lock;
    std::string str_Error;
    if (!TakeLock(obj_Lock, obj_Report, str_Error)) {
        fn_Problem("conf/app.conf", str_Error);
        return obj_Result;
    }
    std::string str_Text;
    for (int i_Round = 1;; ++i_Round) {
        if (!ReadLockedText(obj_Lock, str_Text, str_Error)) {
            fn_Problem("conf/app.conf", str_Error);
            return obj_Result;
        }
        // The checks may take the database test's 10 s: a console's commit must not wait
        // for them. The write below replaces the file only while it still holds this text.
        obj_Lock.Release();

        SettingsMap map_Values;
        if (str_Text.empty()) {
            fn_Problem("conf/app.conf", "the file is empty, so its settings cannot be read.");
            return obj_Result;
        }
        if (!SettingsOfConfText(str_Text, map_Assigned, map_Values, str_Error)) {
            fn_Problem("conf/app.conf", str_Error);
            return obj_Result;
        }
        const std::vector<SettingChange> sli_Changes = ChangesOf(str_Text, sli_Assigned);
        // Nothing is written without a change, so there is nothing to prove then.
        const std::string str_New =
            sli_Changes.empty() ? str_Text : ComposeSetText(str_Text, sli_Changes, fn_Problem);
        CheckValues(map_Values, fn_Line);
        CheckNewAddress(sli_Changes, fn_Problem);
        CheckServices(
            map_Values,
            [&sli_Changes](std::string_view str_Port) {
                return std::any_of(sli_Changes.begin(), sli_Changes.end(),
                                   [str_Port](const SettingChange& obj_Change) {
                                       return obj_Change.str_Key == str_Port;
                                   });
            },
            fn_Line);
        if (obj_Result.i_Problems > 0 || sli_Changes.empty()) {
            return obj_Result;
        }
        if (bl_DryRun) {
            for (const SettingChange& obj_Change : sli_Changes) {
                fn_Line({false, ChangeLine(obj_Change)});
            }
            obj_Result.i_Changed = sli_Changes.size();
            return obj_Result;
        }

        if (!TakeLock(obj_Lock, obj_Report, str_Error)) {
            fn_Problem("conf/app.conf", str_Error);
            return obj_Result;
        }
        switch (WriteSetText(obj_Lock, str_Text, str_New, str_Error)) {
            case CompareReplace::Replaced:
            case CompareReplace::Unchanged:
                obj_Lock.Release();  // the audit program is waited for: not under the lock
                for (const SettingChange& obj_Change : sli_Changes) {
                    fn_Line({false, ChangeLine(obj_Change)});
                }
                WriteLog("USER", SetupAuditText(sli_Changes), "Success");
                obj_Result.i_Changed = sli_Changes.size();
                if (IsOrvantaStart(StrToInt(ValueIn(map_Values, "LrpcPort")))) {
                    fn_Line({false, "Restart Orvanta for the change to take effect."});
                }
                return obj_Result;
            case CompareReplace::Failed:
                obj_Lock.Release();
                WriteLog("USER", SetupAuditText(sli_Changes), "Fail");
                fn_Problem("conf/app.conf", str_Error);
                return obj_Result;
            case CompareReplace::FileChanged:
                break;  // read again, under the lock still held
        }
        if (i_Round == i_MaxRounds) {
            fn_Problem("conf/app.conf", "another program keeps changing it; nothing was written.");
            return obj_Result;
        }
    }
}
