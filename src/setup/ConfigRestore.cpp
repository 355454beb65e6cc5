#include "setup/ConfigRestore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/FileText.h"
#include "config/ConfigFile.h"
#include "config/EditLock.h"
#include "config/SafeReplace.h"
#include "config/TwoFileReplace.h"
#include "config/ValueRules.h"
#include "config/Writer.h"
#include "setup/EditChecks.h"

namespace {

constexpr std::string_view str_GoodName = "conf/app.conf.good";

}  // namespace

namespace {

// GoodDifferences of the two files' written values.
std::vector<RestoreKey> Differences(const SettingsMap& map_ConfRaw,
                                    const SettingsMap& map_GoodRaw) {
    const SettingsMap map_Good = ConsoleFileValues(map_GoodRaw);
    const SettingsMap map_Conf = ConsoleFileValues(map_ConfRaw);
    std::vector<RestoreKey> sli_Keys;
    for (const std::string& str_Key : WrittenKeys()) {
        if (map_GoodRaw.find(str_Key) == map_GoodRaw.end()) {
            continue;  // .good has no value for it: nothing to go back to
        }
        const auto it_Conf = map_Conf.find(str_Key);
        const std::string str_Good = ValueIn(map_Good, str_Key);
        if (it_Conf != map_Conf.end() && it_Conf->second == str_Good) {
            continue;
        }
        sli_Keys.push_back(
            {str_Key, it_Conf == map_Conf.end() ? std::string() : it_Conf->second, str_Good});
    }
    return sli_Keys;
}

}  // namespace

std::vector<RestoreKey> GoodDifferences(std::string_view str_Conf, std::string_view str_Good) {
    return Differences(WrittenValues(str_Conf), WrittenValues(str_Good));
}

RestorePlan PlanRestore(std::string_view str_Conf, std::string_view str_Good) {
    RestorePlan obj_Plan;
    const SettingsMap map_GoodRaw = WrittenValues(str_Good);  // read once, for both uses
    obj_Plan.sli_Back = Differences(WrittenValues(str_Conf), map_GoodRaw);
    auto fn_LeaveOut = [&obj_Plan](const ValueFault& obj_Fault, const std::string& str_Key) {
        auto it = std::find_if(obj_Plan.sli_Back.begin(), obj_Plan.sli_Back.end(),
                               [&](const RestoreKey& k) { return k.str_Key == str_Key; });
        if (it == obj_Plan.sli_Back.end()) {
            return false;
        }
        obj_Plan.sli_Not.push_back(EditLine{
            false,
            {str_Key},
            Say("conf/app.conf.good holds a value that the setup does not store (%s), so a "
                "restore does not put it back.",
                {obj_Fault.sli_Keys.size() == 1
                     ? obj_Fault.obj_Why
                     : Value(FaultLine(obj_Fault.sli_Keys, obj_Fault.obj_Why))})});
        obj_Plan.sli_Back.erase(it);
        return true;
    };
    // A value of .good in a form that conf/app.conf may not hold ("4150" for the queue) is left
    // out as it stands there, rather than put back in another form.
    for (const ValueFault& obj_Fault : ValueFaults(map_GoodRaw)) {
        if (obj_Fault.sli_Keys.size() == 1 && !obj_Fault.bl_NoLine) {
            fn_LeaveOut(obj_Fault, obj_Fault.sli_Keys.front());
        }
    }
    // A value that no page stores is left out, and so is each key of a rule between keys that
    // the values put back would break; what is left is judged again.
    for (bool bl_Dropped = true; bl_Dropped && !obj_Plan.sli_Back.empty();) {
        bl_Dropped = false;
        SettingsMap map_Wanted;
        std::set<std::string, std::less<>> sli_Written;
        for (const RestoreKey& obj_Key : obj_Plan.sli_Back) {
            map_Wanted[obj_Key.str_Key] = obj_Key.str_Good;
            sli_Written.insert(obj_Key.str_Key);
        }
        SettingsMap map_Raw;
        SettingsOfConf(str_Conf, map_Wanted, &map_Raw);
        for (const ValueFault& obj_Fault : ValueFaults(map_Raw, sli_Written)) {
            for (const std::string& str_Key : obj_Fault.sli_Keys) {
                bl_Dropped = fn_LeaveOut(obj_Fault, str_Key) || bl_Dropped;
            }
        }
    }
    return obj_Plan;
}

