#include "control/HealthMonitor.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/MsgBox.h"

namespace {

// A fixed wait that ends early only when the task is asked to stop.
bool Pause(std::stop_token obj_Stop, std::chrono::milliseconds obj_Wait) {
    std::mutex obj_Mutex;
    std::condition_variable_any obj_Cond;
    std::unique_lock<std::mutex> obj_Lock(obj_Mutex);
    obj_Cond.wait_for(obj_Lock, obj_Stop, obj_Wait, [] { return false; });
    return !obj_Stop.stop_requested();
}

// The box for an error text the server sent but the console did not read: its size instead of
// silence. The catalogue key holds "%s" where the size goes.
std::string TooLongText(std::uint64_t i_Bytes) {
    std::string str_Text = GetWord("Orvanta's error message was too long to read (%s bytes).");
    std::size_t i_At = str_Text.find("%s");
    if (i_At != std::string::npos) {
        str_Text.replace(i_At, 2, i_Bytes > 0 ? std::to_string(i_Bytes) : "?");
    }
    return str_Text;
}

// Whether a server that gave no answer may still be coming up: the window's last Start was
// less than obj_StartGrace ago and the server has not answered since.
bool StillStarting(std::optional<MonitoredWindow::Clock::time_point> obj_Start,
                   std::optional<MonitoredWindow::Clock::time_point> obj_AnsweredAfter) {
    return obj_Start && obj_Start != obj_AnsweredAfter &&
           MonitoredWindow::Clock::now() - *obj_Start < obj_StartGrace;
}

}  // namespace

void MonitorOrvantaStart(MonitoredWindow& obj_Window, std::stop_token obj_Stop,
                         MonitorWaits obj_Waits) {
    if (!Pause(obj_Stop, obj_Waits.obj_First)) {
        return;
    }
    // The Start after which the server has answered a running check.
    std::optional<MonitoredWindow::Clock::time_point> obj_AnsweredAfter;
    // Fixed waits between cycles: a cycle lasts its wait plus the time of its calls.
    while (Pause(obj_Stop, obj_Waits.obj_Cycle)) {
        // The cycle's calls share one start of gRPC's runtime, and leave none running after it.
        RpcRuntimeHold obj_Hold;
        if (obj_Window.ShowsStarted()) {
            bool bl_Running = IsOrvantaStart(i_LrpcPort);
            // Asked after the check, so that a Start made while it ran is the one that counts.
            std::optional<MonitoredWindow::Clock::time_point> obj_Start = obj_Window.LastStart();
            if (bl_Running) {
                obj_AnsweredAfter = obj_Start;
            } else if (!StillStarting(obj_Start, obj_AnsweredAfter)) {
                ErrorMsgBox("Orvanta was stoped due to an error!");
                obj_Window.StopUI();
            }
        }
        // The reset goes first and the fetch after it, in every cycle.
        (void)ResetOrvantaLastError(i_LrpcPort);
        LastErrorReply obj_LastError = FetchOrvantaLastError(i_LrpcPort);
        if (obj_LastError.bl_TooLong) {
            ErrorMsgBox(TooLongText(obj_LastError.i_Bytes));
        } else if (!obj_LastError.str_Msg.empty()) {
            ErrorMsgBox(obj_LastError.str_Msg);
        }
    }
}

void StartHealthMonitor(MonitoredWindow& obj_Window, std::shared_ptr<void> p_LetGo) {
    std::thread obj_Task([p_Window = &obj_Window, p_LetGo = std::move(p_LetGo)]() mutable {
        // Let go once the first frame is out rather than while it is drawn; the first check
        // still comes at its time.
        constexpr std::chrono::seconds obj_LetGoAfter{1};
        MonitorWaits obj_Waits;
        if (p_LetGo) {
            std::this_thread::sleep_for(obj_LetGoAfter);
            p_LetGo.reset();
            obj_Waits.obj_First -= obj_LetGoAfter;
        }
        MonitorOrvantaStart(*p_Window, {}, obj_Waits);
    });
    // Named for whoever lists the process's threads, from the moment it exists.
    ::pthread_setname_np(obj_Task.native_handle(), "HealthMonitor");
    obj_Task.detach();
}
