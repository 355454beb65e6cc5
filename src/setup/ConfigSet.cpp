/*
 * Applies the given assignments to conf/app.conf through a single RunConfigEdit call and tells the
 * caller what came of it. The request's fn_Wanted callback turns the assignments into wanted
 * values and leaves out those that the file holds already in another form. Lines from the edit,
 * the record and this code pass through one wrapper that counts the problems. The outcome then
 * decides how it ends: an early return, the list of changes of a dry run, or the record of a write
 * that succeeded or failed.
 */
#include "setup/ConfigSet.h"

#include <algorithm>
#include <set>

#include "base/Numeric.h"
#include "config/ValueRules.h"
#include "control/ServerControl.h"
#include "rpc/Lrpc.h"
#include "setup/EditChecks.h"
#include "setup/EditRecord.h"

namespace {

// A value that the file holds already in another form of it ("127.0.0.1:4150" for
// "localhost:4150", a certificate path in quotes) is left as it is, as the setup leaves a field
// that shows the file's value; a faulty line is rewritten.
bool SameAsTheFile(const SettingsMap& map_File,
                   const std::set<std::string, std::less<>>& sli_Faulty,
                   const SettingAssignment& obj_Assigned) {
    const std::string& str_Key = obj_Assigned.str_Key;
    auto it = map_File.find(str_Key);
    // Equal text gives false as well, so an assignment identical to the file's goes on as a wanted
    // value. Only a different text with equal display forms gets past this test.
    if (it == map_File.end() || it->second == obj_Assigned.str_Value ||
        sli_Faulty.count(str_Key) != 0 ||
        DisplayForms(str_Key, it->second) != DisplayForms(str_Key, obj_Assigned.str_Value)) {
        return false;
    }
    // The value given must be one that a write could put in, or it is refused as such.
    SettingsMap map_Given = map_File;
    map_Given[str_Key] = obj_Assigned.str_Value;
    for (const ValueFault& obj_Fault : ValueFaults(map_Given, {str_Key})) {
        // The faults are those of the whole map, so some may belong to other settings. Only one
        // that names this key sends the value on to the edit, where it can be refused.
        if (std::find(obj_Fault.sli_Keys.begin(), obj_Fault.sli_Keys.end(), str_Key) !=
            obj_Fault.sli_Keys.end()) {
            return false;
        }
    }
    return true;
}

}  // namespace

SetResult SetConfigFile(const std::vector<SettingAssignment>& sli_Assigned, bool bl_DryRun,
                        bool bl_NetFlowFunction, const SetReport& obj_Report) {
    using Outcome = EditResult::Outcome;
    SetResult obj_Result;
    // The captures are references, so the copy held by obj_Request and the calls below add to the
    // same i_Problems.
    auto fn_Line = [&obj_Result, &obj_Report](const EditLine& obj_Line) {
        obj_Result.i_Problems += obj_Line.bl_Problem ? 1 : 0;
        obj_Report.fn_Line(obj_Line);
    };
    EditRequest obj_Request;
    obj_Request.e_Policy = EditPolicy::Set;
    obj_Request.bl_NetFlowFunction = bl_NetFlowFunction;
    obj_Request.bl_Write = !bl_DryRun;
    obj_Request.obj_Retry = Say("set it again");
    obj_Request.fn_Waiting = obj_Report.fn_Waiting;
    obj_Request.fn_Line = fn_Line;
    obj_Request.fn_Checks = &RunEditChecks;
    obj_Request.fn_Wanted = [&sli_Assigned](EditWanted& obj_Wanted) {
        // Collected inside the callback from the map it is handed, so that the faulty keys and the
        // comparison below rest on the same file contents.
        std::set<std::string, std::less<>> sli_FileFaulty;
        for (const ValueFault& obj_Fault : ValueFaults(obj_Wanted.map_File)) {
            sli_FileFaulty.insert(obj_Fault.sli_Keys.begin(), obj_Fault.sli_Keys.end());
        }
        for (const SettingAssignment& obj_Assigned : sli_Assigned) {
            if (SameAsTheFile(obj_Wanted.map_File, sli_FileFaulty, obj_Assigned)) {
                continue;
            }
            obj_Wanted.map_Wanted[obj_Assigned.str_Key] = obj_Assigned.str_Value;
        }
    };
    const EditResult obj_Edit = RunConfigEdit(obj_Request);
    switch (obj_Edit.e_Outcome) {
        case Outcome::NotRead:
        case Outcome::KeptChanging:
            // The dereference relies on OutcomeLine holding a line for these two outcomes.
            fn_Line(*OutcomeLine(obj_Edit));
            return obj_Result;
        case Outcome::Refused:
        case Outcome::Nothing:
        case Outcome::Dropped:
            return obj_Result;
        case Outcome::WouldWrite:
            for (const SettingChange& obj_Change : obj_Edit.sli_Changes) {
                fn_Line(ChangeNote(obj_Change));
            }
            obj_Result.i_Changed = obj_Edit.sli_Changes.size();
            return obj_Result;
        case Outcome::Written:
        case Outcome::WriteFailed:
            break;
    }
    const bool bl_Written = obj_Edit.e_Outcome == Outcome::Written;
    // Comes before the return for a failed write, so that the failure gets its audit entry too;
    // the problem line with the error text follows it.
    RecordEdit(obj_Edit.sli_Changes, "System setup: ", bl_Written, fn_Line);
    if (!bl_Written) {
        fn_Line(EditLine{true, {"conf/app.conf"}, Value(obj_Edit.str_Error)});
        return obj_Result;
    }
    obj_Result.i_Changed = obj_Edit.sli_Changes.size();
    if (IsOrvantaStart(StrToInt(ValueIn(SettingsOfConf(obj_Edit.str_Written), Key("LrpcPort"))))) {
        EditLine obj_Restart =
            FileLine(Say("Restart Orvanta for the change to take effect."), false);
        obj_Restart.bl_Said = true;
        fn_Line(obj_Restart);
    }
    return obj_Result;
}
