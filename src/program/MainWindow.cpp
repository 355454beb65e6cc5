#include "program/MainWindow.h"

#include <thread>

#include "control/ServerControl.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/UiRedraw.h"
#include "setup/OrvantaSetup.h"
#include "tui/App.h"
#include "tui/Form.h"
#include "tui/Thread.h"

OrvantaMan* p_OrvantaMan = nullptr;

OrvantaMan::~OrvantaMan() {
    DropLogPane(p_LogBox);
    if (obj_ExitTask.joinable()) {
        obj_ExitTask.join();
    }
}

void OrvantaMan::CreateView() {
    auto p_Window = std::make_unique<tui::Window>(0, 0, 50, 10, Title("Orvanta Management", ""));
    p_Window->SetPack(tui::Pack::Horizontal);
    // The console's own window: Esc must not close it, only Exit ends the console.
    p_Window->SetCloseOnEsc(false);

    tui::Frame* p_Buttons = tui::AddBox(p_Window.get(), tui::Pack::Vertical,
                                        {.i_Width = 8, .i_Height = 5, .i_PadX = 1, .i_PadY = 1});
    p_BtnStart = tui::AddButton(p_Buttons, GetWord("Start"), 18, 3);
    p_BtnStop = tui::AddButton(p_Buttons, GetWord("Stop"), 18, 3);
    p_BtnSetup = tui::AddButton(p_Buttons, GetWord("Setup"), 18, 3);
    p_BtnExit = tui::AddButton(p_Buttons, GetWord("Exit"), 18, 3);

    p_LogBox = p_Window->Add<tui::ListBox>(58, 5);
    p_LogBox->SetFixed(true);

    // The new state follows the audit entry of the request.
    p_BtnStart->SetOnPress([this] {
        Clock::time_point obj_Pressed = Clock::now();
        StartOrvanta([this, obj_Pressed](bool bl_Started) {
            if (bl_Started) {
                // Noted before the started state, so that the health monitor, which gives a
                // starting server time to answer, never sees that state without its Start.
                i_LastStart = obj_Pressed.time_since_epoch().count();
                StartUI();
            }
        });
    });
    p_BtnStop->SetOnPress([this] {
        StopOrvanta([this](bool bl_Started) {
            if (bl_Started) {
                StopUI();
            }
        });
    });
    p_BtnSetup->SetOnPress([] { OpenOrvantaSetup(); });
    p_BtnExit->SetOnPress([this] {
        // Exit asks nothing and never stops the server: a background task posts the quit
        // request, and the loop returns once it takes it. An earlier task has long ended
        // (posting never waits), so joining it costs nothing.
        tui::App* p_App = tui::App::Current();
        if (obj_ExitTask.joinable()) {
            obj_ExitTask.join();
        }
        // Joined by the next Exit, by the text UI's end, or with the window.
        obj_ExitTask = tui::StartThread("ExitRequest", [p_App] {
            if (p_App != nullptr) {
                p_App->PostQuit();
            }
        });
        if (!obj_ExitTask.joinable() && p_App != nullptr) {
            p_App->PostQuit();  // no thread to be had: the request never waits anyway
        }
    });

    SetLogPane(p_LogBox);

    // Layer 0 sits beneath the boxes, so a box raised before the window stays on top.
    p_View = tui::OpenWindow(std::move(p_Window));
    if (p_View == nullptr) {
        // No screen to open it on: the controls went with the window.
        SetLogPane(nullptr);
        p_LogBox = nullptr;
        p_BtnStart = p_BtnStop = p_BtnSetup = p_BtnExit = nullptr;
    }
    bl_UiRedraw = true;
}

void OrvantaMan::StartUI() {
    ORV_LOOP_THREAD_ONLY();
    if (p_View != nullptr) {
        p_BtnStart->Disable();
        p_BtnStop->Enable();
        p_BtnSetup->Disable();
        p_BtnExit->Enable();
        p_View->SetFocus(p_BtnStop);
    }
    bl_IsStart = true;
    bl_UiRedraw = true;
}

void OrvantaMan::StopUI() {
    ORV_LOOP_THREAD_ONLY();
    if (p_View != nullptr) {
        p_BtnStart->Enable();
        p_BtnStop->Disable();
        p_BtnSetup->Enable();
        p_BtnExit->Enable();
        p_View->SetFocus(p_BtnStart);
    }
    bl_IsStart = false;
    bl_UiRedraw = true;
}

std::optional<MonitoredWindow::Clock::time_point> OrvantaMan::LastStart() const {
    Clock::rep i_Ticks = i_LastStart;
    if (i_Ticks == i_NoStart) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(i_Ticks));
}
