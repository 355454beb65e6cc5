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
#include "config/Upgrade.h"
#include "config/ValueRules.h"

namespace {

// Calls fn_Own with each line of str_Text that is a line of a key of sli_Keys and with that
// key: the key's own entry where the reader reads it, or a comment line that reads, without its
// comment mark, as exactly such an entry ("# HttpPort = 80"). A line that merely holds the
// name ("HttpPort.old", "Legacy-HttpPort", "[HttpPort notes]", "# HttpPort is the web port"),
// or stands below a section header or above the last empty one, is nobody's.
template <typename F>
void ForEachKeyLine(std::string_view str_Text, const std::set<std::string, std::less<>>& sli_Keys,
                    F fn_Own) {
    // What stands above the last empty header is discarded by the reader: nobody's line.
    size_t i_LastEmpty = 0;
    if (str_Text.find("[]") != std::string_view::npos) {
        ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
            if (obj_Line.e_Kind == IniLineKind::EmptySection) {
                i_LastEmpty = obj_Line.i_Number;
            }
            return true;
        });
    }
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        if (obj_Line.bl_Read && obj_Line.i_Number > i_LastEmpty) {
            const IniLine obj_Read = Uncommented(obj_Line);
            if (obj_Read.e_Kind == IniLineKind::Entry && sli_Keys.count(obj_Read.str_Key) != 0) {
                fn_Own(obj_Line, obj_Read.str_Key);
            }
        }
        return true;
    });
}

// Whether some comment line is a line of str_Key (where the writer would rewrite it).
bool NamedInComment(std::string_view str_Text, std::string_view str_Key) {
    bool bl_Named = false;
    ForEachKeyLine(str_Text, {std::string(str_Key)},
                   [&](const IniLine& obj_Line, std::string_view) {
                       bl_Named = bl_Named || obj_Line.e_Kind == IniLineKind::Comment;
                   });
    return bl_Named;
}

// ApplySettingsText, which also hands each line it changed, before and after, to p_Changed.
std::string RewriteLines(std::string_view str_Text, const SettingsMap& map_New,
                         std::vector<std::pair<std::string, std::string>>* p_Changed) {
    std::set<std::string, std::less<>> sli_Keys;
    for (const std::string& str_Key : WrittenKeys()) {
        if (map_New.count(str_Key) != 0) {
            sli_Keys.insert(str_Key);
        }
    }
    std::string str_Out;
    str_Out.reserve(str_Text.size());
    size_t i_Copied = 0;
    ForEachKeyLine(str_Text, sli_Keys, [&](const IniLine& obj_Line, std::string_view str_Key) {
        // From the key on the line is the writer's; what stands before it (blanks, a comment
        // mark) stays, and a CR at its end goes with the rest.
        const size_t i_Start = static_cast<size_t>(obj_Line.str_Raw.data() - str_Text.data());
        const size_t i_Key = static_cast<size_t>(str_Key.data() - str_Text.data());
        const size_t i_End = i_Start + obj_Line.str_Raw.size();
        std::string str_Line(str_Text.substr(i_Start, i_Key - i_Start));
        str_Line += std::string(str_Key) + " = " + map_New.find(std::string(str_Key))->second;
        if (str_Line == obj_Line.str_Raw) {
            return;
        }
        if (p_Changed != nullptr) {
            p_Changed->emplace_back(obj_Line.str_Raw, str_Line);
        }
        str_Out.append(str_Text.substr(i_Copied, i_Start - i_Copied));
        str_Out.append(str_Line);
        i_Copied = i_End;
    });
    str_Out.append(str_Text.substr(i_Copied));
    return str_Out;
}

// The proof of a new text, made from the lines that the rewrite changed: lines keep their
// number, and a changed line that is no entry or comment in either form (a header, a line
// without "=") could change what every later line means, so such a text is refused whole.
// Otherwise only the keys of changed lines can read otherwise; each is read in both texts.
void Prove(SettingsWrite& obj_Write,
           const std::vector<std::pair<std::string, std::string>>& sli_Lines,
           const Wording& obj_Retry) {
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
            {"", Say("conf/app.conf would not be read as before with the new text, so nothing "
                     "was written.")});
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
                 NoLineWording(obj_Write.str_Read, obj_Change.str_Key, &obj_Retry)});
        } else if (*str_Read != obj_Change.str_New) {
            obj_Write.sli_Problems.push_back(
                {obj_Change.str_Key, Say("conf/app.conf would not read back the value written, "
                                         "so nothing was written. Correct its line and %s.",
                                         {obj_Retry})});
        }
    }
    for (const std::string& str_Key : sli_Keys) {
        if (fn_Find(map_Before, str_Key) != fn_Find(map_After, str_Key)) {
            obj_Write.sli_Problems.push_back(
                {str_Key, Say("its line names a setting that is written, which would change it "
                              "too, so nothing was written. Correct the line and %s.",
                              {obj_Retry})});
        }
    }
}

}  // namespace

