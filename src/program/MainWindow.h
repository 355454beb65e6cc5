#pragma once
// The main window: Start, Stop, Setup and Exit, and the log pane.

#include <atomic>
#include <string>
#include <thread>

#include "tui/Widgets.h"
#include "tui/Window.h"

class OrvantaMan {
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

    OrvantaMan() = default;
    OrvantaMan(const OrvantaMan&) = delete;
    OrvantaMan& operator=(const OrvantaMan&) = delete;
    ~OrvantaMan();

    // Builds the window beneath any box that is already open, and moves the log lines written
    // before it existed into the pane.
    void CreateView();
    // Started state: Start and Setup disabled, Stop and Exit enabled, focus on Stop.
    void StartUI();
    // Stopped state: Stop disabled, Start, Setup and Exit enabled, focus on Start.
    void StopUI();
};

// The one main window; null before the text UI builds it and in the command-line modes.
extern OrvantaMan* p_OrvantaMan;

// Adds a line to the log pane under the toolkit lock and asks for a repaint. Before the pane
// exists the line is kept and added when it is built.
void AppendLogLine(const std::string& str_Line);
