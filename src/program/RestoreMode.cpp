/*
 * Puts the last good settings back and turns the outcome into printed lines and an exit status.
 * RestoreGoodSettings does the whole edit first; its lines are then printed, the outcome picks the
 * closing line, and RecordEdit is called when a write was tried. Standard output goes through one
 * ModeOutput, whose first failure is looked at once, at the end.
 */
#include "program/RestoreMode.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "base/FileText.h"
#include "program/ModeOutput.h"
#include "setup/ConfigRestore.h"
#include "setup/EditRecord.h"

int RunRestoreMode(bool bl_StdoutClosed, bool bl_NetFlowFunction) {
    using Outcome = EditResult::Outcome;
    ModeOutput obj_Out(bl_StdoutClosed);
    const RestoreResult obj_Result = RestoreGoodSettings(nullptr, Say("run -restore again"),
                                                         bl_NetFlowFunction, &SayWaitingForEditor);
    const EditResult& obj_Edit = obj_Result.obj_Edit;
    auto fn_Line = [&obj_Out](const EditLine& obj_Line) { obj_Out.Line(ModeLineText(obj_Line)); };

    for (const EditLine& obj_Line : obj_Edit.sli_Lines) {
        fn_Line(obj_Line);
    }
    std::string str_Last = "conf/app.conf: ";
    bool bl_Done = false;
    switch (obj_Edit.e_Outcome) {
        case Outcome::Written:
        // A failed write shares this branch because it is recorded too; bl_Done tells RecordEdit
        // which of the two happened.
        case Outcome::WriteFailed:
            bl_Done = obj_Edit.e_Outcome == Outcome::Written;
            RecordEdit(obj_Edit.sli_Changes, "System setup restored: ", bl_Done, fn_Line);
            if (bl_Done) {
                str_Last +=
                    "restored " + std::to_string(obj_Edit.sli_Changes.size()) + " setting(s)";
            } else {
                obj_Out.Line(EscapeForTerminal(obj_Edit.str_Error));
                str_Last += "not restored";
            }
            break;
        case Outcome::Nothing:
        case Outcome::WouldWrite:
            bl_Done = true;
            str_Last += "nothing to restore";
            break;
        case Outcome::NotRead:
        case Outcome::KeptChanging:
            // The result is dereferenced unchecked, so OutcomeLine must give a line for both of
            // these outcomes.
            fn_Line(*OutcomeLine(obj_Edit));  // as -check and -set say it
            str_Last += "not restored";
            break;
        case Outcome::Refused:
        case Outcome::Dropped:
            str_Last += "not restored";
            break;
    }
    obj_Out.Line(str_Last);
    // Tested after the closing line, so that a failure on that line counts as well. Status 1 can
    // therefore follow a restore that was written.
    if (obj_Out.Errno() != 0) {
        // What happened must still reach someone, and the status must not read as all well.
        WriteAll(STDERR_FILENO, std::string("standard output could not be written (") +
                                    std::strerror(obj_Out.Errno()) + "): " + str_Last + "\n");
        return 1;
    }
    return bl_Done ? 0 : 1;
}
