/*
 * Keeps the settings that the server started with, and offers to bring them back when a later
 * start fails. KeepStartedSettings stores the text in a background job. OfferLastGoodSettings
 * reads the differences in another, then Offer asks and, on Yes, Restore writes the offered keys
 * and reports the outcome. The jobs do the file work and return a function that holds the logging
 * and the dialogs. Data needed after a dialog or job ends is copied into the handlers, because the
 * callers have returned by then.
 */
#include "setup/RestoreOffer.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "config/Wording.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "setup/ConfigRestore.h"
#include "setup/EditRecord.h"
#include "tui/App.h"
#include "tui/Background.h"
#include "tui/Dialogs.h"

namespace {

// The offer's list shows this many keys, then how many more.
constexpr std::size_t i_OfferedShown = 8;

// The present and the kept value both pass through here, so they read alike in the offer.
std::string Shown(const std::string& str_Key, const std::string& str_Value) {
    return ShownWording(str_Key, str_Value).Text(&GetWord);
}

// Each entry reads as key, present value, then the kept value in "(was ...)". With 10 differing
// keys, 8 are listed and "and 2 more" follows.
std::string OfferText(const RestoreRead& obj_Read) {
    char a_Time[32] = "?";
    std::tm obj_Tm{};
    // If the time cannot be converted, the text keeps its "?".
    if (::localtime_r(&obj_Read.t_Kept, &obj_Tm) != nullptr) {
        std::strftime(a_Time, sizeof a_Time, "%Y-%m-%d %H:%M", &obj_Tm);
    }
    std::string str_List;
    const std::vector<RestoreKey>& sli_Keys = obj_Read.obj_Plan.sli_Back;
    for (std::size_t i = 0; i < sli_Keys.size() && i < i_OfferedShown; ++i) {
        const RestoreKey& obj_Key = sli_Keys[i];
        str_List += (i == 0 ? "" : ", ") + obj_Key.str_Key + " " +
                    Shown(obj_Key.str_Key, obj_Key.str_Now) + " " +
                    Filled(GetWord("(was %s)"), {Shown(obj_Key.str_Key, obj_Key.str_Good)});
    }
    if (sli_Keys.size() > i_OfferedShown) {
        str_List += ", " + Filled(GetWord("and %s more"),
                                  {std::to_string(sli_Keys.size() - i_OfferedShown)});
    }
    return Filled(GetWord("Orvanta did not start. These settings differ from those it last ran "
                          "with (%s): %s. Restore them?"),
                  {a_Time, str_List});
}

// The Yes of the offer: those keys back to .good's values.
void Restore(std::vector<RestoreKey> sli_Keys, bool bl_NetFlowFunction) {
    ORV_LOOP_THREAD_ONLY();
    using Outcome = EditResult::Outcome;
    tui::RunWithNote<RestoreResult>(
        GetWord("Restoring the settings, please wait..."),
        [sli_Keys = std::move(sli_Keys), bl_NetFlowFunction] {
            // The pointer is to the lambda's own list, which lives through the call.
            return RestoreGoodSettings(&sli_Keys, Say("restore again"), bl_NetFlowFunction);
        },
        [](RestoreResult obj_Result) {
            const EditResult& obj_Edit = obj_Result.obj_Edit;
            std::string str_Why;
            // Problem lines are joined with spaces for the warning box of Refused and Dropped. The
            // other lines go to the log at once, whatever the outcome.
            for (const EditLine& obj_Line : obj_Edit.sli_Lines) {
                if (obj_Line.bl_Problem) {
                    str_Why += (str_Why.empty() ? "" : " ") + obj_Line.Text(&GetWord);
                } else {
                    PutWarningLog(obj_Line.Text(&GetWord));
                }
            }
            switch (obj_Edit.e_Outcome) {
                case Outcome::Written:
                case Outcome::WriteFailed: {
                    const bool bl_Written = obj_Edit.e_Outcome == Outcome::Written;
                    // A failed write is recorded as well, with bl_Written false. The callback has
                    // its own copies of the two texts because obj_Result ends with this handler.
                    RecordEdit(
                        obj_Edit.sli_Changes, "System setup restored: ", bl_Written,
                        [](const EditLine& obj_Line) { PutLog(obj_Line.Text(&GetWord)); },
                        [bl_Written, str_Written = obj_Edit.str_Written,
                         str_Error = obj_Edit.str_Error] {
                            // Leaves before the load, so the settings in memory are not replaced
                            // by a text that did not reach the file.
                            if (!bl_Written) {
                                ErrorMsgBox(str_Error);
                                return;
                            }
                            // The load comes before the box, since the box tells the operator to
                            // press Start with these settings.
                            LoadSettingsText(str_Written);
                            MsgBox("Settings restored. Press Start to start Orvanta with them.");
                        });
                    return;
                }
                case Outcome::Nothing:
                case Outcome::WouldWrite:
                    MsgBox("conf/app.conf holds the settings Orvanta last ran with already.");
                    return;
                case Outcome::NotRead:
                    ErrorMsgBox(obj_Edit.str_Error);
                    return;
                case Outcome::KeptChanging:
                    ErrorMsgBox(Say("%s: another program keeps changing it; nothing was written.",
                                    {Value(ConfigFilePath())})
                                    .Text(&GetWord));
                    return;
                case Outcome::Refused:
                case Outcome::Dropped:
                    WarningMsgBox(str_Why);
                    return;
            }
        },
        std::chrono::milliseconds(300));
}

// The question whether to restore the keys read.
void Offer(const RestoreRead& obj_Read, bool bl_NetFlowFunction) {
    ORV_LOOP_THREAD_ONLY();
    tui::ConfirmDialog* p_Box = ConfirmMsgBox(OfferText(obj_Read), 2);
    // Without a dialog nobody can answer, so nothing is restored.
    if (p_Box == nullptr) {
        return;
    }
    // The keys are copied because obj_Read belongs to the caller and may be gone when the box
    // closes.
    p_Box->AddCloseHandler(
        [sli_Keys = obj_Read.obj_Plan.sli_Back, bl_NetFlowFunction](tui::Window& obj_Box) {
            // Only result 1, the Yes, restores; closing the box in another way leaves the settings
            // as they are.
            if (obj_Box.Result() == 1) {
                Restore(sli_Keys, bl_NetFlowFunction);
            }
        });
}

}  // namespace

