#include "control/HealthMonitor.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "rpc/Lrpc.h"
#include "shell/Globals.h"
#include "shell/MainWindow.h"
#include "shell/MsgBox.h"

namespace {

// A fixed wait that ends early only when the task is asked to stop.
bool Pause(std::stop_token obj_Stop, std::chrono::milliseconds obj_Wait) {
    std::mutex obj_Mutex;
    std::condition_variable_any obj_Cond;
    std::unique_lock<std::mutex> obj_Lock(obj_Mutex);
    obj_Cond.wait_for(obj_Lock, obj_Stop, obj_Wait, [] { return false; });
    return !obj_Stop.stop_requested();
}

}  // namespace

void MonitorOrvantaStart(OrvantaMan& obj_Window, std::stop_token obj_Stop, MonitorWaits obj_Waits) {
    if (!Pause(obj_Stop, obj_Waits.obj_First)) {
        return;
    }
    // Fixed waits between cycles: a cycle lasts its wait plus the time of its calls.
    while (Pause(obj_Stop, obj_Waits.obj_Cycle)) {
        if (obj_Window.bl_IsStart && !IsOrvantaStart(i_LrpcPort)) {
            ErrorMsgBox("Orvanta was stoped due to an error!");
            obj_Window.StopUI();
        }
        // The reset goes first and the fetch after it, in every cycle.
        (void)ResetOrvantaLastError(i_LrpcPort);
        std::string str_LastError = GetOrvantaLastError(i_LrpcPort);
        if (!str_LastError.empty()) {
            ErrorMsgBox(str_LastError);
        }
    }
}

void StartHealthMonitor() {
    if (p_OrvantaMan == nullptr) {
        return;
    }
    std::thread([p_Window = p_OrvantaMan] { MonitorOrvantaStart(*p_Window); }).detach();
}
