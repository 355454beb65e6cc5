#include "program/SetMode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/FileText.h"
#include "config/SettingsMerge.h"
#include "config/StoredValue.h"
#include "program/CommandLine.h"
#include "program/ModeOutput.h"
#include "tui/Signals.h"

namespace {

// The longest value -set takes: more than any path, address or password of the file needs.
constexpr size_t i_MaxValueBytes = 4096;
// How much of an argument a line quotes.
constexpr size_t i_ShownBytes = 60;

// An argument as a line may show it: escaped, and cut (at a character's start) when long.
std::string Shown(std::string_view str_Arg) {
    if (str_Arg.size() <= i_ShownBytes) {
        return EscapeForTerminal(str_Arg);
    }
    size_t i_Cut = i_ShownBytes;
    while (i_Cut > 0 && (static_cast<unsigned char>(str_Arg[i_Cut]) & 0xC0) == 0x80) {
        --i_Cut;
    }
    return EscapeForTerminal(str_Arg.substr(0, i_Cut)) + "...";
}

std::string ArgumentLine(size_t i_Index, const std::string& str_Why) {
    return "-set argument " + std::to_string(i_Index + 1) + ": " + str_Why;
}

// Why a value cannot be taken for str_Key; empty when it can.
std::string ValueProblem(std::string_view str_Key, std::string_view str_Value) {
    if (str_Value.size() > i_MaxValueBytes) {
        return std::string(str_Key) + ": the value is longer than " +
               std::to_string(i_MaxValueBytes) + " bytes.";
    }
    std::string str_Why;
    return CanStoreValue(str_Key, str_Value, str_Why) ? std::string() : str_Why;
}

// ---- The password from standard input.

constexpr char a_Prompt[] = "SyslogDbPassword (not shown): ";

// The first line of standard input without its line end (LF, or CR LF). False with the reason
// when there is none, it cannot be read, or it is longer than a value may be. On a terminal it
// asks for it on standard error and does not echo it.
bool ReadPasswordLine(std::string& str_Password, std::string& str_Why) {
    const bool bl_Terminal = ::isatty(STDIN_FILENO) == 1;
    std::optional<tui::EchoOff> obj_Echo;
    if (bl_Terminal) {
        WriteAll(STDERR_FILENO, a_Prompt);
        obj_Echo.emplace(a_Prompt);
    }
    str_Password.clear();
    bool bl_Line = false;
    for (;;) {
        char c = 0;
        ssize_t i_Got = ::read(STDIN_FILENO, &c, 1);
        if (i_Got < 0 && errno == EINTR) {
            continue;
        }
        if (i_Got < 0) {
            str_Why = std::string(SecretKey()) + ": standard input: " + std::strerror(errno);
            return false;
        }
        if (i_Got == 0 || c == '\n') {
            bl_Line = i_Got == 1 || !str_Password.empty();
            break;
        }
        if (str_Password.size() > i_MaxValueBytes) {
            str_Why = ValueProblem(SecretKey(), str_Password);
            return false;
        }
        str_Password += c;
    }
    if (!bl_Line) {
        str_Why = std::string(SecretKey()) + ": no line on standard input to take it from.";
        return false;
    }
    if (!str_Password.empty() && str_Password.back() == '\r') {
        str_Password.pop_back();
    }
    str_Why = ValueProblem(SecretKey(), str_Password);
    return str_Why.empty();
}

}  // namespace

bool ParseSetArguments(const std::vector<std::string>& sli_Args, SetArguments& obj_Set,
                       std::string& str_Line) {
    if (sli_Args.empty()) {
        str_Line = "-set: no KEY=VALUE assignment given";
        return false;
    }
    for (size_t i = 0; i < sli_Args.size(); ++i) {
        const std::string_view str_Arg = sli_Args[i];
        const size_t i_Eq = str_Arg.find('=');
        if (str_Arg.starts_with("-")) {
            str_Line = ArgumentLine(
                i, "\"" + Shown(str_Arg) + "\" is an option; options go before the assignments");
            return false;
        }
        if (i_Eq == std::string_view::npos) {
            str_Line = ArgumentLine(i, "\"" + Shown(str_Arg) + "\" is not KEY=VALUE");
            return false;
        }
        const std::string_view str_Key = str_Arg.substr(0, i_Eq);
        const std::string_view str_Value = str_Arg.substr(i_Eq + 1);
        if (str_Key.empty()) {
            str_Line = ArgumentLine(i, "no key before \"=\"");
            return false;
        }
        if (!IsWrittenKey(str_Key)) {
            str_Line =
                ArgumentLine(i, "\"" + Shown(str_Key) + "\" is not a setting that -set changes");
            return false;
        }
        for (size_t j = 0; j < obj_Set.sli_Assigned.size(); ++j) {
            if (obj_Set.sli_Assigned[j].str_Key == str_Key) {
                str_Line =
                    ArgumentLine(i, std::string(str_Key) + " is given twice (also argument " +
                                        std::to_string(j + 1) + ")");
                return false;
            }
        }
        if (str_Key == SecretKey() && str_Value == "-") {
            obj_Set.i_FromStdin = static_cast<int>(obj_Set.sli_Assigned.size());
        } else if (std::string str_Why = ValueProblem(str_Key, str_Value); !str_Why.empty()) {
            str_Line = ArgumentLine(i, str_Why);
            return false;
        }
        obj_Set.sli_Assigned.push_back({std::string(str_Key), std::string(str_Value)});
    }
    return true;
}

int RunSetMode(SetArguments obj_Set, bool bl_DryRun, bool bl_StdoutClosed,
               bool bl_NetFlowFunction) {
    if (obj_Set.i_FromStdin >= 0) {
        std::string str_Why;
        SettingAssignment& obj_Password = obj_Set.sli_Assigned[obj_Set.i_FromStdin];
        if (!ReadPasswordLine(obj_Password.str_Value, str_Why)) {
            WriteAll(STDERR_FILENO,
                     ArgumentLine(static_cast<size_t>(obj_Set.i_FromStdin), str_Why) + "\n");
            return 2;
        }
    }

    ModeOutput obj_Out(bl_StdoutClosed);
    SetReport obj_Report;
    obj_Report.fn_Line = [&obj_Out](const EditLine& obj_Line) {
        obj_Out.Line(ModeLineText(obj_Line));
    };
    obj_Report.fn_Waiting = &SayWaitingForEditor;
    const SetResult obj_Result =
        SetConfigFile(obj_Set.sli_Assigned, bl_DryRun, bl_NetFlowFunction, obj_Report);

    std::string str_Last = "conf/app.conf: ";
    if (obj_Result.i_Problems > 0) {
        str_Last += "not changed, " + std::to_string(obj_Result.i_Problems) + " problem(s)";
    } else if (obj_Result.i_Changed == 0) {
        str_Last += "nothing to change";
    } else {
        str_Last += std::to_string(obj_Result.i_Changed) +
                    (bl_DryRun ? " setting(s) would change" : " setting(s) changed");
    }
    obj_Out.Line(str_Last);
    if (obj_Out.Errno() != 0) {
        // What happened must still reach someone, and the status must not read as all well.
        WriteAll(STDERR_FILENO, std::string("standard output could not be written (") +
                                    std::strerror(obj_Out.Errno()) + "): " + str_Last + "\n");
        return 1;
    }
    return obj_Result.i_Problems > 0 ? 1 : 0;
}
