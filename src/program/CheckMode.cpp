/*
 * Runs the configuration check and turns the lines it reports into terminal output, a closing
 * summary and an exit status.
 */
#include "program/CheckMode.h"

#include <unistd.h>

#include <cstddef>
#include <string>

#include "config/FileText.h"
#include "program/CommandLine.h"
#include "setup/ConfigCheck.h"

int RunConfigCheck() {
    size_t i_Problems = 0;
    CheckConfigFile([&i_Problems](const CheckLine& obj_Line) {
        // Lines without the problem mark are printed but not counted, so notes alone still end in
        // OK and status 0.
        i_Problems += obj_Line.bl_Problem ? 1 : 0;
        // A value from the file may hold anything; the terminal gets it escaped.
        WriteAll(STDOUT_FILENO, EscapeForTerminal(obj_Line.str_Text) + "\n");
    });
    WriteAll(STDOUT_FILENO, i_Problems == 0
                                ? std::string("conf/app.conf: OK\n")
                                : "conf/app.conf: " + std::to_string(i_Problems) + " problem(s)\n");
    return i_Problems == 0 ? 0 : 1;
}