// Does nothing without a running App. The text is moved into the job, so later changes to the
// settings cannot alter what is kept.
void KeepStartedSettings(std::string str_Text) {
    ORV_LOOP_THREAD_ONLY();
    tui::App* p_App = tui::App::Current();
    if (p_App == nullptr) {
        return;
    }
    p_App->RunInBackground([str_Text = std::move(str_Text)]() -> std::function<void()> {
        bool bl_Kept = false;
        std::string str_Error;
        // There are three outcomes: a failure is logged as a warning, a success that kept nothing
        // stays silent, and a text that was kept is logged.
        if (!KeepGoodText(str_Text, bl_Kept, str_Error)) {
            return [str_Error] {
                PutWarningLog(Filled(GetWord("The settings Orvanta runs with were not kept: %s"),
                                     {str_Error}));
            };
        }
        if (!bl_Kept) {
            // The job has to return something callable, so silence is a function that does
            // nothing.
            return [] {};
        }
        return [] { PutLog(GetWord("Settings kept as those Orvanta last ran with.")); };
    });
}

void OfferLastGoodSettings(tui::WindowRef obj_StopBox, bool bl_NetFlowFunction) {
    ORV_LOOP_THREAD_ONLY();
    tui::App* p_App = tui::App::Current();
    if (p_App == nullptr) {
        return;
    }
    // The job only carries obj_StopBox along. Whether that box is still open is asked in the
    // returned function, as the operator may close it during the read.
    p_App->RunInBackground([obj_StopBox, bl_NetFlowFunction]() -> std::function<void()> {
        RestoreRead obj_Read = ReadRestore();
        if (obj_Read.obj_Problem) {
            return [] {};  // nothing to go back to
        }
        return [obj_StopBox, bl_NetFlowFunction, obj_Read = std::move(obj_Read)] {
            // The values that the offer leaves out, and why, where the operator can read them.
            for (const EditLine& obj_Line : obj_Read.obj_Plan.sli_Not) {
                PutWarningLog(obj_Line.Text(&GetWord));
            }
            if (obj_Read.obj_Plan.sli_Back.empty()) {
                return;
            }
            // While the stop box is open the question waits for it to close, so the two do not
            // overlap; otherwise it is asked at once. The close handler holds its own copy of
            // obj_Read because this function ends first.
            if (tui::Window* p_StopBox = obj_StopBox.IfOpen()) {
                p_StopBox->AddCloseHandler([obj_Read, bl_NetFlowFunction](tui::Window&) {
                    Offer(obj_Read, bl_NetFlowFunction);
                });
            } else {
                Offer(obj_Read, bl_NetFlowFunction);
            }
        };
    });
}
