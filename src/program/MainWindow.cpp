#include "program/MainWindow.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "base/Thread.h"
#include "control/ServerControl.h"
#include "program/InstancesWindow.h"
#include "rpc/Lrpc.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "setup/ConfigRestore.h"
#include "setup/OrvantaSetup.h"
#include "setup/RestoreOffer.h"
#include "tui/App.h"
#include "tui/Background.h"
#include "tui/Form.h"

OrvantaMan* p_OrvantaMan = nullptr;

namespace {

// The main window's own key: "i" opens the Instances window. The four buttons stay as they are.
class MainView final : public tui::Window {
  public:
    MainView(std::int64_t i_LrpcPort, const std::string& str_Title)
        : tui::Window(0, 0, 50, 10, str_Title), i_LrpcPort(i_LrpcPort) {}

  protected:
    bool OnWindowKey(const tui::Event& obj_Event) override {
        if (obj_Event.key == tui::Key::Char && (obj_Event.ch == U'i' || obj_Event.ch == U'I')) {
            OpenInstancesWindow(i_LrpcPort);
            return true;
        }
        return false;
    }
    void AddWindowKeyHints(std::vector<tui::KeyHint>& sli_Hints) const override {
        sli_Hints.push_back({"i", "instances"});
    }

  private:
    const std::int64_t i_LrpcPort;
};

}  // namespace

OrvantaMan::~OrvantaMan() {
    DropLogPane(p_LogBox);
    if (obj_ExitTask.joinable()) {
        obj_ExitTask.join();
    }
}

void OrvantaMan::CreateView() {
    auto p_Window = std::make_unique<MainView>(i_LrpcPort, Title("Orvanta Management", ""));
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
    // A console left open for weeks beside a server that reports an error every few seconds
    // must not grow without end: the oldest lines go, as a terminal's history does.
    p_LogBox->SetMaxLines(i_LogPaneLines);

    // The new state follows the audit entry of the request.
    p_BtnStart->SetOnPress([this] { PressStart(); });
    p_BtnStop->SetOnPress([this] {
        StopOrvanta([this](bool bl_Started) {
            if (bl_Started) {
                StopUI();
            }
        });
    });
    p_BtnSetup->SetOnPress([this] { OpenOrvantaSetup(bl_NetFlowFunction); });
    p_BtnExit->SetOnPress([this] {
        // Exit asks nothing and never stops the server: a background task posts the quit
        // request, and the loop returns once it takes it. An earlier task has long ended
        // (posting never waits), so joining it costs nothing.
        tui::App* p_App = tui::App::Current();
        if (obj_ExitTask.joinable()) {
            obj_ExitTask.join();
        }
        // Joined by the next Exit, by the text UI's end, or with the window.
        obj_ExitTask = StartThread("ExitRequest", [p_App] {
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

namespace {

// What the Start button reads before the start request.
struct StartRead {
    std::optional<std::string> str_Conf;  // conf/app.conf's text, when it is one to keep
    bool bl_Running = false;
};

}  // namespace

void OrvantaMan::PressStart() {
    ORV_LOOP_THREAD_ONLY();
    const Clock::time_point obj_Pressed = Clock::now();
    const std::int64_t i_Port = i_LrpcPort;
    // The text goes before the request, so that it is the one the server starts with; a server
    // that runs already runs with settings read before, and keeps nothing.
    tui::RunWithNote<StartRead>(
        GetWord("Starting Orvanta, please wait..."),
        [i_Port] {
            StartRead obj_Read;
            obj_Read.bl_Running = IsOrvantaStart(i_Port);
            if (!obj_Read.bl_Running) {
                obj_Read.str_Conf = ReadConfToKeep();
            }
            return obj_Read;
        },
        [this, obj_Pressed](StartRead obj_Read) {
            StartOrvanta([this, obj_Pressed, obj_Read = std::move(obj_Read)](bool bl_Started) {
                if (!bl_Started) {
                    return;
                }
                obj_Snapshot.reset();
                if (obj_Read.str_Conf) {
                    obj_Snapshot = StartSnapshot{obj_Pressed, *obj_Read.str_Conf};
                }
                // Noted before the started state, so that the health monitor, which gives a
                // starting server time to answer, never sees that state without its Start.
                i_LastStart = obj_Pressed.time_since_epoch().count();
                StartUI();
            });
        },
        std::chrono::milliseconds(300));
}

void OrvantaMan::StartAnswered(Clock::time_point obj_Start) {
    ORV_LOOP_THREAD_ONLY();
    if (!obj_Snapshot || obj_Snapshot->obj_Start != obj_Start) {
        return;  // a Start that found the server running, or an older one
    }
    std::string str_Text = std::move(obj_Snapshot->str_Text);
    obj_Snapshot.reset();
    KeepStartedSettings(std::move(str_Text));
}

void OrvantaMan::StopShown() {
    ORV_LOOP_THREAD_ONLY();
    tui::App* p_App = tui::App::Current();
    if (!LastStart() || p_App == nullptr) {
        return;  // the server was started elsewhere: what it ran with is not known here
    }
    // The stop box, just opened on top: the question comes once the operator has read it.
    const std::vector<tui::Window*> sli_Windows = p_App->Windows();
    tui::WindowRef obj_StopBox;
    if (!sli_Windows.empty() && dynamic_cast<tui::ConfirmDialog*>(sli_Windows.back()) != nullptr) {
        obj_StopBox = sli_Windows.back()->Ref();
    }
    OfferLastGoodSettings(obj_StopBox, bl_NetFlowFunction);
}
