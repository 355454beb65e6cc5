/*
 * Runs the configuration check and turns its findings, handed over one by one through a callback,
 * into output lines and an exit status.
 */
#include "program/CheckMode.h"

#include <unistd.h>

#include <cstddef>
#include <string>

#include "program/ModeOutput.h"
#include "setup/ConfigCheck.h"

int RunConfigCheck(bool bl_NetFlowFunction) {
    size_t i_Problems = 0;
    CheckConfigFile(
        bl_NetFlowFunction,
        [&i_Problems](const EditLine& obj_Line) {
            // Notes are printed too but not counted, so a run with notes alone still ends with OK
            // and 0.
            i_Problems += obj_Line.bl_Problem ? 1 : 0;
            WriteAll(STDOUT_FILENO, ModeLineText(obj_Line) + "\n");
        },
        &SayWaitingForEditor);
    WriteAll(STDOUT_FILENO, i_Problems == 0
                                ? std::string("conf/app.conf: OK\n")
                                : "conf/app.conf: " + std::to_string(i_Problems) + " problem(s)\n");
    return i_Problems == 0 ? 0 : 1;
}
