#include "setup/SetupCommit.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigEdit.h"
#include "config/ConfigFile.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "control/ServerControl.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "setup/ConfigRestore.h"
#include "setup/EditChecks.h"
#include "setup/EditRecord.h"
#include "tui/App.h"
#include "tui/Background.h"

namespace {

std::string Translated(const Wording& obj_Wording) {
    return obj_Wording.Text(&GetWord);
}

Wording ConflictText(const std::vector<SettingConflict>& sli_Conflicts) {
    std::vector<Wording> sli_Items;
    for (const SettingConflict& obj_Conflict : sli_Conflicts) {
        sli_Items.push_back(Say(
            "%s (there: %s, here: %s)",
            {Value(obj_Conflict.str_Key), ShownWording(obj_Conflict.str_Key, obj_Conflict.str_File),
             ShownWording(obj_Conflict.str_Key, obj_Conflict.str_Console)}));
    }
    return Say(
        "conf/app.conf was changed by another program since it was read, and these settings were "
        "changed both there and here: %s. Nothing was written. Press OK again to write the values "
        "set here.",
        {Listed(std::move(sli_Items), "; ")});
}

// What the console holds, handed to the edit in the background, and what the edit made of it.
struct CommitState {
    SettingsMap map_Base;                // map_SettingsBase, rebased on each text read
    SettingsMap map_Values;              // map_Settings, with what the file alone changed taken in
    std::vector<std::string> sli_Taken;  // the keys taken from the file, in writer order
};

// The merge of one round: what the file alone changed is taken into the values; the file's
// values become the base either way, so that after a refusal the next OK writes the
// operator's values; then the values that differ from the file's are the ones to write.
void Merge(EditWanted& obj_Wanted, CommitState& obj_State) {
    const FileMerge obj_Merge =
        CompareWithFile(obj_State.map_Base, obj_Wanted.map_File, obj_State.map_Values);
    obj_State.map_Base = RebasedOn(obj_State.map_Base, obj_Wanted.map_File);
    for (const std::string& str_Key : obj_Merge.sli_FromFile) {
        TakeFileValue(str_Key, obj_Wanted.map_File, obj_State.map_Values);
        if (std::find(obj_State.sli_Taken.begin(), obj_State.sli_Taken.end(), str_Key) ==
            obj_State.sli_Taken.end()) {
            obj_State.sli_Taken.push_back(str_Key);
        }
    }
    if (!obj_Merge.sli_Conflicts.empty()) {
        obj_Wanted.sli_Lines.push_back(FileLine(ConflictText(obj_Merge.sli_Conflicts)));
        return;
    }
    obj_Wanted.map_Wanted =
        SettingsToWrite(obj_State.map_Base, obj_Wanted.map_File, obj_State.map_Values);
    // The checks see what the console holds where the file has nothing to say: the database
    // address's parts as the MariaDB page stored them, and a setting whose line went (it is not
    // taken for emptied there).
    auto fn_Show = [&](const std::string& str_Key) {
        if (auto it = obj_State.map_Values.find(str_Key); it != obj_State.map_Values.end()) {
            obj_Wanted.map_Shown.insert(*it);
        }
    };
    for (std::string_view str_Part : a_DbAddressParts) {
        fn_Show(std::string(str_Part));
    }
    for (const std::string& str_Key : WrittenKeys()) {
        if (obj_Wanted.map_File.count(str_Key) == 0) {
            fn_Show(str_Key);
        }
    }
}

struct CommitDone {
    EditResult obj_Edit;
    CommitState obj_State;
};

// The box of a refused OK: the problems one after the other; a check's in the setup's own words.
std::string RefusalText(const std::vector<EditLine>& sli_Lines) {
    std::string str_Text;
    for (const EditLine& obj_Line : sli_Lines) {
        if (!obj_Line.bl_Problem) {
            continue;
        }
        str_Text += str_Text.empty() ? "" : " ";
        str_Text += obj_Line.e_Step == EditStep::Checks ? Translated(obj_Line.obj_Why)
                                                        : obj_Line.Text(&GetWord);
    }
    return str_Text;
}

// What fn_Ask answers on the loop, asked from the background: false when the loop does not
// answer within the bound (it is gone, or stuck), so that nothing waits on it for good.
bool AskTheLoop(std::function<bool()> fn_Ask) {
    auto p_Answer = std::make_shared<std::promise<bool>>();
    std::future<bool> obj_Answer = p_Answer->get_future();
    tui::RunOnLoop([p_Answer, fn_Ask = std::move(fn_Ask)] { p_Answer->set_value(fn_Ask()); });
    return obj_Answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
           obj_Answer.get();
}

// One press of OK; it lives as long as its steps that wait for the background.
class CommitRun : public std::enable_shared_from_this<CommitRun> {
  public:
    CommitRun(tui::WindowRef obj_Owner, bool bl_NetFlowFunction, std::function<void(bool)> fn_Done)
        : obj_Owner(std::move(obj_Owner)),
          bl_NetFlowFunction(bl_NetFlowFunction),
          fn_Done(std::move(fn_Done)) {}

