#include "setup/SetupCommit.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// What ends every refusal that the operator mends in the file.
constexpr std::string_view str_Retry = "press OK again";
// The lock is nearly always free at once: its note shows only when another program holds it.
constexpr std::chrono::milliseconds obj_LockNoteAfter{300};

// ---- The parts that run in the background: they touch only their arguments.

// conf/app.conf read under its edit lock, which another program may hold for up to 10 s.
struct FileRead {
    bool bl_Read = false;
    std::string str_Text;
    std::string str_Error;
};

FileRead ReadUnderLock() {
    FileRead obj_Read;
    FileEditLock obj_Lock;
    obj_Read.bl_Read = obj_Lock.Acquire(ConfigFilePath(), obj_Read.str_Error) &&
                       ReadLockedText(obj_Lock, obj_Read.str_Text, obj_Read.str_Error);
    return obj_Read;
}

// The bind tests, the TLS pair and the database, in this order, on map_Check (the map with the
// any-address as "0.0.0.0"): the first failure's text with its suffix, or empty.
std::string SlowChecks(const SettingsMap& map_Check) {
    std::optional<ServiceCheckFailure> obj_Failure =
        BindTestFailure(map_Check, [](std::string_view) { return true; });
    if (!obj_Failure) {
        obj_Failure = TlsPairFailure(map_Check);
    }
    if (!obj_Failure) {
        obj_Failure = DatabaseFailure(map_Check);
    }
    return obj_Failure ? obj_Failure->str_Text : std::string();
}

struct FileReplaced {
    CompareReplace e_Outcome = CompareReplace::Failed;
    std::string str_Error;
};

// The write under the edit lock: only while the file still holds the text it was made from.
FileReplaced ReplaceUnderLock(const SettingsWrite& obj_Write) {
    FileReplaced obj_Replaced;
    FileEditLock obj_Lock;
    if (obj_Lock.Acquire(ConfigFilePath(), obj_Replaced.str_Error)) {
        obj_Replaced.e_Outcome = WriteSetting(obj_Lock, obj_Write, obj_Replaced.str_Error);
    }
    return obj_Replaced;
}

// ---- The parts on the loop, which alone touches map_Settings.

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

