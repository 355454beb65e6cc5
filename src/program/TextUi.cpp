#include "program/TextUi.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/FileText.h"
#include "base/Numeric.h"
#include "config/ConfigFile.h"
#include "config/EditLock.h"
#include "config/Report.h"
#include "config/Settings.h"
#include "control/HealthMonitor.h"
#include "program/MainWindow.h"
#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "setup/OrvantaSetup.h"
#include "tui/App.h"
#include "tui/CursesBackend.h"
#include "tui/Hints.h"

namespace {

// Another program editing conf/app.conf (-set, a second console's OK, an editor under flock):
// the upgrade of step 5 would wait for it behind a blank screen. The wait comes first instead,
// on the plain terminal with a line that says what it is for; then the lock is let go, since
// the upgrade takes it itself. A wait that runs out leaves the failure to the upgrade's box.
void WaitForAnotherEditor() {
    FileEditLock obj_Lock;
    std::string str_Error;
    obj_Lock.AcquireSaying(
        ConfigFilePath(),
        [] {
            WriteAll(STDOUT_FILENO,
                     GetWord("Waiting for another program editing conf/app.conf...") + "\n");
        },
        str_Error);
}

}  // namespace

int RunTextUi(const StartFacts& obj_Facts, bool bl_Setup, RpcRuntimeHold* p_StartupRuntime) {
    int i_Status =
        RunTextUiOn(std::make_unique<tui::CursesBackend>(), obj_Facts, bl_Setup, p_StartupRuntime);
    if (i_Status & i_MonitorLeftRunning) {
        // The health monitor is inside a call to a server that never answers, and may use what
        // the end of the process frees: the process ends without freeing anything.
        std::fflush(nullptr);
        std::_Exit(i_Status & ~i_MonitorLeftRunning);
    }
    return i_Status;
}

int RunTextUiOn(std::unique_ptr<tui::Backend> p_Backend, const StartFacts& obj_Facts, bool bl_Setup,
                RpcRuntimeHold* p_StartupRuntime) {
    // 1. The language catalogue; the toolkit's own texts (the key hints) go through it too, and
    // the configuration store's failures become error boxes.
    LoadCatalogue(obj_Facts.LANG);
    tui::SetTranslator(&GetWord);
    SetConfigErrorSink(&ErrorMsgBox);
    WaitForAnotherEditor();

    // 2. The toolkit takes the terminal. The App is never freed: background tasks may still
    // post to it while the process ends.
    auto* p_App = new tui::App(std::move(p_Backend));
    std::string str_Error;
    if (!p_App->Init(str_Error)) {
        std::string str_Msg = "OrvantaMan: cannot open the text UI: " + str_Error + "\n";
        WriteAll(STDERR_FILENO, str_Msg);
        delete p_App;
        return 1;
    }

    // 3. The redraw task, before boxes can be raised.
    StartUiRedraw();
    // 4. From now on log lines and boxes go to the screen.
    bl_UI_OK = true;
    // 5. Upgrade and load conf/app.conf; a failure raises an error box above everything.
    GetSettings();
    // 9. The control port for every running check of the text UI, read before the window that
    // is built with it.
    const std::int64_t i_LrpcPort = StrToInt(GetSetting(Key("LrpcPort")));
    // 6. The main window. Until the loop runs, this thread is the one that owns the screen.
    p_OrvantaMan = new OrvantaMan(i_LrpcPort, obj_Facts.bl_NetFlowFunction);
    p_OrvantaMan->CreateView();
    // 7 and 8. The first log lines; the first is never translated.
    PutLog("Orvanta Management");
    PutLog(GetWord("Version") + " " + str_Version);
    // 10. Started or stopped state.
    if (IsOrvantaStart(i_LrpcPort)) {
        PutLog(GetWord("Orvanta is running."));
        p_OrvantaMan->StartUI();
    } else {
        p_OrvantaMan->StopUI();
    }
    // 11. The health monitor; its task lets go of the start-up's gRPC runtime.
    StartHealthMonitor(*p_OrvantaMan, i_LrpcPort, obj_Facts.obj_Waits,
                       p_StartupRuntime != nullptr ? p_StartupRuntime->Detach() : nullptr);
    // 12. With -setup the hub opens at once, whatever the server's state.
    if (bl_Setup) {
        OpenOrvantaSetup(obj_Facts.bl_NetFlowFunction);
    }
    // 13. Until Exit, or until the terminal goes away (the loop has handed it back then).
    p_App->Run();
    // 14. Hand the terminal back. The server stays as it is.
    if (p_OrvantaMan->obj_ExitTask.joinable()) {
        p_OrvantaMan->obj_ExitTask.join();  // it has posted already
    }
    StopUiRedraw();
    p_App->Shutdown();
    const int i_Status = p_App->TerminalLost() ? i_TerminalLostStatus : 0;
    // No thread of the text UI outlives it; the monitor ends at once unless it is inside a call.
    return StopHealthMonitor(std::chrono::seconds(1)) ? i_Status : i_Status | i_MonitorLeftRunning;
}
