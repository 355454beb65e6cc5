/*
 * Carries one edit of conf/app.conf from the text read to a replaced file, or to the lines that
 * say why not. RunConfigEdit loops over rounds: each reads the text, derives the settings before
 * and after through SettingsOfConf, gathers problems and notes in a RoundLines, and prepares the
 * write. The lock is held for the read and again for the replace, not between them, so the replace
 * compares the file with the text read and a mismatch starts another round. What must outlast a
 * round sits outside the loop: the result, the lock, and the values last checked with their lines.
 */
#include "config/ConfigEdit.h"

#include <algorithm>
#include <optional>

#include "base/FileText.h"
#include "config/ConfigFile.h"
#include "config/EditLock.h"
#include "config/IniDocument.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "config/TwoFileReplace.h"
#include "config/Upgrade.h"
#include "config/ValueRules.h"
#include "config/Writer.h"

namespace {

// What a change touches: the keys it writes, and each port whose service it switches on (a
// port's value that no page stores then stops the change, as the page that switches it on
// refuses it).
std::set<std::string, std::less<>> TouchedKeys(const EditRound& obj_Round) {
    // BindTestApplies is asked with the settings before and after, so only a port that the edit
    // newly brings into use is added. A port that was in use already stays out unless its own key
    // is written, and an old fault in it then remains a note.
    std::set<std::string, std::less<>> sli_Touched = obj_Round.sli_Written;
    for (const SettingRow* p_Row : a_BindRows) {
        if (!BindTestApplies(p_Row->obj_Port, obj_Round.map_Before) &&
            BindTestApplies(p_Row->obj_Port, obj_Round.map_After)) {
            sli_Touched.emplace(p_Row->str_Key);
        }
    }
    return sli_Touched;
}

// One key in the set is enough: a fault naming keys A and B stops a -set that writes only B.
// RunConfigEdit passes the touched keys here, which can be more than the written ones.
bool Blocks(EditPolicy e_Policy, const std::vector<std::string>& sli_Keys,
            const std::set<std::string, std::less<>>& sli_Written) {
    if (e_Policy == EditPolicy::Check) {
        return true;
    }
    return std::any_of(sli_Keys.begin(), sli_Keys.end(),
                       [&](const std::string& str_Key) { return sli_Written.count(str_Key) != 0; });
}

// The note of a write that a killed writer left unfinished, for an edit that mends nothing.
std::optional<EditLine> InterruptedNote() {
    // Only looks and mends nothing, so a run that may not write can call it. The switch has no
    // default, and the return after it covers a value outside the enumerators.
    switch (FindInterruptedReplace(ConfigFilePath(), PreviousConfigFilePath(),
                                   {GoodConfigFilePath()})) {
        case InterruptedReplace::None:
            return std::nullopt;
        case InterruptedReplace::BetweenRenames:
            return FileLine(Say("a write of conf/app.conf was cut short between its two steps: "
                                "conf/app.conf is as it was, and the next change of a setting "
                                "puts the earlier conf/app.conf.prev back."),
                            false);
        case InterruptedReplace::TemporaryLeft:
            return FileLine(Say("a write of conf/app.conf was cut short and left a temporary "
                                "file in conf/, which the next change of a setting removes."),
                            false);
    }
    return std::nullopt;
}

// The lines of one round, as they become known.
class RoundLines {
  public:
    // Keeps a reference to the request, which must outlive this object. RunConfigEdit makes a new
    // one in each round, so the lines of a round that lost its race with another program vanish
    // with it.
    RoundLines(const EditRequest& obj_Request) : obj_Request(obj_Request) {}
    void Add(EditLine obj_Line) {
        // A run that writes nothing has a single round, so its lines can be told at once. The
        // lines of a write are held back until fn_End, because a later round may replace them.
        if (!obj_Request.bl_Write && obj_Request.fn_Line) {
            obj_Request.fn_Line(obj_Line);
        }
        i_Problems += obj_Line.bl_Problem ? 1 : 0;
        sli_Lines.push_back(std::move(obj_Line));
    }
    size_t Problems() const { return i_Problems; }
    // Empties the list but leaves i_Problems as it was; it is meant as the last call on the
    // object.
    std::vector<EditLine> Take() { return std::move(sli_Lines); }

  private:
    const EditRequest& obj_Request;
    std::vector<EditLine> sli_Lines;
    size_t i_Problems = 0;
};

}  // namespace

std::string EditLine::Text(const std::function<std::string(const std::string&)>& fn_Word) const {
    return FaultLine(sli_Keys, obj_Why, fn_Word);
}