    // 1. Ask the server to stop, on every press, before any check; whether the request went
    // out does not matter here. The edit follows its audit entry.
    void Start() {
        StopOrvanta([p_Self = shared_from_this()](bool) { p_Self->Edit(); });
    }

  private:
    // The one edit of conf/app.conf, in the background on copies of the console's values;
    // only the loop touches map_Settings.
    void Edit() {
        CommitState obj_State{map_SettingsBase, map_Settings, {}};
        tui::RunWithNote<CommitDone>(
            GetWord("Testing, please wait..."),
            [obj_State = std::move(obj_State), obj_Owner = obj_Owner,
             bl_NetFlow = bl_NetFlowFunction]() mutable {
                CommitDone obj_Done;
                EditRequest obj_Request;
                obj_Request.e_Policy = EditPolicy::Commit;
                obj_Request.bl_NetFlowFunction = bl_NetFlow;
                obj_Request.bl_Write = true;
                obj_Request.obj_Retry = Say("press OK again");
                obj_Request.fn_Checks = &RunEditChecks;
                obj_Request.fn_Wanted = [&obj_State](EditWanted& obj_Wanted) {
                    Merge(obj_Wanted, obj_State);
                };
                // A commit whose window went meanwhile writes nothing; the loop alone knows.
                obj_Request.fn_MayWrite = [obj_Owner] {
                    return AskTheLoop([obj_Owner] {
                        return obj_Owner.IsEmpty() || obj_Owner.IfOpen() != nullptr;
                    });
                };
                obj_Done.obj_Edit = RunConfigEdit(obj_Request);
                obj_Done.obj_State = std::move(obj_State);
                return obj_Done;
            },
            [p_Self = shared_from_this()](CommitDone obj_Done) { p_Self->Done(obj_Done); });
    }

    // What came of the edit, on the loop: the values taken from the file, the notes, then the
    // box or the record.
    void Done(const CommitDone& obj_Done) {
        using Outcome = EditResult::Outcome;
        const EditResult& obj_Edit = obj_Done.obj_Edit;
        map_SettingsBase = obj_Done.obj_State.map_Base;
        for (const std::string& str_Key : obj_Done.obj_State.sli_Taken) {
            TakeFileValue(str_Key, obj_Edit.map_File, map_Settings);
            // Short enough for the log pane's width.
            PutLog(Translated(
                Say("%s: kept %s from conf/app.conf",
                    {Value(str_Key), ShownWording(str_Key, ValueIn(obj_Edit.map_File, str_Key))})));
        }
        for (const EditLine& obj_Line : obj_Edit.sli_Lines) {
            if (!obj_Line.bl_Problem) {
                // A value the OK leaves as it is, that no page would store.
                PutWarningLog(
                    Translated(Say("%s It is left as it is.", {Value(obj_Line.Text(&GetWord))})));
            }
        }
        switch (obj_Edit.e_Outcome) {
            case Outcome::NotRead:
                ErrorMsgBox(obj_Edit.str_Error);
                return fn_Done(false);
            case Outcome::Refused:
                WarningMsgBox(RefusalText(obj_Edit.sli_Lines));
                return fn_Done(false);
            case Outcome::Nothing:
            case Outcome::WouldWrite:
                return fn_Done(true);  // the file holds every value already: nothing to record
            case Outcome::Dropped:
                return fn_Done(false);
            case Outcome::KeptChanging:
                ErrorMsgBox(
                    Translated(Say("%s: another program keeps changing it; nothing was "
                                   "written.",
                                   {Value(ConfigFilePath())})));
                return fn_Done(false);
            case Outcome::Written:
            case Outcome::WriteFailed:
                break;
        }
        const bool bl_Written = obj_Edit.e_Outcome == Outcome::Written;
        if (bl_Written) {
            map_SettingsBase = RebasedOn(map_SettingsBase, WrittenValues(obj_Edit.str_Written));
        }
        RecordEdit(
            obj_Edit.sli_Changes, "System setup: ", bl_Written,
            [](const EditLine& obj_Line) { PutLog(obj_Line.Text(&GetWord)); },
            [p_Self = shared_from_this(), bl_Written, str_Error = obj_Edit.str_Error] {
                if (!bl_Written) {
                    ErrorMsgBox(str_Error);
                }
                p_Self->fn_Done(bl_Written);
            });
    }

    tui::WindowRef obj_Owner;
    bool bl_NetFlowFunction;
    std::function<void(bool)> fn_Done;
};

}  // namespace

void CommitSettings(tui::WindowRef obj_Owner, bool bl_NetFlowFunction,
                    std::function<void(bool bl_Written)> fn_Done) {
    std::make_shared<CommitRun>(std::move(obj_Owner), bl_NetFlowFunction, std::move(fn_Done))
        ->Start();
}
