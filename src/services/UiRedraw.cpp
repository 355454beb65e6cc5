#include "services/UiRedraw.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/Thread.h"
#include "services/Globals.h"
#include "tui/App.h"

RedrawRequest bl_UiRedraw;

namespace {

std::mutex obj_TaskMutex;
std::condition_variable obj_TaskWake;
std::thread obj_Task;

}  // namespace

bool UiRedrawTick() {
    if (!bl_UiRedraw.Take()) {
        return false;
    }
    if (tui::App* p_App = tui::App::Current()) {
        p_App->PostRedraw();
    }
    return true;
}

void UiRedraw() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(200);
    const auto t_Start = Clock::now();
    for (;;) {
        // Asleep until a request (or the stop) changes the state.
        bl_UiRedraw.i_State.wait(0);
        if (bl_UiRedraw.StopAsked()) {
            break;
        }
        // The next tick of the period: requests made until then give this one post, and a
        // request is posted within one period.
        auto t_Next = t_Start + (Clock::now() - t_Start) / kPeriod * kPeriod + kPeriod;
        std::unique_lock<std::mutex> obj_Lock(obj_TaskMutex);
        if (obj_TaskWake.wait_until(obj_Lock, t_Next, [] { return bl_UiRedraw.StopAsked(); })) {
            break;
        }
        obj_Lock.unlock();
        UiRedrawTick();
    }
}

void StartUiRedraw() {
    std::lock_guard<std::mutex> obj_Lock(obj_TaskMutex);
    if (obj_Task.joinable()) {
        return;
    }
    bl_UiRedraw.i_State.fetch_and(~RedrawRequest::i_Stop);
    // Joined by StopUiRedraw. Without it a change made on the loop is still shown at the
    // loop's next repaint, which follows every event.
    obj_Task = StartThread("UiRedraw", UiRedraw);
}

void StopUiRedraw() {
    {
        // Under the task's mutex, so that its timed wait cannot miss the stop.
        std::lock_guard<std::mutex> obj_Lock(obj_TaskMutex);
        if (!obj_Task.joinable()) {
            return;
        }
        bl_UiRedraw.i_State.fetch_or(RedrawRequest::i_Stop);
    }
    obj_TaskWake.notify_all();
    bl_UiRedraw.i_State.notify_all();
    obj_Task.join();
    bl_UiRedraw.i_State.fetch_and(~RedrawRequest::i_Stop);
}

void RepaintScreen() {
    ORV_LOOP_THREAD_ONLY();
    tui::App* p_App = tui::App::Current();
    if (bl_UI_OK && p_App != nullptr) {
        p_App->ForceRepaint();
    }
}
