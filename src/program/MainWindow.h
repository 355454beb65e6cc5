#pragma once
// The main window: Start, Stop, Setup and Exit, and the log pane.

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/HealthMonitor.h"
#include "tui/Widgets.h"
#include "tui/Window.h"

// The lines the log pane keeps; the oldest are dropped beyond them.
inline constexpr int i_LogPaneLines = 10000;

class OrvantaMan final : public MonitoredWindow {
  public:
    tui::ListBox* p_LogBox = nullptr;
    tui::Button* p_BtnStart = nullptr;
    tui::Button* p_BtnStop = nullptr;
    tui::Button* p_BtnSetup = nullptr;
    tui::Button* p_BtnExit = nullptr;
    tui::Window* p_View = nullptr;
    // The window shows the server as started. Set only by StartUI and StopUI; the health
    // monitor reads it from its own task.
    std::atomic<bool> bl_IsStart{false};
    // The task that Exit starts to post the quit request.
    std::thread obj_ExitTask;

    // The text UI's start-up facts: the control port of every running check of the text UI, and
    // whether the NetFlow marker file is there (the setup's NetFlow page).
    OrvantaMan(std::int64_t i_LrpcPort, bool bl_NetFlowFunction)
        : i_LrpcPort(i_LrpcPort), bl_NetFlowFunction(bl_NetFlowFunction) {}
    OrvantaMan() = default;
    std::int64_t i_LrpcPort = 0;
    bool bl_NetFlowFunction = false;
    OrvantaMan(const OrvantaMan&) = delete;
    OrvantaMan& operator=(const OrvantaMan&) = delete;
    ~OrvantaMan();

    // Builds the window beneath any box that is already open, and registers its log pane,
    // which takes the log lines written before it existed.
    void CreateView();
    // Loop thread: started state: Start and Setup disabled, Stop and Exit enabled, focus on Stop.
    void StartUI();
    // Loop thread: stopped state: Stop disabled, Start, Setup and Exit enabled, focus on Start.
    void StopUI() override;

    bool ShowsStarted() const override { return bl_IsStart; }
    std::optional<Clock::time_point> LastStart() const override;
    // Loop thread: keeps the settings of that Start as conf/app.conf.good (in the background).
    void StartAnswered(Clock::time_point obj_Start) override;
    // Loop thread: after a Start from this window, offers the settings Orvanta last ran with
    // when conf/app.conf's differ (read in the background), once the stop box is closed.
    void StopShown() override;

  private:
    // The Start button: conf/app.conf's text and whether the server runs, read off the loop,
    // then the start request.
    void PressStart();

    // conf/app.conf's text at the last Start that found the server not running, until the
    // server answers after it. Loop thread only.
    struct StartSnapshot {
        Clock::time_point obj_Start;
        std::string str_Text;
    };
    std::optional<StartSnapshot> obj_Snapshot;

    // When Start last passed a start request on, as steady-clock ticks; i_NoStart before.
    static constexpr Clock::rep i_NoStart = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> i_LastStart{i_NoStart};
};

// The one main window; null before the text UI builds it and in the command-line modes.
extern OrvantaMan* p_OrvantaMan;
