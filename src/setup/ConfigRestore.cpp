#include "setup/ConfigRestore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "config/ConfigFile.h"
#include "config/FileText.h"
#include "config/SafeReplace.h"
#include "config/Writer.h"
#include "setup/ConfigCheck.h"

namespace {

constexpr std::string_view str_ConfName = "conf/app.conf";
constexpr std::string_view str_GoodName = "conf/app.conf.good";

// The reason UnreadableConfText gives, about .good rather than conf/app.conf.
std::string AboutGood(std::string str_Why) {
    if (str_Why.starts_with(str_ConfName)) {
        str_Why.replace(0, str_ConfName.size(), str_GoodName);
    }
    return str_Why;
}

// Both files under the held lock: conf/app.conf whole and readable, .good as ReadGoodText
// takes it. False with the reason.
bool ReadBoth(const FileEditLock& obj_Lock, std::string& str_Conf, std::string& str_Good,
              std::time_t& t_Kept, std::string& str_Why) {
    if (!ReadLockedText(obj_Lock, str_Conf, str_Why)) {
        return false;
    }
    str_Why = UnreadableConfText(str_Conf);
    if (!str_Why.empty()) {
        return false;
    }
    return ReadGoodText(str_Good, t_Kept, str_Why);
}

// conf/app.conf's values as the console takes them, for the comparison with an offer.
SettingsMap ConsoleValuesOf(std::string_view str_Text) {
    return ConsoleFileValues(WrittenValues(str_Text));
}

}  // namespace

std::string GoodConfigFilePath() {
    return ProgramPath(std::string(str_GoodName));
}

std::vector<RestoreKey> GoodDifferences(std::string_view str_Conf, std::string_view str_Good) {
    const SettingsMap map_GoodRaw = WrittenValues(str_Good);
    const SettingsMap map_Good = ConsoleFileValues(map_GoodRaw);
    const SettingsMap map_Conf = ConsoleValuesOf(str_Conf);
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
        sli_Keys.push_back({str_Key, it_Conf == map_Conf.end() ? std::string() : it_Conf->second,
                            str_Good, ValueIn(map_GoodRaw, str_Key)});
    }
    return sli_Keys;
}

bool ReadGoodText(std::string& str_Text, std::time_t& t_Kept, std::string& str_Why) {
    const std::string str_Path = GoodConfigFilePath();
    const char* p_Op = "open";
    std::string str_Reason;
    // Not followed: a link may lead anywhere, and what it leads to was never kept here.
    if (!ReadFileText(str_Path, str_Text, p_Op, str_Reason, O_RDONLY | O_NOFOLLOW,
                      i_MaxGoodBytes)) {
        if (str_Reason == std::strerror(ENOENT)) {
            str_Why = std::string(str_GoodName) +
                      ": none is kept yet; it is kept when Orvanta answers after a Start from "
                      "the console's Start button.";
            return false;
        }
        if (str_Reason == std::strerror(ELOOP)) {
            str_Reason = "a symbolic link, not the file the console keeps";
        } else if (str_Reason == std::strerror(EFBIG)) {
            str_Reason = "larger than " + std::to_string(i_MaxGoodBytes) + " bytes";
        }
        str_Why = std::string(p_Op) + " " + str_Path + ": " + str_Reason;
        return false;
    }
    str_Why = UnreadableConfText(str_Text);
    if (!str_Why.empty()) {
        str_Why = AboutGood(str_Why);
        return false;
    }
    struct stat obj_St {};
    t_Kept = ::lstat(str_Path.c_str(), &obj_St) == 0 ? obj_St.st_mtime : 0;
    return true;
}

RestoreRead ReadRestore(const WaitingSink& fn_Waiting) {
    RestoreRead obj_Read;
    FileEditLock obj_Lock;
    std::string str_Conf;
    std::string str_Good;
    if (!obj_Lock.AcquireSaying(ConfigFilePath(), fn_Waiting, obj_Read.str_Problem) ||
        !ReadBoth(obj_Lock, str_Conf, str_Good, obj_Read.t_Kept, obj_Read.str_Problem)) {
        return obj_Read;
    }
    obj_Lock.Release();
    obj_Read.sli_Keys = GoodDifferences(str_Conf, str_Good);
    return obj_Read;
}

