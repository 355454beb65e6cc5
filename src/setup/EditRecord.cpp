/*
 * Turns setting changes into display lines and writes the audit entry of an edit, the change lines
 * going out first.
 */
#include "setup/EditRecord.h"

#include "control/ServerControl.h"

EditLine ChangeNote(const SettingChange& obj_Change) {
    EditLine obj_Line;
    obj_Line.bl_Problem = false;
    obj_Line.bl_Said = true;
    obj_Line.sli_Keys = {obj_Change.str_Key};
    // A secret takes the fixed word, so neither its old nor its new value enters the line.
    obj_Line.obj_Why = IsSecretSetting(obj_Change.str_Key)
                           ? Say("changed")
                           : Value(obj_Change.str_Old + " -> " + obj_Change.str_New);
    return obj_Line;
}

void RecordEdit(const std::vector<SettingChange>& sli_Changes, const std::string& str_Head,
                bool bl_Written, const std::function<void(const EditLine&)>& fn_Line,
                std::function<void()> fn_Then) {
    // After a failed write the file did not take these values, so only the audit entry is made.
    if (bl_Written) {
        for (const SettingChange& obj_Change : sli_Changes) {
            fn_Line(ChangeNote(obj_Change));
        }
    }
    WriteLog("USER", SetupAuditText(sli_Changes, str_Head), bl_Written ? "Success" : "Fail",
             std::move(fn_Then));
}
