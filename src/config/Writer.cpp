#include "config/Writer.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <set>

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/Report.h"
#include "config/Settings.h"
#include "config/StoredValue.h"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Where str_Key stands whole in str_Line before its first "=" (which no key holds), or npos.
size_t KeyInLine(std::string_view str_Line, std::string_view str_Key) {
    const std::string_view str_Head =
        str_Line.substr(0, std::min(str_Line.find('='), str_Line.size()));
    for (size_t i = str_Head.find(str_Key); i != npos; i = str_Head.find(str_Key, i + 1)) {
        const size_t i_End = i + str_Key.size();
        if ((i == 0 || !IsNameByte(str_Head[i - 1])) &&
            (i_End == str_Line.size() || !IsNameByte(str_Line[i_End]))) {
            return i;
        }
    }
    return npos;
}

// The start of the line that holds position i.
size_t LineStart(std::string_view str_Text, size_t i) {
    size_t i_Lf = i == 0 ? npos : str_Text.rfind('\n', i - 1);
    return i_Lf == npos ? 0 : i_Lf + 1;
}

// Whether some comment line names str_Key whole (where the writer would rewrite it).
bool NamedInComment(std::string_view str_Text, std::string_view str_Key) {
    bool bl_Named = false;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        bl_Named = obj_Line.e_Kind == IniLineKind::Comment &&
                   KeyInLine(obj_Line.str_Text, str_Key) != npos;
        return !bl_Named;
    });
    return bl_Named;
}

// ApplySettingsText, which also hands each line it changed, before and after, to p_Changed.
std::string RewriteLines(std::string_view str_Text, const SettingsMap& map_New,
                         std::vector<std::pair<std::string, std::string>>* p_Changed) {
    // The keys to write, in writer order, with their new lines.
    std::vector<std::pair<std::string_view, std::string>> sli_Keys;
    for (const std::string& str_Key : WrittenKeys()) {
        auto it = map_New.find(str_Key);
        if (it != map_New.end()) {
            sli_Keys.emplace_back(str_Key, str_Key + " = " + it->second);
        }
    }
    // The lines where any of them occurs at all; only those can change.
    std::set<size_t> sli_Lines;
    for (const auto& [str_Key, str_New] : sli_Keys) {
        for (size_t i = str_Text.find(str_Key); i != npos; i = str_Text.find(str_Key, i + 1)) {
            sli_Lines.insert(LineStart(str_Text, i));
        }
    }
    std::string str_Out;
    str_Out.reserve(str_Text.size());
    size_t i_Copied = 0;
    std::string str_Line;
    for (size_t i_Start : sli_Lines) {
        size_t i_End = std::min(str_Text.find('\n', i_Start), str_Text.size());
        str_Out.append(str_Text.substr(i_Copied, i_Start - i_Copied));
        str_Line.assign(str_Text.substr(i_Start, i_End - i_Start));
        for (const auto& [str_Key, str_New] : sli_Keys) {
            if (size_t i_At = KeyInLine(str_Line, str_Key); i_At != npos) {
                str_Line.resize(i_At);
                str_Line.append(str_New);
            }
        }
        if (p_Changed != nullptr && str_Line != str_Text.substr(i_Start, i_End - i_Start)) {
            p_Changed->emplace_back(str_Text.substr(i_Start, i_End - i_Start), str_Line);
        }
        str_Out.append(str_Line);
        i_Copied = i_End;
    }
    str_Out.append(str_Text.substr(i_Copied));
    return str_Out;
}

// The proof of a new text, made from the lines that the rewrite changed: lines keep their
// number, and a changed line that is no entry or comment in either form (a header, a line
// without "=") could change what every later line means, so such a text is refused whole.
// Otherwise only the keys of changed lines can read otherwise; each is read in both texts.
void Prove(SettingsWrite& obj_Write,
           const std::vector<std::pair<std::string, std::string>>& sli_Lines,
           std::string_view str_Retry) {
    std::set<std::string, std::less<>> sli_Keys;
    bool bl_Structure = false;
    for (const auto& [str_Old, str_New] : sli_Lines) {
        for (const std::string* p_Line : {&str_Old, &str_New}) {
            ForEachIniLine(*p_Line, [&](const IniLine& obj_Line) {
                if (obj_Line.e_Kind == IniLineKind::Entry) {
                    sli_Keys.emplace(obj_Line.str_Key);
                } else if (obj_Line.e_Kind != IniLineKind::Comment &&
                           obj_Line.e_Kind != IniLineKind::Blank) {
                    bl_Structure = true;
                }
                return false;
            });
        }
    }
    if (bl_Structure) {
        obj_Write.sli_Problems.push_back(
            {"",
             "conf/app.conf would not be read as before with the new text, so nothing was "
             "written."});
        return;
    }
    auto fn_Taken = [&sli_Keys](std::string_view str_Key) { return sli_Keys.count(str_Key) != 0; };
    const std::unordered_map<std::string, std::string> map_Before =
        ParseIniKeys(obj_Write.str_Read, fn_Taken);
    const std::unordered_map<std::string, std::string> map_After =
        ParseIniKeys(obj_Write.str_New, fn_Taken);
    auto fn_Find = [](const std::unordered_map<std::string, std::string>& map_Values,
                      const std::string& str_Key) -> std::optional<std::string> {
        auto it = map_Values.find(str_Key);
        return it == map_Values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    for (const SettingChange& obj_Change : obj_Write.sli_Changes) {
        sli_Keys.erase(obj_Change.str_Key);
        const std::optional<std::string> str_Read = fn_Find(map_After, obj_Change.str_Key);
        if (!str_Read) {
            obj_Write.sli_Problems.push_back(
                {obj_Change.str_Key,
                 std::string("conf/app.conf has no line for it that is read") +
                     (NamedInComment(obj_Write.str_Read, obj_Change.str_Key) ? " (only a comment)"
                                                                             : "") +
                     ". Add the line \"" + obj_Change.str_Key + " =\" and " +
                     std::string(str_Retry) + "."});
        } else if (*str_Read != obj_Change.str_New) {
            obj_Write.sli_Problems.push_back(
                {obj_Change.str_Key,
                 "conf/app.conf would not read back the value written, so "
                 "nothing was written. Correct its line and " +
                     std::string(str_Retry) + "."});
        }
    }
    for (const std::string& str_Key : sli_Keys) {
        if (fn_Find(map_Before, str_Key) != fn_Find(map_After, str_Key)) {
            obj_Write.sli_Problems.push_back(
                {str_Key,
                 "its line names a setting that is written, which would change it too, "
                 "so nothing was written. Correct the line and " +
                     std::string(str_Retry) + "."});
        }
    }
}

}  // namespace