RestoreResult RestoreGoodSettings(const std::vector<RestoreKey>* p_Offered,
                                  std::string_view str_Retry, const WaitingSink& fn_Waiting) {
    using Outcome = RestoreResult::Outcome;
    RestoreResult obj_Result;
    auto fn_Refuse = [&obj_Result](std::string str_Why) {
        obj_Result.e_Outcome = Outcome::Refused;
        obj_Result.sli_Problems.push_back(std::move(str_Why));
        return obj_Result;
    };
    FileEditLock obj_Lock;
    std::string str_Why;
    std::string str_Conf;
    std::string str_Good;
    std::time_t t_Kept = 0;
    if (!obj_Lock.AcquireSaying(ConfigFilePath(), fn_Waiting, str_Why) ||
        !ReadBoth(obj_Lock, str_Conf, str_Good, t_Kept, str_Why)) {
        return fn_Refuse(str_Why);
    }

    SettingsMap map_Wanted;
    if (p_Offered != nullptr) {
        // What the operator agreed to, over the file as it was then: a key that changed since
        // (another console's commit) is that console's, and is not overwritten unseen.
        const SettingsMap map_Now = ConsoleValuesOf(str_Conf);
        for (const RestoreKey& obj_Key : *p_Offered) {
            const std::string str_Now = ValueIn(map_Now, obj_Key.str_Key);
            if (str_Now != obj_Key.str_Now) {
                obj_Result.sli_Changed.push_back({obj_Key.str_Key, str_Now, obj_Key.str_Now});
            }
            map_Wanted[obj_Key.str_Key] = obj_Key.str_GoodRaw;
        }
        if (!obj_Result.sli_Changed.empty()) {
            std::string str_Changed;
            for (const RestoreConflict& obj_Changed : obj_Result.sli_Changed) {
                str_Changed += (str_Changed.empty() ? "" : ", ") + obj_Changed.str_Key + " (now " +
                               ShownValue(obj_Changed.str_Key, obj_Changed.str_Now) + ", then " +
                               ShownValue(obj_Changed.str_Key, obj_Changed.str_Then) + ")";
            }
            return fn_Refuse(std::string(str_ConfName) +
                             " was changed by another program since the restore was offered: " +
                             str_Changed + ". Nothing was restored.");
        }
    } else {
        for (const RestoreKey& obj_Key : GoodDifferences(str_Conf, str_Good)) {
            map_Wanted[obj_Key.str_Key] = obj_Key.str_GoodRaw;
        }
    }

    // What the file would give afterwards passes the checks of -check on values, as -set's
    // result must: a .good changed by hand is no way around them.
    SettingsMap map_After;
    if (!SettingsOfConfText(str_Conf, map_Wanted, map_After, str_Why)) {
        return fn_Refuse(str_Why);
    }
    CheckValues(map_After, [&obj_Result](const CheckLine& obj_Line) {
        if (obj_Line.bl_Problem) {
            obj_Result.sli_Problems.push_back(obj_Line.str_Text);
        }
    });
    if (!obj_Result.sli_Problems.empty()) {
        obj_Result.e_Outcome = Outcome::Refused;
        return obj_Result;
    }

    const SettingsWrite obj_Write = PrepareSettingsWrite(str_Conf, map_Wanted, str_Retry);
    if (!obj_Write.sli_Problems.empty()) {
        obj_Result.e_Outcome = Outcome::Refused;
        for (const WriteProblem& obj_Problem : obj_Write.sli_Problems) {
            obj_Result.sli_Problems.push_back(ProblemLine(obj_Problem));
        }
        return obj_Result;
    }
    if (obj_Write.sli_Changes.empty()) {
        obj_Result.e_Outcome = Outcome::Nothing;
        return obj_Result;
    }
    obj_Result.sli_Changes = obj_Write.sli_Changes;
    switch (WriteSetting(obj_Lock, obj_Write, obj_Result.str_Error)) {
        case CompareReplace::Replaced:
        case CompareReplace::Unchanged:
            obj_Result.e_Outcome = Outcome::Restored;
            obj_Result.str_Written = obj_Write.str_New;
            return obj_Result;
        case CompareReplace::Failed:
            obj_Result.e_Outcome = Outcome::Failed;
            return obj_Result;
        case CompareReplace::FileChanged:
            break;
    }
    obj_Result.sli_Changes.clear();
    return fn_Refuse(std::string(str_ConfName) +
                     ": a program that does not take the edit lock changed it while it was "
                     "restored. Nothing was restored.");
}

std::string RestoreAuditText(const std::vector<SettingChange>& sli_Changes) {
    return SetupAuditText(sli_Changes, "System setup restored: ");
}

std::optional<std::string> ReadConfToKeep() {
    std::string str_Text;
    const char* p_Op = "";
    std::string str_Reason;
    if (!ReadFileText(ConfigFilePath(), str_Text, p_Op, str_Reason, O_RDONLY, i_MaxGoodBytes) ||
        !UnreadableConfText(str_Text).empty()) {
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
