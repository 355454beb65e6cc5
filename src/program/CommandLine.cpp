/*
 * Turns the argument list into option values in one pass from left to right, and makes outside
 * text fit to print. ParseCommandLine splits each argument into a name and an optional value,
 * looks the name up in a fixed table and stores the result through the table's member pointer or
 * in str_Lang. The first bad argument ends the pass with an error while values stored before it
 * stay set, so a caller has to look at the outcome first. The error messages and EscapeForTerminal
 * share one escaping routine.
 */
#include "program/CommandLine.h"

#include <cstdio>
#include <string_view>

#include "tui/Text.h"
#include "tui/Utf8.h"

namespace {

enum class OptionKind { Bool, Text };

struct OptionDef {
    const char* p_Name;
    OptionKind e_Kind;
    // Null for a Text option; the parser goes through this pointer for Bool entries without a
    // test, so each of those needs one.
    bool CommandLine::*p_Bool;
};

constexpr OptionDef a_Options[] = {
    {"check", OptionKind::Bool, &CommandLine::bl_Check},
    {"h", OptionKind::Bool, &CommandLine::bl_Help},
    {"l", OptionKind::Text, nullptr},
    {"setup", OptionKind::Bool, &CommandLine::bl_Setup},
    {"start", OptionKind::Bool, &CommandLine::bl_Start},
    {"stop", OptionKind::Bool, &CommandLine::bl_Stop},
    {"v", OptionKind::Bool, &CommandLine::bl_Version},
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

// The operator's input as an error message may show it: control bytes, invalid bytes and
// backslashes become escapes (and, within quotes, double quotes too), so that nothing in a bad
// argument is sent to the terminal as it is.
std::string Escape(std::string_view s, bool bl_Quoted) {
    std::string str_Out;
    for (size_t i = 0; i < s.size();) {
        size_t i_Start = i;
        char32_t c = tui::DecodeUtf8(s, i);
        // Decoding moves i past the character. A replacement character that used up just one byte
        // marks an invalid byte; a real U+FFFD takes three bytes in UTF-8 and goes on to the later
        // branches.
        if (c == tui::kReplacementChar && i - i_Start == 1) {
            char a_Buf[8];
            std::snprintf(a_Buf, sizeof a_Buf, "\\x%02x", static_cast<unsigned char>(s[i_Start]));
            str_Out += a_Buf;
        } else if ((c == '"' && bl_Quoted) || c == '\\') {
            str_Out += '\\';
            str_Out += static_cast<char>(c);
        } else if (c == '\n') {
            str_Out += "\\n";
        } else if (c == '\t') {
            str_Out += "\\t";
        } else if (c == '\r') {
            str_Out += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && tui::DisplayChar(c) != c)) {
            // Controls, and characters a terminal would not show as themselves (direction
            // overrides, zero-width and unassigned ones).
            char a_Buf[16];
            std::snprintf(a_Buf, sizeof a_Buf,
                          c < 0x80 ? "\\x%02x" : (c < 0x10000 ? "\\u%04x" : "\\U%08x"),
                          static_cast<unsigned>(c));
            str_Out += a_Buf;
        } else {
            str_Out.append(s.substr(i_Start, i - i_Start));
        }
    }
    return str_Out;
}

// A double-quoted, escaped form of a value.
std::string Quote(std::string_view s) {
    return "\"" + Escape(s, true) + "\"";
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
            break;  // the first non-option ends the options
        }
        size_t i_Minuses = 1;
        if (str_Arg[1] == '-') {
            i_Minuses = 2;
            if (str_Arg.size() == 2) {
                break;  // "--" ends the options
            }
        }
        std::string_view str_Name = std::string_view(str_Arg).substr(i_Minuses);
        // Refuses "---v" and "-=x", so the name has at least one character from here on.
        if (str_Name.empty() || str_Name[0] == '-' || str_Name[0] == '=') {
            return fail("bad flag syntax: " + Escape(str_Arg, false));
        }
        // Moved on before the value is read, so that i already points at the argument a Text
        // option may take.
        ++i;
        bool bl_HasValue = false;
        std::string_view str_Value;
        // Only the first "=" separates: "-l=a=b" gives the name "l" and the value "a=b".
        size_t i_Eq = str_Name.find('=', 1);
        if (i_Eq != std::string_view::npos) {
            str_Value = str_Name.substr(i_Eq + 1);
            str_Name = str_Name.substr(0, i_Eq);
            bl_HasValue = true;
        }
        const OptionDef* p_Def = FindOption(str_Name);
        if (p_Def == nullptr) {
            // Reached only because the table has no "help" entry; adding one would bypass this
            // outcome.
            if (str_Name == "help") {
                obj_Result.e_Outcome = ParseOutcome::Help;
                return obj_Result;
            }
            return fail("flag provided but not defined: -" + Escape(str_Name, false));
        }
        if (p_Def->e_Kind == OptionKind::Bool) {
            // A bare flag counts as true.
            int i_Bool = bl_HasValue ? ParseBool(str_Value) : 1;
            if (i_Bool < 0) {
                return fail("invalid boolean value " + Quote(str_Value) + " for -" +
                            Escape(str_Name, false) + ": parse error");
            }
            // A repeated flag overwrites the earlier one, so "-v -v=false" leaves it false.
            obj_Options.*(p_Def->p_Bool) = i_Bool == 1;
            continue;
        }
        if (!bl_HasValue) {
            if (i >= sli_Args.size()) {
                return fail("flag needs an argument: -" + Escape(str_Name, false));
            }
            // The next argument is taken whatever it looks like: "-l -v" sets the language to "-v"
            // and no version flag.
            str_Value = sli_Args[i++];
        }
        obj_Options.str_Lang = std::string(str_Value);
    }
    return obj_Result;
}

std::string UsageText(const std::string& str_Program) {
    return "Usage of " + str_Program +
           ":\n"
           "  -check\n"
           "    \tCheck conf/app.conf and end\n"
           "  -h\tHelp\n"
           "  -l string\n"
           "    \tLanguage(EN,TW)\n"
           "  -setup\n"
           "    \tRun Setup\n"
           "  -start\n"
           "    \tStart Orvanta\n"
           "  -stop\n"
           "    \tStop Orvanta\n"
           "  -v\tVersion\n";
}

std::string EscapeForTerminal(std::string_view str_Text) {
    return Escape(str_Text, false);
}