std::string ApplySettingsText(std::string_view str_Text, const SettingsMap& map_New) {
    return RewriteLines(str_Text, map_New, nullptr);
}

bool CanWriteSettings(const SettingsMap& map_Values, std::string& str_Why) {
    for (const std::string& str_Key : WrittenKeys()) {
        auto it = map_Values.find(str_Key);
        if (it != map_Values.end() && !CanStoreValue(str_Key, it->second, str_Why)) {
            return false;
        }
    }
    return true;
}

SettingsWrite PrepareSettingsWrite(std::string_view str_Read, const SettingsMap& map_Wanted,
                                   std::string_view str_Retry) {
    SettingsWrite obj_Write;
    obj_Write.str_Read = str_Read;
    obj_Write.str_New = obj_Write.str_Read;
    if (std::string str_Why = UnreadableConfText(str_Read); !str_Why.empty()) {
        obj_Write.sli_Problems.push_back({"", str_Why});
        return obj_Write;
    }
    const SettingsMap map_Read = WrittenValues(str_Read);
    SettingsMap map_New;
    for (const std::string& str_Key : WrittenKeys()) {
        auto it = map_Wanted.find(str_Key);
        if (it == map_Wanted.end()) {
            continue;
        }
        std::string str_Old = ValueIn(map_Read, str_Key);
        if (str_Old == it->second) {
            continue;
        }
        std::string str_Why;
        if (!CanStoreValue(str_Key, it->second, str_Why)) {
            // Its message names the key already.
            const std::string str_Named = str_Key + ": ";
            obj_Write.sli_Problems.push_back({str_Key, str_Why.starts_with(str_Named)
                                                           ? str_Why.substr(str_Named.size())
                                                           : str_Why});
            continue;
        }
        obj_Write.sli_Changes.push_back({str_Key, std::move(str_Old), it->second});
        map_New[str_Key] = it->second;
    }
    if (obj_Write.sli_Changes.empty()) {
        return obj_Write;
    }
    std::vector<std::pair<std::string, std::string>> sli_Lines;
    obj_Write.str_New = RewriteLines(str_Read, map_New, &sli_Lines);
    Prove(obj_Write, sli_Lines, str_Retry);
    return obj_Write;
}

std::string ProblemLine(const WriteProblem& obj_Problem) {
    return obj_Problem.str_Key.empty() ? obj_Problem.str_Why
                                       : obj_Problem.str_Key + ": " + obj_Problem.str_Why;
}

std::string ProblemsText(const std::vector<WriteProblem>& sli_Problems) {
    std::string str_Text;
    for (const WriteProblem& obj_Problem : sli_Problems) {
        str_Text += str_Text.empty() ? "" : " ";
        str_Text += ProblemLine(obj_Problem);
    }
    return str_Text;
}

CompareReplace WriteSetting(const FileEditLock& obj_Lock, const SettingsWrite& obj_Write,
                            std::string& str_Error) {
    if (!obj_Write.sli_Problems.empty()) {
        str_Error = ProblemsText(obj_Write.sli_Problems);
        return CompareReplace::Failed;
    }
    return ReplaceIfStill(obj_Lock, obj_Write.str_Read, obj_Write.str_New, str_Error,
                          PreviousConfigFilePath());
}

bool WriteSetting() {
    std::string str_Error;
    FileEditLock obj_Lock;
    std::string str_Text;
    if (!obj_Lock.Acquire(ConfigFilePath(), str_Error) ||
        !ReadLockedText(obj_Lock, str_Text, str_Error)) {
        ReportConfigError(str_Error);
        return false;
    }
    // map_Settings in the file's forms, as the commit has made them by now.
    SettingsMap map_Wanted;
    for (const std::string& str_Key : WrittenKeys()) {
        if (auto it = map_Settings.find(str_Key); it != map_Settings.end()) {
            map_Wanted.insert(*it);
        }
    }
    const SettingsWrite obj_Write = PrepareSettingsWrite(str_Text, map_Wanted);
    switch (WriteSetting(obj_Lock, obj_Write, str_Error)) {
        case CompareReplace::Replaced:
        case CompareReplace::Unchanged:
            map_SettingsBase = WrittenValues(obj_Write.str_New);
            return true;
        case CompareReplace::FileChanged:  // only a writer that ignores the lock gets here
            str_Error =
                ConfigFilePath() + ": another program changed it meanwhile; nothing was written.";
            break;
        case CompareReplace::Failed:
            break;
    }
    ReportConfigError(str_Error);
    return false;
}
