#include "setup/ConfigSet.h"

#include "config/Numeric.h"
#include "control/ServerControl.h"
#include "rpc/Lrpc.h"
#include "setup/EditChecks.h"
#include "setup/EditRecord.h"

SetResult SetConfigFile(const std::vector<SettingAssignment>& sli_Assigned, bool bl_DryRun,
                        const SetReport& obj_Report) {
    using Outcome = EditResult::Outcome;
    SetResult obj_Result;
    auto fn_Line = [&obj_Result, &obj_Report](const EditLine& obj_Line) {
        obj_Result.i_Problems += obj_Line.bl_Problem ? 1 : 0;
        obj_Report.fn_Line(obj_Line);
    };
    EditRequest obj_Request;
    obj_Request.e_Policy = EditPolicy::Set;
    obj_Request.bl_Write = !bl_DryRun;
    obj_Request.obj_Retry = Say("set it again");
    obj_Request.fn_Waiting = obj_Report.fn_Waiting;
    obj_Request.fn_Line = fn_Line;
    obj_Request.fn_Checks = &RunEditChecks;
    obj_Request.fn_Wanted = [&sli_Assigned](EditWanted& obj_Wanted) {
        for (const SettingAssignment& obj_Assigned : sli_Assigned) {
            obj_Wanted.map_Wanted[obj_Assigned.str_Key] = obj_Assigned.str_Value;
        }
    };
    const EditResult obj_Edit = RunConfigEdit(obj_Request);
    switch (obj_Edit.e_Outcome) {
        case Outcome::NotRead:
            fn_Line(EditLine{true, {"conf/app.conf"}, Value(obj_Edit.str_Error)});
            return obj_Result;
        case Outcome::KeptChanging:
            fn_Line(EditLine{true,
                             {"conf/app.conf"},
                             Say("another program keeps changing it; nothing was written.")});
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
    RecordEdit(obj_Edit.sli_Changes, "System setup: ", bl_Written, fn_Line);
    if (!bl_Written) {
        fn_Line(EditLine{true, {"conf/app.conf"}, Value(obj_Edit.str_Error)});
        return obj_Result;
    }
    obj_Result.i_Changed = obj_Edit.sli_Changes.size();
    if (IsOrvantaStart(StrToInt(ValueIn(SettingsOfConf(obj_Edit.str_Written), "LrpcPort")))) {
        EditLine obj_Restart =
            FileLine(Say("Restart Orvanta for the change to take effect."), false);
        obj_Restart.bl_Said = true;
        fn_Line(obj_Restart);
    }
    return obj_Result;
}