bool ReadGoodText(std::string& str_Text, std::time_t& t_Kept, Wording& obj_Why) {
    const std::string str_Path = GoodConfigFilePath();
    const char* p_Op = "open";
    std::string str_Reason;
    // Not followed: a link may lead anywhere, and what it leads to was never kept here.
    if (!ReadFileText(str_Path, str_Text, p_Op, str_Reason, O_RDONLY | O_NOFOLLOW,
                      i_MaxGoodBytes)) {
        if (str_Reason == std::strerror(ENOENT)) {
            obj_Why =
                Say("conf/app.conf.good: none is kept yet; it is kept when Orvanta answers after a "
                    "Start from the console's Start button.");
            return false;
        }
        if (str_Reason == std::strerror(ELOOP)) {
            str_Reason = "a symbolic link, not the file the console keeps";
        } else if (str_Reason == std::strerror(EFBIG)) {
            str_Reason = "larger than " + std::to_string(i_MaxGoodBytes) + " bytes";
        }
        obj_Why = Value(std::string(p_Op) + " " + str_Path + ": " + str_Reason);
        return false;
    }
    if (std::optional<Wording> obj_Whole = WholeFileProblem(str_Text, str_GoodName)) {
        obj_Why = std::move(*obj_Whole);
        return false;
    }
    struct stat obj_St {};
    t_Kept = ::lstat(str_Path.c_str(), &obj_St) == 0 ? obj_St.st_mtime : 0;
    return true;
}

namespace {

// The keys to put back of the text the edit read: those offered (refused when the file no
// longer holds what it held at the offer), or those of the plan with .good as it is now.
void WantRestore(EditWanted& obj_Wanted, const std::vector<RestoreKey>* p_Offered,
                 RestoreResult& obj_Result, RestorePlan* p_Plan, std::time_t* p_Kept) {
    obj_Result.sli_Changed.clear();
    if (p_Offered != nullptr) {
        // What the operator agreed to, over the file as it was then: a key that changed since
        // (another console's commit) is that console's, and is not overwritten unseen.
        const SettingsMap map_Now = ConsoleFileValues(obj_Wanted.map_File);
        for (const RestoreKey& obj_Key : *p_Offered) {
            const std::string str_Now = ValueIn(map_Now, obj_Key.str_Key);
            if (str_Now != obj_Key.str_Now) {
                obj_Result.sli_Changed.push_back({obj_Key.str_Key, str_Now, obj_Key.str_Now});
            }
            obj_Wanted.map_Wanted[obj_Key.str_Key] = obj_Key.str_Good;
        }
        if (!obj_Result.sli_Changed.empty()) {
            obj_Wanted.sli_Lines.push_back(FileLine(ChangedSinceOffer(obj_Result.sli_Changed)));
        }
        return;
    }
    std::string str_Good;
    std::time_t t_Kept = 0;
    Wording obj_Why;
    if (!ReadGoodText(str_Good, t_Kept, obj_Why)) {
        obj_Wanted.sli_Lines.push_back(FileLine(std::move(obj_Why)));
        return;
    }
    RestorePlan obj_Plan = PlanRestore(obj_Wanted.str_Text, str_Good);
    for (const RestoreKey& obj_Key : obj_Plan.sli_Back) {
        obj_Wanted.map_Wanted[obj_Key.str_Key] = obj_Key.str_Good;
    }
    for (const EditLine& obj_Line : obj_Plan.sli_Not) {
        obj_Wanted.sli_Lines.push_back(obj_Line);
    }
    if (p_Plan != nullptr) {
        *p_Plan = std::move(obj_Plan);
    }
    if (p_Kept != nullptr) {
        *p_Kept = t_Kept;
    }
}

}  // namespace

