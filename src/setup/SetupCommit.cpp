#include "setup/SetupCommit.h"

#include "config/ConfigFile.h"
#include "config/SafeReplace.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "config/SettingsRegistry.h"
#include "config/Writer.h"
#include "control/ServerControl.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "setup/PortChecks.h"
#include "setup/ServiceChecks.h"
#include "tui/Background.h"

namespace {

// How often conf/app.conf may change under one commit before it gives up.
constexpr int i_MaxRounds = 5;

// conf/app.conf as it is now, read under its edit lock; false after the error box.
bool ReadConf(std::string& str_Text) {
    FileEditLock obj_Lock;
    std::string str_Error;
    if (!obj_Lock.Acquire(ConfigFilePath(), str_Error) ||
        !ReadLockedText(obj_Lock, str_Text, str_Error)) {
        ErrorMsgBox(str_Error);
        return false;
    }
    return true;
}

std::string ConflictText(const std::vector<SettingConflict>& sli_Conflicts) {
    std::string str_Msg =
        "conf/app.conf was changed by another program since it was read, and these settings "
        "were changed both there and here: ";
    for (size_t i = 0; i < sli_Conflicts.size(); ++i) {
        const SettingConflict& obj_Conflict = sli_Conflicts[i];
        str_Msg += i == 0 ? "" : "; ";
        str_Msg += obj_Conflict.str_Key +
                   " (there: " + ShownValue(obj_Conflict.str_Key, obj_Conflict.str_File) +
                   ", here: " + ShownValue(obj_Conflict.str_Key, obj_Conflict.str_Console) + ")";
    }
    return str_Msg + ". Nothing was written. Press OK again to write the values set here.";
}

enum class Merged {
    Same,     // the map is as it was
    Changed,  // the map took values from the file
    Refused,  // both changed a setting: the warning is shown
};

// The three-way comparison with str_Text, which the file holds now. What the file alone changed
// goes into the map; the file's values become the base either way, so that after a refusal
// the next OK writes the operator's values.
Merged MergeWithFile(std::string_view str_Text) {
    const SettingsMap map_File = WrittenValues(str_Text);
    const FileMerge obj_Merge = CompareWithFile(map_SettingsBase, map_File, map_Settings);
    map_SettingsBase = map_File;
    const SettingsMap map_Before = map_Settings;
    for (const std::string& str_Key : obj_Merge.sli_FromFile) {
        TakeFileValue(str_Key, map_File, map_Settings);
        // Short enough for the log pane's width.
        PutLog(str_Key + ": kept " + ShownValue(str_Key, ValueIn(map_File, str_Key)) +
               " from conf/app.conf");
    }
    if (!obj_Merge.sli_Conflicts.empty()) {
        WarningMsgBox(ConflictText(obj_Merge.sli_Conflicts));
        return Merged::Refused;
    }
    return map_Settings == map_Before ? Merged::Same : Merged::Changed;
}

// The slow checks on map_Check (the map with the any-address as "0.0.0.0"): the first
// failure's text with its suffix, or empty. Off the UI thread: it touches nothing but its copy.
std::string SlowChecks(const SettingsMap& map_Check) {
    std::string str_Failure;
    RunServiceChecks(map_Check, true, [&str_Failure](const ServiceCheckFailure& obj_Failure) {
        str_Failure = obj_Failure.str_Text;
        return false;
    });
    return str_Failure;
}

// What a write leaves to be recorded once its lock is let go (the audit program is waited
// for): the settings it changed, its result, and the error of a write that failed.
struct WriteRecord {
    std::vector<SettingChange> sli_Changes;
    const char* p_Result = "Success";
    std::string str_Error;
};

// The record of a write: after a success a log line per changed setting, then one audit entry
// naming them; a write that failed gives the entry alone, with "Fail", and then its error box.
// A write that changed no value (nothing at all, or only the form of a line) records nothing.
// fn_Then follows the record.
void Record(const WriteRecord& obj_Record, std::function<void()> fn_Then) {
    if (obj_Record.sli_Changes.empty()) {
        fn_Then();
        return;
    }
    if (std::string_view(obj_Record.p_Result) == "Success") {
        for (const SettingChange& obj_Change : obj_Record.sli_Changes) {
            PutLog(ChangeLine(obj_Change));
        }
    }
    WriteLog("USER", SetupAuditText(obj_Record.sli_Changes), obj_Record.p_Result,
             [str_Error = obj_Record.str_Error, fn_Then = std::move(fn_Then)] {
                 if (!str_Error.empty()) {
                     ErrorMsgBox(str_Error);
                 }
                 fn_Then();
             });
}

enum class Written {
    Done,
    Failed,   // shown
    Recheck,  // the file changed, and the map took values from it
};

// Writes the map into str_Expected, the text the file held when it was compared, only while the
// file still holds it, under the lock from that check to the replace. Where it no longer does,
// the text it holds now is compared and becomes str_Expected. What a write that was made (or
// failed) leaves to record goes into obj_Record; its error box follows the record.
Written WriteConf(std::string& str_Expected, int& i_Rounds, WriteRecord& obj_Record) {
    std::string str_Error;
    FileEditLock obj_Lock;
    if (!obj_Lock.Acquire(ConfigFilePath(), str_Error)) {
        ErrorMsgBox(str_Error);
        return Written::Failed;
    }
    for (;;) {
        const SettingsMap map_File = FileValues(map_Settings);
        // The last guard: a value that would tear its line or read back otherwise.
        if (!CanWriteSettings(map_File, str_Error)) {
            ErrorMsgBox(str_Error);
            return Written::Failed;
        }
        const std::string str_New = ApplySettingsText(str_Expected, map_File);
        const std::vector<SettingChange> sli_Changes = ChangedSettings(str_Expected, str_New);
        // The text it replaces is kept as conf/app.conf.prev first.
        switch (
            ReplaceIfStill(obj_Lock, str_Expected, str_New, str_Error, PreviousConfigFilePath())) {
            case CompareReplace::Replaced:
            case CompareReplace::Unchanged:
                map_SettingsBase = WrittenValues(str_New);
                obj_Record = {sli_Changes, "Success", ""};
                return Written::Done;
            case CompareReplace::Failed:
                obj_Record = {sli_Changes, "Fail", str_Error};
                if (sli_Changes.empty()) {
                    ErrorMsgBox(str_Error);  // nothing to record first
                }
                return Written::Failed;
            case CompareReplace::FileChanged:
                break;
        }
        if (++i_Rounds > i_MaxRounds) {
            ErrorMsgBox(ConfigFilePath() +
                        ": another program keeps changing it; nothing was written.");
            return Written::Failed;
        }
        if (!ReadLockedText(obj_Lock, str_Expected, str_Error)) {
            ErrorMsgBox(str_Error);
            return Written::Failed;
        }
        switch (MergeWithFile(str_Expected)) {
            case Merged::Refused:
                return Written::Failed;
            case Merged::Changed:
                return Written::Recheck;
            case Merged::Same:
                break;  // the same values into the new text
        }
    }
}

// One press of OK, from the comparison with the file to the write; it lives as long as its
// steps that wait for the background.
class CommitRun : public std::enable_shared_from_this<CommitRun> {
  public:
    CommitRun(tui::WindowRef obj_Owner, std::function<void(bool)> fn_Done)
        : obj_Owner(std::move(obj_Owner)), fn_Done(std::move(fn_Done)) {}