Wording NoLineWording(std::string_view str_Text, std::string_view str_Key, const Wording* p_Retry) {
    const bool bl_Comment = NamedInComment(str_Text, str_Key);
    const Wording obj_Line = Value(std::string(str_Key) + " =");
    if (p_Retry == nullptr) {
        return Say(bl_Comment ? "conf/app.conf has no line for it that is read (only a comment). "
                                "Add the line \"%s\"."
                              : "conf/app.conf has no line for it that is read. Add the line "
                                "\"%s\".",
                   {obj_Line});
    }
    return Say(bl_Comment ? "conf/app.conf has no line for it that is read (only a comment). Add "
                            "the line \"%s\" and %s."
                          : "conf/app.conf has no line for it that is read. Add the line \"%s\" "
                            "and %s.",
               {obj_Line, *p_Retry});
}

std::string ApplySettingsText(std::string_view str_Text, const SettingsMap& map_New) {
    return RewriteLines(str_Text, map_New, nullptr);
}

SettingsWrite PrepareSettingsWrite(std::string_view str_Read, const SettingsMap& map_Wanted,
                                   const Wording& obj_Retry, const SettingsMap* p_Read) {
    SettingsWrite obj_Write;
    obj_Write.str_Read = str_Read;
    SettingsMap map_Own;
    if (p_Read == nullptr) {
        if (std::optional<Wording> obj_Why = WholeFileProblem(str_Read)) {
            obj_Write.sli_Problems.push_back({"", std::move(*obj_Why)});
            return obj_Write;
        }
        map_Own = WrittenValues(str_Read);
        p_Read = &map_Own;
    }
    const SettingsMap& map_Read = *p_Read;
    // The entries that the upgrade would add: the console takes them with their defaults, and a
    // write of one adds its line where the upgrade would.
    auto a_Items = NewCfgItems();
    MarkCfgItems(str_Read, a_Items);
    auto fn_Upgraded = [&a_Items](std::string_view str_Key) -> const CfgItem* {
        for (const CfgItem& obj_Item : a_Items) {
            if (obj_Item.i_Pos == i_CfgNotFound && obj_Item.str_Name == str_Key) {
                return &obj_Item;
            }
        }
        return nullptr;
    };
    SettingsMap map_New;
    std::vector<std::string> sli_Added;  // keys whose line the write adds
    for (const std::string& str_Key : WrittenKeys()) {
        auto it = map_Wanted.find(str_Key);
        if (it == map_Wanted.end()) {
            continue;
        }
        std::string str_Old = ValueIn(map_Read, str_Key);
        const CfgItem* p_Upgraded = map_Read.count(str_Key) == 0 ? fn_Upgraded(str_Key) : nullptr;
        if (p_Upgraded != nullptr) {
            str_Old = UpgradeDefault(*p_Upgraded);
        }
        if (str_Old == it->second) {
            continue;
        }
        if (p_Upgraded != nullptr) {
            sli_Added.push_back(str_Key);
        }
        if (std::optional<Wording> obj_Why = StoreProblem(str_Key, it->second)) {
            obj_Write.sli_Problems.push_back({str_Key, std::move(*obj_Why)});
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
    if (!sli_Added.empty()) {
        // In the upgrade's order, at its place, found by its line in the text as it was read.
        const size_t i_At = UpgradeInsertOffset(str_Read);
        const size_t i_Line =
            static_cast<size_t>(std::count(str_Read.begin(), str_Read.begin() + i_At, '\n'));
        size_t i_NewAt = 0;
        for (size_t i = 0; i < i_Line; ++i) {
            i_NewAt = obj_Write.str_New.find('\n', i_NewAt) + 1;
        }
        std::string str_Block;
        for (size_t i = i_CfgItemCount; i-- > 0;) {
            const std::string_view str_Name = a_Items[i].str_Name;
            if (std::find(sli_Added.begin(), sli_Added.end(), str_Name) != sli_Added.end()) {
                const std::string str_Line =
                    std::string(str_Name) + " = " + map_New.find(std::string(str_Name))->second;
                sli_Lines.emplace_back("", str_Line);
                str_Block += str_Line + "\n";
            }
        }
        obj_Write.str_New.insert(i_NewAt, str_Block);
    }
    Prove(obj_Write, sli_Lines, obj_Retry);
    return obj_Write;
}

std::string ProblemsText(const std::vector<WriteProblem>& sli_Problems) {
    std::string str_Text;
    for (const WriteProblem& obj_Problem : sli_Problems) {
        str_Text += str_Text.empty() ? "" : " ";
        str_Text +=
            FaultLine(obj_Problem.str_Key.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{obj_Problem.str_Key},
                      obj_Problem.obj_Why);
    }
    return str_Text;
}

CompareReplace ReplaceWithWrite(const FileEditLock& obj_Lock, const SettingsWrite& obj_Write,
                                std::string& str_Error) {
    if (!obj_Write.sli_Problems.empty()) {
        str_Error = ProblemsText(obj_Write.sli_Problems);
        return CompareReplace::Failed;
    }
    return ReplaceIfStill(
        obj_Lock, obj_Write.str_Read,
        obj_Write.sli_Changes.empty() ? obj_Write.str_Read : std::string_view(obj_Write.str_New),
        str_Error, PreviousConfigFilePath());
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
    switch (ReplaceWithWrite(obj_Lock, obj_Write, str_Error)) {
        case CompareReplace::Replaced:
        case CompareReplace::Unchanged:
            map_SettingsBase =
                WrittenValues(obj_Write.sli_Changes.empty() ? obj_Write.str_Read
                                                            : std::string_view(obj_Write.str_New));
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