EditLine FileLine(Wording obj_Why, bool bl_Problem) {
    return EditLine{bl_Problem, {}, std::move(obj_Why)};
}

// Compares the loaded forms, not the file's text: a key that is written anew but loads as the same
// value does not count as changed.
bool EditRound::Changes(std::string_view str_Key) const {
    return ValueIn(map_Before, str_Key) != ValueIn(map_After, str_Key);
}

size_t EditResult::Problems() const {
    return static_cast<size_t>(std::count_if(sli_Lines.begin(), sli_Lines.end(),
                                             [](const EditLine& l) { return l.bl_Problem; }));
}

SettingsMap SettingsOfConf(std::string_view str_Text, const SettingsMap& map_Assigned,
                           SettingsMap* p_Raw) {
    SettingsMap map_After;
    SettingsOfConf(str_Text, map_Assigned, p_Raw, nullptr, &map_After);
    return map_After;
}

void SettingsOfConf(std::string_view str_Text, const SettingsMap& map_Assigned, SettingsMap* p_Raw,
                    SettingsMap* p_Before, SettingsMap* p_After) {
    // Only the keys the console loads are held, however long the file: one pass, no copy.
    IniDocument obj_Doc;
    // One document serves all three outputs, so their order matters: p_Before has to be taken
    // before the assignments go in, while p_Raw and p_After must come after them.
    obj_Doc.map_Unnamed = UpgradedIniKeys(str_Text, &IsLoadedKey);
    if (p_Before != nullptr) {
        *p_Before = LoadedSettings(obj_Doc);
    }
    for (const auto& [str_Key, str_Value] : map_Assigned) {
        (*obj_Doc.map_Unnamed)[str_Key] = str_Value;
    }
    if (p_Raw != nullptr) {
        *p_Raw = WrittenValues(obj_Doc);
    }
    if (p_After != nullptr) {
        *p_After = LoadedSettings(obj_Doc);
    }
}

std::optional<EditLine> OutcomeLine(const EditResult& obj_Result) {
    switch (obj_Result.e_Outcome) {
        case EditResult::Outcome::NotRead:
            return EditLine{true, {"conf/app.conf"}, Value(obj_Result.str_Error)};
        case EditResult::Outcome::KeptChanging:
            return EditLine{true,
                            {"conf/app.conf"},
                            Say("another program keeps changing it; nothing was written.")};
        // Refusals have lines of their own. A failed replace ends here too, so its str_Error gets
        // no line from this function.
        default:
            return std::nullopt;
    }
}