RestoreRead ReadRestore(const WaitingSink& fn_Waiting) {
    RestoreRead obj_Read;
    RestoreResult obj_Unused;
    // The restore as it would go now, without its checks and without writing.
    EditRequest obj_Request;
    obj_Request.e_Policy = EditPolicy::Restore;
    obj_Request.fn_Waiting = fn_Waiting;
    obj_Request.fn_Wanted = [&](EditWanted& obj_Wanted) {
        obj_Read.obj_Plan = {};
        WantRestore(obj_Wanted, nullptr, obj_Unused, &obj_Read.obj_Plan, &obj_Read.t_Kept);
    };
    const EditResult obj_Edit = RunConfigEdit(obj_Request);
    switch (obj_Edit.e_Outcome) {
        case EditResult::Outcome::WouldWrite:
        case EditResult::Outcome::Nothing:  // the plan says it: nothing, or only notes
            break;
        case EditResult::Outcome::NotRead:
            obj_Read.obj_Problem = Value(obj_Edit.str_Error);
            break;
        default:
            obj_Read.obj_Problem = Say("nothing to restore");
            for (const EditLine& obj_Line : obj_Edit.sli_Lines) {
                if (obj_Line.bl_Problem) {
                    obj_Read.obj_Problem = obj_Line.obj_Why;
                    break;
                }
            }
            break;
    }
    return obj_Read;
}

RestoreResult RestoreGoodSettings(const std::vector<RestoreKey>* p_Offered,
                                  const Wording& obj_Retry, bool bl_NetFlowFunction,
                                  const WaitingSink& fn_Waiting) {
    RestoreResult obj_Result;
    EditRequest obj_Request;
    obj_Request.e_Policy = EditPolicy::Restore;
    obj_Request.bl_NetFlowFunction = bl_NetFlowFunction;
    obj_Request.bl_Write = true;
    obj_Request.obj_Retry = obj_Retry;
    obj_Request.fn_Waiting = fn_Waiting;
    obj_Request.fn_Checks = &RunEditChecks;
    obj_Request.fn_Wanted = [&](EditWanted& obj_Wanted) {
        WantRestore(obj_Wanted, p_Offered, obj_Result, nullptr, nullptr);
    };
    obj_Result.obj_Edit = RunConfigEdit(obj_Request);
    return obj_Result;
}

Wording ChangedSinceOffer(const std::vector<RestoreConflict>& sli_Changed) {
    std::vector<Wording> sli_Items;
    for (const RestoreConflict& obj_Changed : sli_Changed) {
        sli_Items.push_back(Say(
            "%s %s",
            {Value(obj_Changed.str_Key),
             Say("(now %s, then %s)", {ShownWording(obj_Changed.str_Key, obj_Changed.str_Now),
                                       ShownWording(obj_Changed.str_Key, obj_Changed.str_Then)})}));
    }
    return Say(
        "conf/app.conf was changed by another program since the restore was offered: %s. Nothing "
        "was restored.",
        {Listed(std::move(sli_Items))});
}

std::optional<std::string> ReadConfToKeep() {
    std::string str_Text;
    const char* p_Op = "";
    std::string str_Reason;
    if (!ReadFileText(ConfigFilePath(), str_Text, p_Op, str_Reason, O_RDONLY, i_MaxGoodBytes) ||
        WholeFileProblem(str_Text)) {
        return std::nullopt;  // a text that no restore could use
    }
    return str_Text;
}

bool KeepGoodText(std::string_view str_Text, bool& bl_Kept, std::string& str_Error) {
    bl_Kept = false;
    FileEditLock obj_Lock;
    if (!obj_Lock.Acquire(ConfigFilePath(), str_Error)) {
        return false;
    }
    MendInterruptedReplace(ConfigFilePath(), PreviousConfigFilePath(), {GoodConfigFilePath()});
    const std::string str_Path = GoodConfigFilePath();
    struct stat obj_St {};
    if (::lstat(str_Path.c_str(), &obj_St) == 0) {
        // Written through, a link or a second name would carry the text somewhere else.
        if (!S_ISREG(obj_St.st_mode) || obj_St.st_nlink > 1) {
            str_Error = str_Path + ": not a regular file of its own, so it is left as it is";
            return false;
        }
        std::string str_Old;
        const char* p_Op = "";
        std::string str_Reason;
        if (ReadFileText(str_Path, str_Old, p_Op, str_Reason, O_RDONLY | O_NOFOLLOW,
                         i_MaxGoodBytes) &&
            str_Old == str_Text) {
            return true;  // kept already: its time stays that of the first such Start
        }
    } else if (errno != ENOENT) {
        str_Error = SystemErrorText("stat", str_Path, errno);
        return false;
    }
    if (!KeepTextAs(str_Path, str_Text, ConfigFilePath(), str_Error)) {
        return false;
    }
    bl_Kept = true;
    return true;
}