    void Start() {
        if (!ReadConf(str_Text) || MergeWithFile(str_Text) == Merged::Refused) {
            fn_Done(false);
            return;
        }
        Check();
    }

  private:
    // The duplicate check here, then the slow ones in the background.
    void Check() {
        if (!CheckPortDuplicate()) {
            fn_Done(false);
            return;
        }
        SettingsMap map_Check = map_Settings;
        ToFileForm("OutboundIP", map_Check);
        std::shared_ptr<CommitRun> p_Self = shared_from_this();
        tui::RunWithNote<std::string>(
            GetWord("Testing, please wait..."),
            [map_Check = std::move(map_Check)] { return SlowChecks(map_Check); },
            [p_Self](const std::string& str_Failure) { p_Self->Checked(str_Failure); });
    }

    void Checked(const std::string& str_Failure) {
        if (!obj_Owner.IsEmpty() && obj_Owner.IfOpen() == nullptr) {
            fn_Done(false);  // its window went meanwhile: nothing is written
            return;
        }
        if (!str_Failure.empty()) {
            WarningMsgBox(str_Failure);
            fn_Done(false);
            return;
        }
        // The lock is let go before the record: the audit program is waited for.
        WriteRecord obj_Record;
        Written e_Written = WriteConf(str_Text, i_Rounds, obj_Record);
        if (e_Written == Written::Recheck) {
            Check();  // on what the map took from the file
            return;
        }
        std::shared_ptr<CommitRun> p_Self = shared_from_this();
        Record(obj_Record, [p_Self, e_Written] { p_Self->fn_Done(e_Written == Written::Done); });
    }

    tui::WindowRef obj_Owner;
    std::function<void(bool)> fn_Done;
    std::string str_Text;  // conf/app.conf as last compared
    int i_Rounds = 0;
};

}  // namespace

void CommitSettings(tui::WindowRef obj_Owner, std::function<void(bool bl_Written)> fn_Done) {
    std::make_shared<CommitRun>(std::move(obj_Owner), std::move(fn_Done))->Start();
}