EditResult RunConfigEdit(const EditRequest& obj_Request) {
    using Outcome = EditResult::Outcome;
    EditResult obj_Result;
    const std::string str_Path = ConfigFilePath();
    FileEditLock obj_Lock;
    // The result still has its initial outcome, NotRead, which together with str_Error tells the
    // caller that the lock was not had.
    if (!obj_Lock.AcquireSaying(str_Path, obj_Request.fn_Waiting, obj_Result.str_Error)) {
        return obj_Result;
    }
    std::optional<EditLine> obj_Interrupted;
    // Done once, while the first lock is still held and before the first read, so that round 1
    // reads the file as mended.
    if (obj_Request.bl_Write) {
        MendInterruptedReplace(str_Path, PreviousConfigFilePath(), {GoodConfigFilePath()});
    } else {
        obj_Interrupted = InterruptedNote();
    }

    // The checks run again only on values they have not seen.
    std::optional<SettingsMap> map_Checked;
    // The lines of the last run of the checks, kept so that a round which skips them can still
    // report what they found.
    std::vector<EditLine> sli_CheckLines;
    // With i_MaxEditRounds at 5, a file that changes every time is read five times, and the fifth
    // failed comparison ends the edit as KeptChanging.
    for (int i_Round = 1;; ++i_Round) {
        RoundLines obj_Lines(obj_Request);
        if (obj_Interrupted) {
            obj_Lines.Add(*obj_Interrupted);
        }
        // An alias of the result's own text. obj_Wanted and obj_Round hold views of it, so it must
        // stay unchanged until the round is over.
        std::string& str_Text = obj_Result.str_Read;
        // A write reads through ReadLockedText, which opens the file for reading and writing: a
        // file that this process may not write fails here, before any check has run. A dry run
        // asks for reading only.
        const bool bl_Read = obj_Request.bl_Write
                                 ? ReadLockedText(obj_Lock, str_Text, obj_Result.str_Error)
                                 : ReadWholeFile(str_Path, str_Text, obj_Result.str_Error);
        // Ends the hold begun before the loop or, from round 2 on, the one kept since the failed
        // comparison. It comes before the test of bl_Read so that a failed read lets go as well.
        obj_Lock.Release();
        if (!bl_Read) {
            obj_Result.e_Outcome = Outcome::NotRead;
            obj_Result.sli_Lines = obj_Lines.Take();
            return obj_Result;
        }
        // Moves obj_Result out, and str_Text with it, so a call must be the last use of either.
        // Whatever the result should carry, such as str_Written, is set before the call.
        auto fn_End = [&](Outcome e_Outcome) {
            obj_Result.e_Outcome = e_Outcome;
            obj_Result.sli_Lines = obj_Lines.Take();
            if (obj_Request.bl_Write && obj_Request.fn_Line) {
                for (const EditLine& obj_Line : obj_Result.sli_Lines) {
                    obj_Request.fn_Line(obj_Line);
                }
            }
            // The edit ends with it: the text it read is handed on, not copied.
            return std::move(obj_Result);
        };

        // 3. A file that cannot be read whole would read as settings that it does not hold.
        if (std::optional<Wording> obj_Why = WholeFileProblem(str_Text)) {
            // A check gives the bare reason; any other policy adds what to do next, for example
            // "Correct it and press OK again." with the default obj_Retry.
            EditLine obj_Line = FileLine(
                obj_Request.e_Policy == EditPolicy::Check
                    ? std::move(*obj_Why)
                    : Say("%s Correct it and %s.", {std::move(*obj_Why), obj_Request.obj_Retry}));
            obj_Line.e_Step = EditStep::File;
            obj_Lines.Add(std::move(obj_Line));
            return fn_End(Outcome::Refused);
        }

        // 4. The values, and the rules on them.
        obj_Result.map_File = WrittenValues(str_Text);
        // Holds a reference to obj_Result.map_File, which the caller's fn_Wanted reads to work out
        // its values.
        EditWanted obj_Wanted{str_Text, obj_Result.map_File};
        if (obj_Request.fn_Wanted) {
            obj_Request.fn_Wanted(obj_Wanted);
        }
        for (EditLine& obj_Line : obj_Wanted.sli_Lines) {
            obj_Lines.Add(std::move(obj_Line));
        }
        // A refusal by the caller ends the round before the value rules run; its notes alone do
        // not.
        if (obj_Lines.Problems() > 0) {
            return fn_End(Outcome::Refused);
        }
        EditRound obj_Round;
        obj_Round.e_Policy = obj_Request.e_Policy;
        obj_Round.bl_NetFlowFunction = obj_Request.bl_NetFlowFunction;
        obj_Round.str_Text = str_Text;
        SettingsMap map_RawAfter;
        SettingsOfConf(str_Text, obj_Wanted.map_Wanted, &map_RawAfter, &obj_Round.map_Before,
                       &obj_Round.map_After);
        // Laid over the loaded settings only. The value rules work on map_RawAfter and do not see
        // these entries, while TouchedKeys and the checks do.
        for (const auto& [str_Key, str_Value] : obj_Wanted.map_Shown) {
            obj_Round.map_After[str_Key] = str_Value;
        }
        // A wanted value equal to the one in the file is left out. Assigning a faulty value that
        // already stands there therefore does not by itself turn its fault into a problem.
        for (const auto& [str_Key, str_Value] : obj_Wanted.map_Wanted) {
            if (ValueIn(obj_Result.map_File, str_Key) != str_Value) {
                obj_Round.sli_Written.insert(str_Key);
            }
        }
        std::set<std::string, std::less<>> sli_StoreFaults;
        // Needs sli_Written and both maps complete, so it must stay below the loops that fill
        // them.
        const std::set<std::string, std::less<>> sli_Touched = TouchedKeys(obj_Round);
        for (ValueFault& obj_Fault : ValueFaults(map_RawAfter, obj_Round.sli_Written)) {
            // Takes the keys of blocking and noted faults alike, and has to copy them before the
            // line below moves them away.
            obj_Round.sli_Faulty.insert(obj_Fault.sli_Keys.begin(), obj_Fault.sli_Keys.end());
            const bool bl_Blocks = Blocks(obj_Request.e_Policy, obj_Fault.sli_Keys, sli_Touched);
            if (obj_Fault.bl_NoLine) {
                // In the writer's words, which say what to add; "... again" only where it stops
                // the edit.
                const bool bl_Retry = bl_Blocks && obj_Request.e_Policy != EditPolicy::Check;
                obj_Fault.obj_Why = NoLineWording(str_Text, obj_Fault.sli_Keys.front(),
                                                  bl_Retry ? &obj_Request.obj_Retry : nullptr);
            }
            if (bl_Blocks) {
                // Only blocking faults are remembered for step 6. A fault that was just noted does
                // not silence a problem that the write finds with the same key.
                sli_StoreFaults.insert(obj_Fault.sli_Keys.begin(), obj_Fault.sli_Keys.end());
            }
            obj_Lines.Add({bl_Blocks, std::move(obj_Fault.sli_Keys), std::move(obj_Fault.obj_Why)});
        }

        // 5. The checks of the caller's policy, unless they have seen these values already.
        if (obj_Request.fn_Checks && (!map_Checked || *map_Checked != obj_Round.map_After)) {
            sli_CheckLines.clear();
            const bool bl_FirstEnds = obj_Request.e_Policy == EditPolicy::Commit;
            // Problems from the value rules are counted already, so the stop is measured from
            // here. With 2 of them, a note from a check leaves 2 and the checks go on; the first
            // failure makes 3 and, under Commit, the sink returns false.
            const size_t i_Before = obj_Lines.Problems();
            obj_Request.fn_Checks(obj_Round, [&](EditLine obj_Line) {
                obj_Line.e_Step = EditStep::Checks;
                sli_CheckLines.push_back(obj_Line);
                obj_Lines.Add(std::move(obj_Line));
                return !(bl_FirstEnds && obj_Lines.Problems() > i_Before);
            });
            map_Checked = obj_Round.map_After;
        } else {
            // A second round is reached only after one without problems, so the lines repeated
            // here are notes.
            for (const EditLine& obj_Line : sli_CheckLines) {
                obj_Lines.Add(obj_Line);
            }
        }
        // Commit stops at this point; the other policies go on, so that problems of the write are
        // listed along with those of the checks.
        if (obj_Request.e_Policy == EditPolicy::Commit && obj_Lines.Problems() > 0) {
            return fn_End(Outcome::Refused);
        }

        // 6. The write, proved; a value refused by its rules is not said twice.
        SettingsWrite obj_Write = PrepareSettingsWrite(str_Text, obj_Wanted.map_Wanted,
                                                       obj_Request.obj_Retry, &obj_Result.map_File);
        for (const WriteProblem& obj_Problem : obj_Write.sli_Problems) {
            if (sli_StoreFaults.count(obj_Problem.str_Key) == 0) {
                EditLine obj_Line = FileLine(obj_Problem.obj_Why);
                // A problem without a key concerns the whole file, which an empty sli_Keys stands
                // for.
                if (!obj_Problem.str_Key.empty()) {
                    obj_Line.sli_Keys = {obj_Problem.str_Key};
                }
                obj_Line.e_Step = EditStep::Write;
                obj_Lines.Add(std::move(obj_Line));
            }
        }
        obj_Result.sli_Changes = obj_Write.sli_Changes;
        if (obj_Lines.Problems() > 0) {
            // Cleared so that a refused edit does not hand its caller changes that were not made.
            obj_Result.sli_Changes.clear();
            return fn_End(Outcome::Refused);
        }
        if (obj_Write.sli_Changes.empty()) {
            return fn_End(Outcome::Nothing);
        }
        if (!obj_Request.bl_Write) {
            return fn_End(Outcome::WouldWrite);
        }
        // Asked in each round that gets this far, and before the lock is taken again, so a no has
        // nothing to release.
        if (obj_Request.fn_MayWrite && !obj_Request.fn_MayWrite()) {
            obj_Result.sli_Changes.clear();
            return fn_End(Outcome::Dropped);
        }

        // 7. Only over the text that was read; the lock stays held for the next round's read.
        if (!obj_Lock.AcquireSaying(str_Path, obj_Request.fn_Waiting, obj_Result.str_Error)) {
            obj_Result.sli_Changes.clear();
            return fn_End(Outcome::NotRead);
        }
        switch (ReplaceWithWrite(obj_Lock, obj_Write, obj_Result.str_Error)) {
            case CompareReplace::Replaced:
            case CompareReplace::Unchanged:
                obj_Lock.Release();
                obj_Result.str_Written = std::move(obj_Write.str_New);
                return fn_End(Outcome::Written);
            case CompareReplace::Failed:
                obj_Lock.Release();
                // sli_Changes is kept here, so the caller can still tell which changes the failed
                // write was to make.
                return fn_End(Outcome::WriteFailed);
            case CompareReplace::FileChanged:
                // Leaves only the switch. The lock stays held into the next read, so a program
                // that honours it cannot change the file between this comparison and that read.
                break;
        }
        if (i_Round == i_MaxEditRounds) {
            obj_Lock.Release();
            obj_Result.sli_Changes.clear();
            return fn_End(Outcome::KeptChanging);
        }
    }
}
