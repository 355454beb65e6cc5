#include "control/ServerControl.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "base/FileText.h"
#include "config/ConfigFile.h"
#include "config/SettingsRegistry.h"
#include "rpc/Lrpc.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/Process.h"
#include "services/UiRedraw.h"
#include "tui/App.h"
#include "tui/Background.h"
#include "tui/Text.h"

namespace {

// Shows when the audit program has taken this long: a usual one has ended by then.
constexpr std::chrono::milliseconds obj_NoteAfter{300};

// Passes one request to the watchdog and records it; the box of a failure follows the record.
// The watchdog is never waited for: it may run for as long as the server does.
void RequestOfWatchdog(const char* p_Argument, const char* p_Description,
                       std::function<void(bool)> fn_Done) {
    std::string str_Path = ProgramPath("WatchOrvanta");
    int i_Errno = 0;
    pid_t i_Pid = SpawnProgram(str_Path, {p_Argument}, str_Pwd, ChildStdout::Null, i_Errno);
    if (i_Pid < 0) {
        std::string str_Error = SystemErrorText("start", str_Path, i_Errno);
        WriteLog("USER", p_Description, "Fail", [str_Error, fn_Done = std::move(fn_Done)] {
            ErrorMsgBox(str_Error);
            if (fn_Done) {
                fn_Done(false);
            }
        });
        return;
    }
    ReapInBackground(i_Pid);
    WriteLog("USER", p_Description, "Success", [fn_Done = std::move(fn_Done)] {
        if (fn_Done) {
            fn_Done(true);
        }
    });
}

// Waits for the audit program within its bound; one that goes on is collected when it ends.
bool AwaitAuditProgram(pid_t i_Pid) {
    if (WaitForExitWithin(i_Pid, obj_AuditWait)) {
        return true;
    }
    ReapInBackground(i_Pid);
    return false;
}

void AfterAudit(bool bl_Ended, const std::function<void()>& fn_Then) {
    if (!bl_Ended) {
        PutWarningLog(GetWord("SystemLog did not end within 5 s"));
    }
    if (fn_Then) {
        fn_Then();
    }
}

}  // namespace

void StartOrvanta(std::function<void(bool bl_Started)> fn_Done) {
    PutLog(GetWord("Orvanta Start....."));
    // The connection settings may have changed in conf/app.conf since start-up: both in one
    // read (GetgRPCServiceDiscoverMode and Get_etcdPort would read the file once each).
    const std::vector<std::int64_t> sli_Read =
        ReadConfigIntegers({Key("gRPCServiceDiscover"), Key("etcdClientPort")});
    SetEnv(sli_Read[0], sli_Read[1]);
    RequestOfWatchdog("-startvm", "System startup.", std::move(fn_Done));
}

void StopOrvanta(std::function<void(bool bl_Started)> fn_Done) {
    PutLog(GetWord("Orvanta Stop....."));
    RequestOfWatchdog("-stop", "System stop.", std::move(fn_Done));
}

void WriteLog(const std::string& str_Source, const std::string& str_Description,
              const std::string& str_Result, std::function<void()> fn_Then) {
    const std::string str_Path = ProgramPath("SystemLog");
    const std::vector<std::string> sli_Args = {"-s", str_Source, "-d", str_Description,
                                               "-r", str_Result};
    int i_Errno = 0;
    if (!bl_UI_OK || tui::App::Current() == nullptr) {
        // What it prints is the console's output, relayed line by line as the console's own
        // lines are written, and only while it is waited for.
        bool bl_Ended = false;
        if (!RunRelayingOutput(
                str_Path, sli_Args, str_Pwd, obj_AuditWait,
                [](std::string_view str_Line) {
                    WriteAll(STDOUT_FILENO, tui::EscapeForTerminal(str_Line) + "\n");
                },
                bl_Ended, i_Errno)) {
            bl_Ended = true;  // a missing audit program goes unnoticed
        }
        AfterAudit(bl_Ended, fn_Then);
        return;
    }
    // The text UI owns the terminal: what the audit program prints is dropped.
    pid_t i_Pid = SpawnProgram(str_Path, sli_Args, str_Pwd, ChildStdout::Null, i_Errno);
    if (i_Pid < 0) {
        if (fn_Then) {
            fn_Then();
        }
        return;
    }
    // The screen goes on while the audit program runs; keys typed meanwhile are dropped, so
    // that nothing starts before the entry is written.
    tui::RunWithNote<bool>(
        GetWord("Writing the audit entry, please wait..."),
        [i_Pid] { return AwaitAuditProgram(i_Pid); },
        [fn_Then = std::move(fn_Then)](bool bl_Ended) { AfterAudit(bl_Ended, fn_Then); },
        obj_NoteAfter);
}
