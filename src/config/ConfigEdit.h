#pragma once
// The one edit of conf/app.conf. The setup's OK, -set, -restore, the restore offer's Yes and
// -check (which writes nothing) all take these steps, in this order, by these functions:
//   1. the edit lock of conf/ (another program's is waited for, at most 10 s); a write that was
//      killed part way is mended first, even by an edit that then refuses (a check only notes
//      it);
//   2. the file read whole;
//   3. the whole-file test (WholeFileProblem): a file that cannot be read whole is one problem
//      and nothing else is said about it;
//   4. the values: the caller's wanted values (file forms) made from what the file holds, then
//      the value rules (ValueRules.h) on the result: a fault in a value that the edit writes is
//      a problem, one in a value it leaves as it is a note (a check counts every fault);
//   5. the checks of the caller's named policy (setup/EditChecks), with the lock let go, since
//      the database test may take 10 s;
//   6. the write prepared and proved (PrepareSettingsWrite);
//   7. compare-and-replace under the lock: the file is replaced only while it still holds the
//      text of step 2, keeping that text as conf/app.conf.prev; otherwise the edit goes back to
//      step 2 (under the lock still held), at most i_MaxEditRounds times, and runs the checks
//      again only when the values they see have changed.
// The record of a write (a line per change, one audit entry) is the caller's last step.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsMerge.h"
#include "config/SettingsRegistry.h"
#include "config/Wording.h"

// How often conf/app.conf may change between the read and the write before an edit gives up.
inline constexpr int i_MaxEditRounds = 5;

// Who edits: it decides which checks run and which of their failures stop the edit.
enum class EditPolicy {
    Commit,   // the setup's OK: every check, the first failure ends it
    Set,      // -set: a check of what the assignments change stops it
    Restore,  // -restore and the offer's Yes: as -set
    Check,    // -check: every check, every failure a problem, nothing written
};

// The step of an edit that a line comes from.
enum class EditStep { File, Values, Checks, Write };

// One line of what an edit found: a problem stops the edit; a note does not. A line of what it
// did (a changed setting, a hint that follows) is neither, and is shown as it stands.
struct EditLine {
    bool bl_Problem = true;
    std::vector<std::string> sli_Keys;  // the settings it concerns; empty: the file
    Wording obj_Why;
    bool bl_Said = false;
    EditStep e_Step = EditStep::Values;
    // "KEY, KEY: why", each text looked up with fn_Word first (none: English).
    std::string Text(const std::function<std::string(const std::string&)>& fn_Word = {}) const;
};

// A problem or note about the file as a whole.
EditLine FileLine(Wording obj_Why, bool bl_Problem = true);

// What one round of an edit read and would write, as the checks see it.
struct EditRound {
    EditPolicy e_Policy = EditPolicy::Check;
    std::string_view str_Text;  // conf/app.conf as read
    // The settings as the console loads them (display forms), from the file as it is and as it
    // would be once written; the upgrade's missing entries count as present.
    SettingsMap map_Before;
    SettingsMap map_After;
    std::set<std::string, std::less<>> sli_Written;  // written keys whose values the edit sets
    std::set<std::string, std::less<>> sli_Faulty;   // keys whose values break a value rule
    bool bl_NetFlowFunction = false;                 // the request's: the IPFIX port counts

    // Whether the edit changes how the console takes str_Key.
    bool Changes(std::string_view str_Key) const;
};

// Takes one line of the checks; false: stop checking.
using EditSink = std::function<bool(EditLine obj_Line)>;
using EditChecks = std::function<void(const EditRound& obj_Round, const EditSink& fn_Sink)>;

// The caller's part of step 4, made again in every round.
struct EditWanted {
    std::string_view str_Text;
    const SettingsMap& map_File;        // WrittenValues of the text
    SettingsMap map_Wanted{};           // the values to write, file forms of written keys
    std::vector<EditLine> sli_Lines{};  // its own refusals (a problem ends the edit) and notes
    // Values of the map's own keys that the file never holds (the parts of the database
    // address the setup edits), for the checks to see as the console holds them.
    SettingsMap map_Shown{};
};

struct EditRequest {
    EditPolicy e_Policy = EditPolicy::Check;
    bool bl_Write = false;  // false: -check and the dry run: nothing is mended or written
    Wording obj_Retry = Say("press OK again");     // ends the instructions of a refusal
    std::function<void(EditWanted&)> fn_Wanted{};  // none: nothing is to change
    EditChecks fn_Checks{};
    std::function<void()> fn_Waiting{};  // another program holds the lock: the wait begins
    // Each line as soon as it is known, when nothing is written (a write's lines are those of
    // its last round, in the result).
    std::function<void(const EditLine&)> fn_Line{};
    // Asked right before the replace: false writes nothing (the setup's window went).
    std::function<bool()> fn_MayWrite{};
    // The NetFlow marker file is in the program's directory (as the entry point found it): the
    // checks compare the IPFIX port too.
    bool bl_NetFlowFunction = false;
};

struct EditResult {
    enum class Outcome {
        NotRead,       // the lock or the read failed: str_Error
        Refused,       // a problem among sli_Lines; nothing was written
        Nothing,       // the file holds every value already
        WouldWrite,    // nothing was to be written; sli_Changes would be made
        Written,       // sli_Changes were written: str_Written
        WriteFailed,   // the replace failed: str_Error (its audit entry says "Fail")
        Dropped,       // fn_MayWrite said no
        KeptChanging,  // another program changed the file before every write
    };
    Outcome e_Outcome = Outcome::NotRead;
    std::vector<EditLine> sli_Lines;
    std::vector<SettingChange> sli_Changes;
    std::string str_Read;     // the text of the last round
    SettingsMap map_File;     // its written values
    std::string str_Written;  // conf/app.conf afterwards, when written
    std::string str_Error;

    size_t Problems() const;
};

// Runs the edit's steps; blocks for the lock and the checks, so the text UI runs it off the loop.
EditResult RunConfigEdit(const EditRequest& obj_Request);

// The line of an edit that ended without lines of its own to say why: conf/app.conf not read
// (the lock or the read failed), or another program that kept changing it. None otherwise.
std::optional<EditLine> OutcomeLine(const EditResult& obj_Result);

// The settings a text of conf/app.conf gives once the upgrade's missing entries are in and the
// lines of map_Assigned (file forms) say so, as GetSettings loads them; the raw written values
// too when p_Raw is given.
SettingsMap SettingsOfConf(std::string_view str_Text, const SettingsMap& map_Assigned = {},
                           SettingsMap* p_Raw = nullptr);
// The same from one reading of the text, with the settings before the assignments too.
void SettingsOfConf(std::string_view str_Text, const SettingsMap& map_Assigned, SettingsMap* p_Raw,
                    SettingsMap* p_Before, SettingsMap* p_After);