// The three-way comparison with map_File, the values the file holds now. What the file alone
// changed goes into the map; the file's values become the base either way, so that after a
// refusal the next OK writes the operator's values.
Merged MergeWithFile(const SettingsMap& map_File) {
    const FileMerge obj_Merge = CompareWithFile(map_SettingsBase, map_File, map_Settings);
    map_SettingsBase = RebasedOn(map_SettingsBase, map_File);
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

// The record of a write: after a success a log line per changed setting, then one audit entry
// naming them; a write that failed gives the entry alone, with "Fail", and then its error box.
// fn_Then follows the record.
void Record(const std::vector<SettingChange>& sli_Changes, const char* p_Result,
            const std::string& str_Error, std::function<void()> fn_Then) {
    if (str_Error.empty()) {
        for (const SettingChange& obj_Change : sli_Changes) {
            PutLog(ChangeLine(obj_Change));
        }
    }
    WriteLog("USER", SetupAuditText(sli_Changes), p_Result,
             [str_Error, fn_Then = std::move(fn_Then)] {
                 if (!str_Error.empty()) {
                     ErrorMsgBox(str_Error);
                 }
                 fn_Then();
             });
}

// One press of OK; it lives as long as its steps that wait for the background.
class CommitRun : public std::enable_shared_from_this<CommitRun> {
  public:
    CommitRun(tui::WindowRef obj_Owner, std::function<void(bool)> fn_Done)
        : obj_Owner(std::move(obj_Owner)), fn_Done(std::move(fn_Done)) {}

    // 1. Ask the server to stop, on every press, before any check; whether the request went
    // out does not matter here. The rest follows its audit entry.
    void Start() {
        StopOrvanta([p_Self = shared_from_this()](bool) { p_Self->Read(); });
    }

  private:
    // conf/app.conf as it is now, read and merged; the one loop of the commit starts here again
    // whenever the file changed before the write.
    void Read() {
        tui::RunWithNote<FileRead>(
            GetWord("Testing, please wait..."), &ReadUnderLock,
            [p_Self = shared_from_this()](FileRead obj_Read) { p_Self->Merge(obj_Read); },
            obj_LockNoteAfter);
    }

    void Merge(const FileRead& obj_Read) {
        if (!obj_Read.bl_Read) {
            ErrorMsgBox(obj_Read.str_Error);
            return fn_Done(false);
        }
        // A file that cannot be read whole would read as settings that it does not hold.
        if (std::string str_Why = UnreadableConfText(obj_Read.str_Text); !str_Why.empty()) {
            WarningMsgBox(str_Why + " Correct it and " + std::string(str_Retry) + ".");
            return fn_Done(false);
        }
        str_Text = obj_Read.str_Text;
        map_File = WrittenValues(str_Text);
        Merged e_Merged = MergeWithFile(map_File);
        if (e_Merged == Merged::Refused) {
            return fn_Done(false);
        }
        // Values taken from the file are checked before they are written.
        if (!bl_Checked || e_Merged == Merged::Changed) {
            return CheckDuplicates();
        }
        Write();
    }

    // 2. The duplicate ports.
    void CheckDuplicates() {
        if (!CheckPortDuplicate()) {
            return fn_Done(false);
        }
        CheckServices();
    }

    // 3. to 6. The outbound address in its file form, then the bind tests, the TLS pair and the
    // database (SlowChecks), in the background on a copy.
    void CheckServices() {
        SettingsMap map_Check = map_Settings;
        ToFileForm("OutboundIP", map_Check);
        tui::RunWithNote<std::string>(
            GetWord("Testing, please wait..."),
            [map_Check = std::move(map_Check)] { return SlowChecks(map_Check); },
            [p_Self = shared_from_this()](const std::string& str_Failure) {
                if (!str_Failure.empty()) {
                    WarningMsgBox(str_Failure);
                    return p_Self->fn_Done(false);
                }
                p_Self->bl_Checked = true;
                p_Self->Write();
            });
    }

    // 7. The write: the settings whose values change, proved, then replaced in the background
    // while the file still holds the text that was compared.
    void Write() {
        if (!obj_Owner.IsEmpty() && obj_Owner.IfOpen() == nullptr) {
            return fn_Done(false);  // its window went meanwhile: nothing is written
        }
        const SettingsWrite obj_Write = PrepareSettingsWrite(
            str_Text, SettingsToWrite(map_SettingsBase, map_File, map_Settings), str_Retry);
        if (!obj_Write.sli_Problems.empty()) {
            WarningMsgBox(ProblemsText(obj_Write.sli_Problems));
            return fn_Done(false);
        }
        if (obj_Write.sli_Changes.empty()) {
            return fn_Done(true);  // the file holds every value already: nothing to record
        }
        tui::RunWithNote<FileReplaced>(
            GetWord("Testing, please wait..."), [obj_Write] { return ReplaceUnderLock(obj_Write); },
            [p_Self = shared_from_this(), obj_Write](const FileReplaced& obj_Replaced) {
                p_Self->Written(obj_Write, obj_Replaced);
            },
            obj_LockNoteAfter);
    }

    // 8. What came of the write: the record, or another round of the loop.
    void Written(const SettingsWrite& obj_Write, const FileReplaced& obj_Replaced) {
        auto fn_Then = [p_Self = shared_from_this(), obj_Replaced] {
            p_Self->fn_Done(obj_Replaced.e_Outcome != CompareReplace::Failed);
        };
        switch (obj_Replaced.e_Outcome) {
            case CompareReplace::Replaced:
            case CompareReplace::Unchanged:
                map_SettingsBase = RebasedOn(map_SettingsBase, WrittenValues(obj_Write.str_New));
                return Record(obj_Write.sli_Changes, "Success", "", fn_Then);
            case CompareReplace::Failed:
                return Record(obj_Write.sli_Changes, "Fail", obj_Replaced.str_Error, fn_Then);
            case CompareReplace::FileChanged:
                break;
        }
        if (++i_Rounds >= i_MaxRounds) {
            ErrorMsgBox(ConfigFilePath() +
                        ": another program keeps changing it; nothing was written.");
            return fn_Done(false);
        }
        Read();
    }

    tui::WindowRef obj_Owner;
    std::function<void(bool)> fn_Done;
    std::string str_Text;     // conf/app.conf as last read and merged
    SettingsMap map_File;     // the written keys' values it holds
    bool bl_Checked = false;  // the checks passed on the values of the map
    int i_Rounds = 0;         // writes that found the file changed
};

}  // namespace

void CommitSettings(tui::WindowRef obj_Owner, std::function<void(bool bl_Written)> fn_Done) {
    std::make_shared<CommitRun>(std::move(obj_Owner), std::move(fn_Done))->Start();
}
