#pragma once
// The -set mode: KEY=VALUE assignments from the command line checked as the setup checks them
// and written into conf/app.conf as its commit writes them. English only, like -check.

#include <string>
#include <vector>

#include "setup/ConfigSet.h"

// The arguments of -set as read: the assignments, and which of them takes its value (the
// database password, given as "SyslogDbPassword=-") from the first line of standard input.
struct SetArguments {
    std::vector<SettingAssignment> sli_Assigned;
    int i_FromStdin = -1;  // index into sli_Assigned; -1: none
};

// Reads the arguments that follow the options. False with the one line that says which
// argument is wrong and why (exit status 2): none at all, one that is not KEY=VALUE, an option
// among them, an empty or unknown key, a key given twice, a value longer than 4096 bytes or one
// conf/app.conf cannot store. No line ever shows a value.
bool ParseSetArguments(const std::vector<std::string>& sli_Args, SetArguments& obj_Set,
                       std::string& str_Line);

// Runs -set (bl_DryRun: -check -set) after the root check, in the program's directory: reads
// the password from standard input when asked (without echo on a terminal), then prints each
// line of SetConfigFile on standard output and the last line "conf/app.conf: N setting(s)
// changed", "conf/app.conf: nothing to change" or "conf/app.conf: not changed, N problem(s)"
// ("would change" in the dry run). The exit status: 0 without a problem, 1 with one, 2 when the
// password could not be read; 1 also when standard output could not be written
// (bl_StdoutClosed: it was closed from the start), which standard error then says with the
// last line. bl_NetFlowFunction: the NetFlow marker file is there, and the IPFIX port is
// compared too.
int RunSetMode(SetArguments obj_Set, bool bl_DryRun, bool bl_StdoutClosed, bool bl_NetFlowFunction);
