#include "control/ServerControl.h"

#include "config/ConfigFile.h"
#include "config/FileText.h"
#include "rpc/Lrpc.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/Process.h"
#include "services/UiRedraw.h"

namespace {

// Passes one request to the watchdog and records it. The watchdog is never waited for: it
// may run for as long as the server does.
bool RequestOfWatchdog(const char* p_Argument, const char* p_Description) {
    std::string str_Path = ProgramPath("WatchOrvanta");
    int i_Errno = 0;
    pid_t i_Pid = SpawnProgram(str_Path, {p_Argument}, str_Pwd, ChildStdout::Null, i_Errno);
    if (i_Pid < 0) {
        WriteLog("USER", p_Description, "Fail");
        ErrorMsgBox(SystemErrorText("start", str_Path, i_Errno));
        return false;
    }
    ReapInBackground(i_Pid);
    WriteLog("USER", p_Description, "Success");
    return true;
}

}  // namespace

bool StartOrvanta() {
    PutLog(GetWord("Orvanta Start....."));
    // The connection settings may have changed in conf/app.conf since start-up.
    SetEnv(GetgRPCServiceDiscoverMode(), Get_etcdPort());
    return RequestOfWatchdog("-startvm", "System startup.");
}

bool StopOrvanta() {
    PutLog(GetWord("Orvanta Stop....."));
    return RequestOfWatchdog("-stop", "System stop.");
}

void WriteLog(const std::string& str_Source, const std::string& str_Description,
              const std::string& str_Result) {
    int i_Errno = 0;
    pid_t i_Pid = SpawnProgram(ProgramPath("SystemLog"),
                               {"-s", str_Source, "-d", str_Description, "-r", str_Result}, str_Pwd,
                               ChildStdout::Inherit, i_Errno);
    if (i_Pid < 0) {
        return;  // a missing audit program goes unnoticed
    }
    WaitForExit(i_Pid);
    // It shares the terminal: whatever it printed there is covered at once.
    RepaintScreen();
}
