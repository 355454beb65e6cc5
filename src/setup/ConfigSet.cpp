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
// What ends the instructions of a refusal that the operator mends in the file.
constexpr std::string_view str_Retry = "set it again";

using ProblemSink = std::function<void(const std::string& str_Keys, const std::string& str_Why)>;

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
    if (!obj_Lock.AcquireSaying(ConfigFilePath(), obj_Report.fn_Waiting, str_Error)) {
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

        // A file that cannot be read whole would read as settings that it does not hold.
        if (std::string str_Why = UnreadableConfText(str_Text); !str_Why.empty()) {
            fn_Line({true, str_Why});
            return obj_Result;
        }
        SettingsMap map_Values;
        if (!SettingsOfConfText(str_Text, map_Assigned, map_Values, str_Error)) {
            fn_Problem("conf/app.conf", str_Error);
            return obj_Result;
        }
        // The commit's own write: only the assigned lines whose values change, proved.
        const SettingsWrite obj_Write = PrepareSettingsWrite(str_Text, map_Assigned, str_Retry);
        const std::vector<SettingChange>& sli_Changes = obj_Write.sli_Changes;
        for (const WriteProblem& obj_Problem : obj_Write.sli_Problems) {
            fn_Line({true, ProblemLine(obj_Problem)});
        }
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

        if (!obj_Lock.AcquireSaying(ConfigFilePath(), obj_Report.fn_Waiting, str_Error)) {
            fn_Problem("conf/app.conf", str_Error);
            return obj_Result;
        }
        switch (WriteSetting(obj_Lock, obj_Write, str_Error)) {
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
