#pragma once
// The console's options. Each may be written with one or two hyphens; -l takes its value as the
// next argument or after "="; a boolean may be followed by "=true" or "=false"; parsing stops
// at the first argument that is not an option (or after "--"), and the arguments from there on
// are kept for the mode that takes them (-set's assignments).

#include <string>
#include <string_view>
#include <vector>

#include "tui/Text.h"

struct CommandLine {
    bool bl_Check = false;
    bool bl_Help = false;
    bool bl_Version = false;
    bool bl_Start = false;
    bool bl_Stop = false;
    bool bl_Setup = false;
    bool bl_Set = false;
    bool bl_Restore = false;
    bool bl_Status = false;
    std::string str_Lang;
    std::vector<std::string> sli_Arguments;  // what follows the options
};

// The one thing a run does once the options are read (-v and -h are answered before).
enum class ProgramMode {
    Start,
    Stop,
    Check,     // -check
    Set,       // -set KEY=VALUE ...
    CheckSet,  // -check -set KEY=VALUE ...: the dry run
    Restore,   // -restore
    Status,    // -status
    TextUi,
};

// -start wins over -stop, either over -restore, that over -set and -check, those over -status,
// and any of them over the text UI.
ProgramMode ChooseMode(const CommandLine& obj_Options);

// Whether the mode's exit status tells a script how it went, so that a run refused for want of
// root rights must not end with 0.
bool ReportsByStatus(ProgramMode e_Mode);
// The exit status of a run refused for want of root rights: 0 where the status tells nothing,
// 4 for -status (its state cannot be known), 1 for the other modes that report by it.
int NotRootStatus(ProgramMode e_Mode);

enum class ParseOutcome {
    Ok,
    Help,   // "-help": the usage text was asked for; exit status 0
    Error,  // str_Error holds the parser's message; exit status 2
};

struct ParseResult {
    ParseOutcome e_Outcome = ParseOutcome::Ok;
    std::string str_Error;
};

// Parses the arguments that follow the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& sli_Args, CommandLine& obj_Options);

// "Usage of PROGRAM:" and one entry per option, in alphabetical order.
std::string UsageText(const std::string& str_Program);

using tui::EscapeForTerminal;
