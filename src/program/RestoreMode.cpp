#include "program/RestoreMode.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "config/FileText.h"
#include "control/ServerControl.h"
#include "program/CommandLine.h"
#include "program/ModeOutput.h"
#include "setup/ConfigRestore.h"

int RunRestoreMode(bool bl_StdoutClosed) {
    using Outcome = RestoreResult::Outcome;
    ModeOutput obj_Out(bl_StdoutClosed);
    const RestoreResult obj_Result = RestoreGoodSettings(nullptr, "run -restore again", [] {
        WriteAll(STDERR_FILENO, "Waiting for another program editing conf/app.conf...\n");
    });

    std::string str_Last = "conf/app.conf: ";
    switch (obj_Result.e_Outcome) {
        case Outcome::Restored:
            for (const SettingChange& obj_Change : obj_Result.sli_Changes) {
                obj_Out.Line(EscapeForTerminal(ChangeLine(obj_Change)));
            }
            WriteLog("USER", RestoreAuditText(obj_Result.sli_Changes), "Success");
            str_Last += "restored " + std::to_string(obj_Result.sli_Changes.size()) + " setting(s)";
            break;
        case Outcome::Nothing:
            str_Last += "nothing to restore";
            break;
        case Outcome::Refused:
            for (const std::string& str_Problem : obj_Result.sli_Problems) {
                obj_Out.Line(EscapeForTerminal(str_Problem));
            }
            str_Last += "not restored";
            break;
        case Outcome::Failed:
            WriteLog("USER", RestoreAuditText(obj_Result.sli_Changes), "Fail");
            obj_Out.Line(EscapeForTerminal(obj_Result.str_Error));
            str_Last += "not restored";
            break;
    }
    obj_Out.Line(str_Last);
    if (obj_Out.Errno() != 0) {
        // What happened must still reach someone, and the status must not read as all well.
        WriteAll(STDERR_FILENO, std::string("standard output could not be written (") +
                                    std::strerror(obj_Out.Errno()) + "): " + str_Last + "\n");
        return 1;
    }
    const bool bl_Done =
        obj_Result.e_Outcome == Outcome::Restored || obj_Result.e_Outcome == Outcome::Nothing;
    return bl_Done ? 0 : 1;
}
