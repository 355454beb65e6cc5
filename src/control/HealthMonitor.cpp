#include "control/HealthMonitor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/Thread.h"
#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "services/Catalogue.h"
#include "services/MsgBox.h"
#include "tui/App.h"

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
// less than obj_Grace ago and the server has not answered since.
bool StillStarting(std::optional<MonitoredWindow::Clock::time_point> obj_Start,
                   std::optional<MonitoredWindow::Clock::time_point> obj_AnsweredAfter,
                   std::chrono::milliseconds obj_Grace) {
    return obj_Start && obj_Start != obj_AnsweredAfter &&
           MonitoredWindow::Clock::now() - *obj_Start < obj_Grace;
}

}  // namespace

void ShowServerStopped(MonitoredWindow& obj_Window) {
    ErrorMsgBox("Orvanta was stoped due to an error!");
    obj_Window.StopUI();
    obj_Window.StopShown();
}

void MonitorOrvantaStart(MonitoredWindow& obj_Window, std::int64_t i_LrpcPort,
                         std::stop_token obj_Stop, MonitorWaits obj_Waits) {
    if (!Pause(obj_Stop, obj_Waits.obj_First)) {
        return;
    }
    // The Start after which the server has answered a running check.
    std::optional<MonitoredWindow::Clock::time_point> obj_AnsweredAfter;
    // A stop reported and not yet shown: the window shows the server started until the loop has
    // taken the report, and the next cycle must not report the same stop again.
    auto p_StopShown = std::make_shared<std::atomic<bool>>(true);
    // Fixed waits between cycles: a cycle lasts its wait plus the time of its calls.
    while (Pause(obj_Stop, obj_Waits.obj_Cycle)) {
        // The cycle's calls share one start of gRPC's runtime, and leave none running after it.
        RpcRuntimeHold obj_Hold;
        if (p_StopShown->load() && obj_Window.ShowsStarted()) {
            bool bl_Running = IsOrvantaStart(i_LrpcPort);
            // Asked after the check, so that a Start made while it ran is the one that counts.
            std::optional<MonitoredWindow::Clock::time_point> obj_Start = obj_Window.LastStart();
            if (bl_Running) {
                if (obj_Start && obj_Start != obj_AnsweredAfter) {
                    // The first answer since that Start: the settings it started with work.
                    tui::RunOnLoop([p_Window = &obj_Window, obj_Answered = *obj_Start] {
                        p_Window->StartAnswered(obj_Answered);
                    });
                }
                obj_AnsweredAfter = obj_Start;
            } else if (!StillStarting(obj_Start, obj_AnsweredAfter, obj_Waits.obj_Grace)) {
                p_StopShown->store(false);
                tui::RunOnLoop([p_Window = &obj_Window, p_StopShown] {
                    ShowServerStopped(*p_Window);
                    p_StopShown->store(true);
                });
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

namespace {

// The monitor's task for the text UI, and whether it still runs.
std::thread obj_Task;
std::stop_source obj_TaskStop;
std::mutex obj_TaskMutex;
std::condition_variable obj_TaskEnded;
bool bl_TaskRuns = false;

}  // namespace

void StartHealthMonitor(MonitoredWindow& obj_Window, std::int64_t i_LrpcPort,
                        const MonitorWaits& obj_Waits, std::shared_ptr<void> p_LetGo) {
    if (obj_Task.joinable()) {
        return;
    }
    obj_TaskStop = std::stop_source();
    bl_TaskRuns = true;
    // Joined by StopHealthMonitor when the text UI ends; left to the end of the process only
    // while it is inside a call to a server that does not answer.
    obj_Task =
        StartThread("HealthMonitor",
                    [p_Window = &obj_Window, i_LrpcPort, obj_Waits = MonitorWaits(obj_Waits),
                     p_LetGo = std::move(p_LetGo), obj_Stop = obj_TaskStop.get_token()]() mutable {
                        // Let go once the first frame is out rather than while it is drawn; the
                        // first check still comes at its time.
                        constexpr std::chrono::seconds obj_LetGoAfter{1};
                        if (p_LetGo) {
                            Pause(obj_Stop, obj_LetGoAfter);
                            p_LetGo.reset();
                            obj_Waits.obj_First -= std::min<std::chrono::milliseconds>(
                                obj_LetGoAfter, obj_Waits.obj_First);
                        }
                        MonitorOrvantaStart(*p_Window, i_LrpcPort, obj_Stop, obj_Waits);
                        std::lock_guard<std::mutex> obj_Lock(obj_TaskMutex);
                        bl_TaskRuns = false;
                        obj_TaskEnded.notify_all();
                    });
    if (!obj_Task.joinable()) {
        bl_TaskRuns = false;  // no thread to be had: the console runs without its monitor
    }
}

bool StopHealthMonitor(std::chrono::milliseconds obj_Limit) {
    if (!obj_Task.joinable()) {
        return true;
    }
    obj_TaskStop.request_stop();
    std::unique_lock<std::mutex> obj_Lock(obj_TaskMutex);
    if (!obj_TaskEnded.wait_for(obj_Lock, obj_Limit, [] { return !bl_TaskRuns; })) {
        obj_Lock.unlock();
        obj_Task.detach();
        return false;
    }
    obj_Lock.unlock();
    obj_Task.join();
    return true;
}
