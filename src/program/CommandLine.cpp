#include "program/CommandLine.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "tui/Text.h"
#include "tui/Utf8.h"

namespace {

enum class OptionKind { Bool, Text };

// One option: its name, kind and field, and its entry in the usage text. The table is in the
// usage's alphabetical order, so a new option is one row in its place.
struct OptionDef {
    const char* p_Name;
    OptionKind e_Kind;
    bool CommandLine::*p_Bool;
    const char* p_Usage;
};

constexpr OptionDef a_Options[] = {
    {"check", OptionKind::Bool, &CommandLine::bl_Check, "Check conf/app.conf and end"},
    {"h", OptionKind::Bool, &CommandLine::bl_Help, "Help"},
    {"l", OptionKind::Text, nullptr, "Language(EN,TW)"},
    {"restore", OptionKind::Bool, &CommandLine::bl_Restore,
     "Restore the settings of conf/app.conf that Orvanta last ran with, and end"},
    {"set", OptionKind::Bool, &CommandLine::bl_Set,
     "Set KEY=VALUE settings of conf/app.conf, checked as the setup checks them, and end"},
    {"setup", OptionKind::Bool, &CommandLine::bl_Setup, "Run Setup"},
    {"start", OptionKind::Bool, &CommandLine::bl_Start, "Start Orvanta"},
    {"status", OptionKind::Bool, &CommandLine::bl_Status,
     "Show whether Orvanta runs, and every instance found, and end"},
    {"stop", OptionKind::Bool, &CommandLine::bl_Stop, "Stop Orvanta"},
    {"v", OptionKind::Bool, &CommandLine::bl_Version, "Version"},
};

const OptionDef* FindOption(std::string_view str_Name) {
    for (const auto& obj_Def : a_Options) {
        if (str_Name == obj_Def.p_Name) {
            return &obj_Def;
        }
    }
    return nullptr;
}

// The boolean spellings the parser takes after "=".
int ParseBool(std::string_view s) {
    for (auto t : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (s == t) {
            return 1;
        }
    }
    for (auto f : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (s == f) {
            return 0;
        }
    }
    // Neither list matched, as with the empty value of "-v="; the parser turns this into an error.
    return -1;
}

// A double-quoted, escaped form of a value.
std::string Quote(std::string_view s) {
    return "\"" + tui::EscapeForTerminal(s, true) + "\"";
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& sli_Args, CommandLine& obj_Options) {
    ParseResult obj_Result;
    auto fail = [&](std::string str_Msg) {
        obj_Result.e_Outcome = ParseOutcome::Error;
        obj_Result.str_Error = std::move(str_Msg);
        return obj_Result;
    };
    for (size_t i = 0; i < sli_Args.size();) {
        const std::string& str_Arg = sli_Args[i];
        if (str_Arg.size() < 2 || str_Arg[0] != '-') {
            // The first non-option ends the options; it and the rest are the mode's.
            obj_Options.sli_Arguments.assign(sli_Args.begin() + static_cast<std::ptrdiff_t>(i),
                                             sli_Args.end());
            break;
        }
        size_t i_Minuses = 1;
        if (str_Arg[1] == '-') {
            i_Minuses = 2;
            if (str_Arg.size() == 2) {
                // "--" ends the options and is not one of the arguments.
                obj_Options.sli_Arguments.assign(
                    sli_Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, sli_Args.end());
                break;
            }
        }
        std::string_view str_Name = std::string_view(str_Arg).substr(i_Minuses);
        if (str_Name.empty() || str_Name[0] == '-' || str_Name[0] == '=') {
            return fail("bad flag syntax: " + tui::EscapeForTerminal(str_Arg));
        }
        ++i;
        bool bl_HasValue = false;
        std::string_view str_Value;
        size_t i_Eq = str_Name.find('=', 1);
        if (i_Eq != std::string_view::npos) {
            str_Value = str_Name.substr(i_Eq + 1);
            str_Name = str_Name.substr(0, i_Eq);
            bl_HasValue = true;
        }
        const OptionDef* p_Def = FindOption(str_Name);
        if (p_Def == nullptr) {
            if (str_Name == "help") {
                obj_Result.e_Outcome = ParseOutcome::Help;
                return obj_Result;
            }
            return fail("flag provided but not defined: -" + tui::EscapeForTerminal(str_Name));
        }
        if (p_Def->e_Kind == OptionKind::Bool) {
            int i_Bool = bl_HasValue ? ParseBool(str_Value) : 1;
            if (i_Bool < 0) {
                return fail("invalid boolean value " + Quote(str_Value) + " for -" +
                            tui::EscapeForTerminal(str_Name) + ": parse error");
            }
            obj_Options.*(p_Def->p_Bool) = i_Bool == 1;
            continue;
        }
        if (!bl_HasValue) {
            if (i >= sli_Args.size()) {
                return fail("flag needs an argument: -" + tui::EscapeForTerminal(str_Name));
            }
            str_Value = sli_Args[i++];
        }
        obj_Options.str_Lang = std::string(str_Value);
    }
    return obj_Result;
}

std::string UsageText(const std::string& str_Program) {
    std::string str_Usage = "Usage of " + str_Program + ":\n";
    for (const OptionDef& obj_Def : a_Options) {
        std::string_view str_Name = obj_Def.p_Name;
        str_Usage += "  -";
        str_Usage += str_Name;
        if (obj_Def.e_Kind == OptionKind::Text) {
            str_Usage += " string";
        }
        // A one-letter option without a value keeps its text on its own line.
        str_Usage += str_Name.size() == 1 && obj_Def.e_Kind == OptionKind::Bool ? "\t" : "\n    \t";
        str_Usage += obj_Def.p_Usage;
        str_Usage += '\n';
    }
    return str_Usage;
}

namespace {

// The modes in the order in which they win over each other: a new mode is a row here, its
// option's row above, and its case in the entry point's dispatch.
struct ModeDef {
    ProgramMode e_Mode;
    bool CommandLine::*p_Chosen;  // the option that asks for it
    // The exit status of a run refused for want of root rights: 0 where the mode's status tells
    // a script nothing, 4 for -status (its state cannot be known), 1 for the others.
    int i_NotRootStatus;
};

constexpr ModeDef a_Modes[] = {
    {ProgramMode::Start, &CommandLine::bl_Start, 0},
    {ProgramMode::Stop, &CommandLine::bl_Stop, 0},
    {ProgramMode::Restore, &CommandLine::bl_Restore, 1},
    {ProgramMode::Set, &CommandLine::bl_Set, 1},  // with -check the dry run, CheckSet
    {ProgramMode::Check, &CommandLine::bl_Check, 1},
    {ProgramMode::Status, &CommandLine::bl_Status, 4},
};

const ModeDef* FindMode(ProgramMode e_Mode) {
    if (e_Mode == ProgramMode::CheckSet) {
        e_Mode = ProgramMode::Set;
    }
    for (const ModeDef& obj_Mode : a_Modes) {
        if (obj_Mode.e_Mode == e_Mode) {
            return &obj_Mode;
        }
    }
    return nullptr;  // the text UI
}

}  // namespace

ProgramMode ChooseMode(const CommandLine& obj_Options) {
    for (const ModeDef& obj_Mode : a_Modes) {
        if (obj_Options.*obj_Mode.p_Chosen) {
            return obj_Mode.e_Mode == ProgramMode::Set && obj_Options.bl_Check
                       ? ProgramMode::CheckSet
                       : obj_Mode.e_Mode;
        }
    }
    return ProgramMode::TextUi;
}

bool ReportsByStatus(ProgramMode e_Mode) {
    return NotRootStatus(e_Mode) != 0;
}

int NotRootStatus(ProgramMode e_Mode) {
    const ModeDef* p_Mode = FindMode(e_Mode);
    return p_Mode != nullptr ? p_Mode->i_NotRootStatus : 0;
}
