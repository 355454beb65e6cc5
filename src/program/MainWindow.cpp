#include "program/MainWindow.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "control/ServerControl.h"
#include "rpc/Lrpc.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "setup/OrvantaSetup.h"
#include "tui/App.h"
#include "tui/Background.h"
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

namespace {

// What the Start button reads before the start request.
struct StartRead {
    std::optional<std::string> str_Conf;  // conf/app.conf's text, when it is one to keep
    bool bl_Running = false;
};

// A catalogue text with its "%s" marks taken by sli_Parts in turn: what a part holds is never
// taken for a mark.
std::string Filled(const std::string& str_Text, const std::vector<std::string>& sli_Parts) {
    std::string str_Out;
    std::size_t i_From = 0;
    for (const std::string& str_Part : sli_Parts) {
        std::size_t i_At = str_Text.find("%s", i_From);
        if (i_At == std::string::npos) {
            break;
        }
        str_Out += str_Text.substr(i_From, i_At - i_From) + str_Part;
        i_From = i_At + 2;
    }
    return str_Out + str_Text.substr(i_From);
}

// The offer's list shows this many keys, then how many more.
constexpr std::size_t i_OfferedShown = 8;

std::string Shown(const std::string& str_Key, const std::string& str_Value) {
    std::string str_Shown = ShownValue(str_Key, str_Value);
    return str_Shown == str_Value ? str_Shown : GetWord(str_Shown);  // "(hidden)"
}

std::string OfferText(const RestoreRead& obj_Read) {
    char a_Time[32] = "?";
    std::tm obj_Tm{};
    if (::localtime_r(&obj_Read.t_Kept, &obj_Tm) != nullptr) {
        std::strftime(a_Time, sizeof a_Time, "%Y-%m-%d %H:%M", &obj_Tm);
    }
    std::string str_List;
    for (std::size_t i = 0; i < obj_Read.sli_Keys.size() && i < i_OfferedShown; ++i) {
        const RestoreKey& obj_Key = obj_Read.sli_Keys[i];
        str_List += (i == 0 ? "" : ", ") + obj_Key.str_Key + " " +
                    Shown(obj_Key.str_Key, obj_Key.str_Now) + " " +
                    Filled(GetWord("(was %s)"), {Shown(obj_Key.str_Key, obj_Key.str_Good)});
    }
    if (obj_Read.sli_Keys.size() > i_OfferedShown) {
        str_List += ", " + Filled(GetWord("and %s more"),
                                  {std::to_string(obj_Read.sli_Keys.size() - i_OfferedShown)});
    }
    return Filled(GetWord("Orvanta did not start. These settings differ from those it last ran "
                          "with (%s): %s. Restore them?"),
                  {a_Time, str_List});
}

// The warning when offered keys changed in conf/app.conf while the question was open.
std::string ChangedSinceOfferText(const std::vector<RestoreConflict>& sli_Changed) {
    std::string str_List;
    for (const RestoreConflict& obj_Changed : sli_Changed) {
        str_List += (str_List.empty() ? "" : ", ") + obj_Changed.str_Key + " " +
                    Filled(GetWord("(now %s, then %s)"),
                           {Shown(obj_Changed.str_Key, obj_Changed.str_Now),
                            Shown(obj_Changed.str_Key, obj_Changed.str_Then)});
    }
    return Filled(GetWord("conf/app.conf was changed by another program since the restore was "
                          "offered: %s. Nothing was restored."),
                  {str_List});
}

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
    tui::App* p_App = tui::App::Current();
    if (p_App == nullptr) {
        return;
    }
    p_App->RunInBackground([str_Text = std::move(str_Text)]() -> std::function<void()> {
        bool bl_Kept = false;
        std::string str_Error;
        if (!KeepGoodText(str_Text, bl_Kept, str_Error)) {
            return [str_Error] {
                PutWarningLog(Filled(GetWord("The settings Orvanta runs with were not kept: %s"),
                                     {str_Error}));
            };
        }
        if (!bl_Kept) {
            return [] {};
        }
        return [] { PutLog(GetWord("Settings kept as those Orvanta last ran with.")); };
    });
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
    p_App->RunInBackground([this, obj_StopBox]() -> std::function<void()> {
        RestoreRead obj_Read = ReadRestore();
        if (!obj_Read.str_Problem.empty() || obj_Read.sli_Keys.empty()) {
            return [] {};  // nothing to go back to
        }
        return [this, obj_StopBox, obj_Read = std::move(obj_Read)] {
            if (tui::Window* p_StopBox = obj_StopBox.IfOpen()) {
                p_StopBox->AddCloseHandler([this, obj_Read](tui::Window&) { Offer(obj_Read); });
            } else {
                Offer(obj_Read);
            }
        };
    });
}

void OrvantaMan::Offer(const RestoreRead& obj_Read) {
    ORV_LOOP_THREAD_ONLY();
    tui::ConfirmDialog* p_Box = ConfirmMsgBox(OfferText(obj_Read), 2);
    if (p_Box == nullptr) {
        return;
    }
    p_Box->AddCloseHandler([this, sli_Keys = obj_Read.sli_Keys](tui::Window& obj_Box) {
        if (obj_Box.Result() == 1) {
            Restore(sli_Keys);
        }
    });
}

void OrvantaMan::Restore(std::vector<RestoreKey> sli_Keys) {
    ORV_LOOP_THREAD_ONLY();
    using Outcome = RestoreResult::Outcome;
    tui::RunWithNote<RestoreResult>(
        GetWord("Restoring the settings, please wait..."),
        [sli_Keys = std::move(sli_Keys)] {
            return RestoreGoodSettings(&sli_Keys, "restore again");
        },
        [](RestoreResult obj_Result) {
            switch (obj_Result.e_Outcome) {
                case Outcome::Restored:
                    for (const SettingChange& obj_Change : obj_Result.sli_Changes) {
                        PutLog(ChangeLine(obj_Change));
                    }
                    WriteLog("USER", RestoreAuditText(obj_Result.sli_Changes), "Success",
                             [str_Written = obj_Result.str_Written] {
                                 LoadSettingsText(str_Written);
                                 MsgBox(
                                     "Settings restored. Press Start to start Orvanta with "
                                     "them.");
                             });
                    return;
                case Outcome::Nothing:
                    MsgBox("conf/app.conf holds the settings Orvanta last ran with already.");
                    return;
                case Outcome::Refused: {
                    std::string str_Why;
                    for (const std::string& str_Problem : obj_Result.sli_Problems) {
                        str_Why += (str_Why.empty() ? "" : " ") + str_Problem;
                    }
                    WarningMsgBox(obj_Result.sli_Changed.empty()
                                      ? str_Why
                                      : ChangedSinceOfferText(obj_Result.sli_Changed));
                    return;
                }
                case Outcome::Failed:
                    WriteLog("USER", RestoreAuditText(obj_Result.sli_Changes), "Fail",
                             [str_Error = obj_Result.str_Error] { ErrorMsgBox(str_Error); });
                    return;
            }
        },
        std::chrono::milliseconds(300));
}
