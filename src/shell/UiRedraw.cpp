#include "shell/UiRedraw.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tui/App.h"

std::atomic<bool> bl_UiRedraw{false};

namespace {

std::mutex obj_TaskMutex;
std::condition_variable obj_TaskWake;
bool bl_StopTask = false;
std::thread obj_Task;

}  // namespace

bool UiRedrawTick() {
    if (!bl_UiRedraw.exchange(false)) {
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
    auto t_Next = Clock::now() + kPeriod;
    std::unique_lock<std::mutex> obj_Lock(obj_TaskMutex);
    while (!bl_StopTask) {
        if (obj_TaskWake.wait_until(obj_Lock, t_Next, [] { return bl_StopTask; })) {
            break;
        }
        UiRedrawTick();
        // A fixed period, not a sleep after the work, so the ticks do not drift; after a
        // long stall the next tick is one period from now rather than a burst.
        t_Next += kPeriod;
        if (t_Next < Clock::now()) {
            t_Next = Clock::now() + kPeriod;
        }
    }
}

void StartUiRedraw() {
    std::lock_guard<std::mutex> obj_Lock(obj_TaskMutex);
    if (obj_Task.joinable()) {
        return;
    }
    bl_StopTask = false;
    obj_Task = std::thread(UiRedraw);
}

void StopUiRedraw() {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_TaskMutex);
        if (!obj_Task.joinable()) {
            return;
        }
        bl_StopTask = true;
    }
    obj_TaskWake.notify_all();
    obj_Task.join();
}
