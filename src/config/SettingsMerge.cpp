/*
 * Compares three states of the written keys: the file as last read, the file as it is now, and the
 * console's map. From them it decides which values a commit takes from the file, which it reports
 * as conflicts and which it writes. Raw file values go through LoadedSettings and FileValues
 * first, so both sides are compared in the form the console itself would write. The remaining
 * functions judge whether a text can be read whole and word the changes for the log and the audit
 * entry. The base and the file always come in as parameters.
 */
#include "config/SettingsMerge.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

SettingsMap map_SettingsBase;

void TakeFileValue(std::string_view str_Key, const SettingsMap& map_File, SettingsMap& map_Values) {
    // One file key can give several map entries: SyslogDbServerAddr "db1:3306" also sets
    // SyslogDbHost to "db1" and SyslogDbPort to "3306".
    for (auto& [str_Name, str_Value] :
         DisplayForms(str_Key, ValueIn(map_File, std::string(str_Key)))) {
        map_Values[str_Name] = std::move(str_Value);
    }
}

const std::vector<std::string>& WrittenKeys() {
    // Built once, on the first call, and never changed afterwards, so the returned reference stays
    // valid. The order of this list is the order of conflicts, log lines and audit keys.
    static const std::vector<std::string> sli_Keys = [] {
        std::vector<std::string> sli_Built;
        for (const SettingRow* p_Row : a_WrittenFirstRows) {
            sli_Built.emplace_back(p_Row->str_Key);
        }
        for (std::string_view str_Key : a_WriterKeys) {
            sli_Built.emplace_back(str_Key);
        }
        return sli_Built;
    }();
    return sli_Keys;
}

bool IsWrittenKey(std::string_view str_Key) {
    return std::find(WrittenKeys().begin(), WrittenKeys().end(), str_Key) != WrittenKeys().end();
}

SettingsMap WrittenValues(const IniDocument& obj_Doc) {
    SettingsMap map_Values;
    for (const std::string& str_Key : WrittenKeys()) {
        // A missing key gets no entry instead of an empty one, since the callers use count() to
        // tell a deleted line from a value that is empty.
        if (std::optional<std::string> str_Value = LookupValue(obj_Doc, str_Key)) {
            map_Values[str_Key] = std::move(*str_Value);
        }
    }
    return map_Values;
}

SettingsMap WrittenValues(std::string_view str_Text) {
    // After a bad line, what stands above it, as the loader takes it.
    return ParseIniKeys(str_Text, &IsWrittenKey);
}

SettingsMap FileValues(const SettingsMap& map_Values) {
    SettingsMap map_File;
    for (const std::string& str_Key : WrittenKeys()) {
        // Without this test an absent NsqServer would come out of FileForm as "localhost:", a
        // value nobody entered.
        if (map_Values.count(str_Key) != 0) {
            map_File[str_Key] = FileForm(str_Key, map_Values);
        }
    }
    return map_File;
}

SettingsMap RebasedOn(const SettingsMap& map_Base, const SettingsMap& map_File) {
    SettingsMap map_New = map_File;
    map_New.insert(map_Base.begin(), map_Base.end());  // only where the file has no value
    return map_New;
}

// Wraps the values in a document's unnamed section so that they take the same path as a real load.
// The result can hold keys that map_Written lacks: the two certificate paths appear as empty
// texts, and both collectors appear as "false" when the master switch is "false".
SettingsMap ConsoleFileValues(const SettingsMap& map_Written) {
    IniDocument obj_Doc;
    obj_Doc.map_Unnamed = map_Written;
    SettingsMap map_Values = FileValues(LoadedSettings(obj_Doc));
    // Only the written keys: the loader adds the others' forms, which nobody compares.
    for (auto it = map_Values.begin(); it != map_Values.end();) {
        it = IsWrittenKey(it->first) ? std::next(it) : map_Values.erase(it);
    }
    return map_Values;
}

namespace {

// The three sides of a comparison, each in the console's file forms.
struct ThreeWay {
    // CompareWithFile and SettingsToWrite unpack these members by position, so changing their
    // order would silently swap the sides of the comparison.
    SettingsMap map_Console, map_BaseForms, map_FileForms;
    ThreeWay(const SettingsMap& map_Base, const SettingsMap& map_File,
             const SettingsMap& map_Values)
        : map_Console(FileValues(map_Values)),
          map_BaseForms(ConsoleFileValues(map_Base)),
          map_FileForms(ConsoleFileValues(map_File)) {}
};

}  // namespace

FileMerge CompareWithFile(const SettingsMap& map_Base, const SettingsMap& map_File,
                          const SettingsMap& map_Values) {
    const auto [map_Console, map_BaseForms, map_FileForms] =
        ThreeWay(map_Base, map_File, map_Values);
    FileMerge obj_Merge;
    for (const std::string& str_Key : WrittenKeys()) {
        // Asks map_File, not map_FileForms, because the latter holds the certificate paths even
        // when the file has no line for them.
        if (map_File.count(str_Key) == 0) {
            continue;  // a line that went is no value that the file set
        }
        const std::string str_Base = ValueIn(map_BaseForms, str_Key);
        const std::string str_File = ValueIn(map_FileForms, str_Key);
        const std::string str_Console = ValueIn(map_Console, str_Key);
        // Either the file did not change the key, or it already says what the console says. With
        // base 80, file 80 and console 8080 the console's value simply stands.
        if (str_File == str_Base || str_File == str_Console) {
            continue;
        }
        // Base 80, file 81, console 80: only the file moved, so its value is to be taken over.
        // With console 8080 instead, both moved apart and the key is a conflict.
        if (str_Console == str_Base) {
            obj_Merge.sli_FromFile.push_back(str_Key);
        } else {
            obj_Merge.sli_Conflicts.push_back({str_Key, ValueIn(map_File, str_Key), str_Console});
        }
    }
    return obj_Merge;
}

SettingsMap SettingsToWrite(const SettingsMap& map_Base, const SettingsMap& map_File,
                            const SettingsMap& map_Values) {
    const auto [map_Console, map_BaseForms, map_FileForms] =
        ThreeWay(map_Base, map_File, map_Values);
    SettingsMap map_Write;
    for (const auto& [str_Key, str_Value] : map_Console) {
        // A key without a line in the file is measured against the base. Measured against the file
        // it would read as empty there, and each untouched value would count as a change.
        const SettingsMap& map_Than = map_File.count(str_Key) != 0 ? map_FileForms : map_BaseForms;
        if (str_Value != ValueIn(map_Than, str_Key)) {
            // A key whose value is equal but spelled differently in the file is left out, so the
            // file keeps its own spelling.
            map_Write[str_Key] = str_Value;
        }
    }
    return map_Write;
}

std::optional<Wording> WholeFileProblem(std::string_view str_Text, std::string_view str_File) {
    // The values follow the order of the placeholders: file, line number, then the sample entry,
    // which only the message for a line without "=" uses.
    auto fn_Line = [str_File](size_t i_Number, const char* p_Why) {
        return Say(p_Why, {Value(std::string(str_File)), Value(std::to_string(i_Number)),
                           Value("key = value")});
    };
    constexpr std::string_view str_ByteOrderMark = "\xEF\xBB\xBF";
    std::optional<Wording> obj_Bad;
    bool bl_Entry = false;
    bool bl_Blank = true;
    size_t i_Hiding = 0;  // the first named header since the start or the last empty one
    // Per written key: its line read now, the header that hid a line of it, the empty header
    // that discarded one.
    struct Seen {
        bool bl_Read = false;
        size_t i_HiddenBy = 0;
        size_t i_DiscardedBy = 0;
    };
    // The keys are views, so the text they point at must live until the last loop below has run.
    std::unordered_map<std::string_view, Seen> map_Seen;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        bl_Blank = bl_Blank && obj_Line.e_Kind == IniLineKind::Blank;
        switch (obj_Line.e_Kind) {
            case IniLineKind::Blank:
            case IniLineKind::Comment:
                return true;
            case IniLineKind::NoEquals:
                obj_Bad = fn_Line(obj_Line.i_Number,
                                  "%s line %s is not a %s line, so the settings below it cannot "
                                  "be read.");
                return false;
            case IniLineKind::Section:
                i_Hiding = i_Hiding != 0 ? i_Hiding : obj_Line.i_Number;
                return true;
            case IniLineKind::EmptySection:
                // An empty header throws away what was read above it. Only the first such loss of
                // a key is recorded, and clearing bl_Read lets a later line of the same key count
                // again.
                for (auto& [str_Key, obj_Seen] : map_Seen) {
                    if (obj_Seen.bl_Read && obj_Seen.i_DiscardedBy == 0) {
                        obj_Seen.i_DiscardedBy = obj_Line.i_Number;
                    }
                    obj_Seen.bl_Read = false;
                }
                i_Hiding = 0;
                return true;
            case IniLineKind::Entry:
                // The mark would become part of the first key's name, so that key would match no
                // known setting.
                if (obj_Line.i_Number == 1 && obj_Line.str_Raw.starts_with(str_ByteOrderMark)) {
                    obj_Bad = fn_Line(1,
                                      "%s line %s begins with a byte-order mark, so the setting "
                                      "on it cannot be read.");
                    return false;
                }
                bl_Entry = true;
                if (IsWrittenKey(obj_Line.str_Key)) {
                    Seen& obj_Seen = map_Seen[obj_Line.str_Key];
                    // A key may have both a line that is read and a hidden one. The hidden line
                    // matters only if bl_Read is still false at the end.
                    if (obj_Line.bl_Read) {
                        obj_Seen.bl_Read = true;
                    } else if (obj_Seen.i_HiddenBy == 0) {
                        obj_Seen.i_HiddenBy = i_Hiding;
                    }
                }
                return true;
        }
        return true;
    });
    if (obj_Bad) {
        return obj_Bad;
    }
    if (!bl_Entry) {
        return Say(bl_Blank ? "%s is empty, so its settings cannot be read."
                            : "%s holds no %s line, so its settings cannot be read.",
                   {Value(std::string(str_File)), Value("key = value")});
    }
    // A written key that the reader does not take at all: the first line that took it away.
    size_t i_First = 0;
    bool bl_Hidden = false;
    for (const auto& [str_Key, obj_Seen] : map_Seen) {
        if (obj_Seen.bl_Read) {
            continue;
        }
        for (auto [i_Cause, bl_Header] :
             {std::pair{obj_Seen.i_HiddenBy, true}, std::pair{obj_Seen.i_DiscardedBy, false}}) {
            if (i_Cause != 0 && (i_First == 0 || i_Cause < i_First)) {
                i_First = i_Cause;
                bl_Hidden = bl_Header;
            }
        }
    }
    // Keys that appear nowhere in the text never enter map_Seen, so a merely missing setting is no
    // problem here.
    if (i_First == 0) {
        return std::nullopt;
    }
    return fn_Line(i_First, bl_Hidden ? "%s line %s is a section header, so the settings below it "
                                        "cannot be read."
                                      : "%s line %s is an empty section header, which discards "
                                        "the settings above it.");
}

Wording ShownWording(std::string_view str_Key, const std::string& str_Value) {
    return IsSecretSetting(str_Key) ? Say("(hidden)") : Value(str_Value);
}

std::vector<SettingChange> ChangedSettings(std::string_view str_Before,
                                           std::string_view str_After) {
    const SettingsMap map_Before = WrittenValues(str_Before);
    const SettingsMap map_After = WrittenValues(str_After);
    std::vector<SettingChange> sli_Changes;
    for (const std::string& str_Key : WrittenKeys()) {
        std::string str_Old = ValueIn(map_Before, str_Key);
        std::string str_New = ValueIn(map_After, str_Key);
        if (str_Old != str_New) {
            sli_Changes.push_back({str_Key, std::move(str_Old), std::move(str_New)});
        }
    }
    return sli_Changes;
}

std::string ChangeLine(const SettingChange& obj_Change) {
    // Must come before the general line, which would put the old and the new password into the
    // log.
    if (IsSecretSetting(obj_Change.str_Key)) {
        return obj_Change.str_Key + ": changed";
    }
    return obj_Change.str_Key + ": " + obj_Change.str_Old + " -> " + obj_Change.str_New;
}

// Holds key names only, so secrets need no special case: changes to HttpPort and HTTPSPort give
// "System setup: HttpPort, HTTPSPort."
std::string SetupAuditText(const std::vector<SettingChange>& sli_Changes,
                           std::string_view str_Head) {
    std::string str_Text(str_Head);
    for (size_t i = 0; i < sli_Changes.size(); ++i) {
        str_Text += (i == 0 ? "" : ", ") + sli_Changes[i].str_Key;
    }
    return str_Text + ".";
}

SettingsMap LoadedSettings(const IniDocument& obj_Doc) {
    SettingsMap map_Values;
    for (const SettingRow* p_Row : a_LoadedRows) {
        std::string str_Name(p_Row->str_Key);
        if (auto str_Value = LookupValue(obj_Doc, str_Name)) {
            map_Values[str_Name] = *str_Value;
        }
    }
    // The master switch of flow collection overrides both collectors when it is off.
    auto it = map_Values.find(Key("EnableNetworkFlow"));
    // Only the exact text "false" counts; a missing switch or any other text leaves the collectors
    // as the file has them. The two entries are set even when the file lacks their lines.
    if (it != map_Values.end() && it->second == "false") {
        map_Values[Key("SFlowEnabled")] = "false";
        map_Values[Key("IPFIXEnabled")] = "false";
    }
    ToDisplayForms(map_Values);
    return map_Values;
}

void ToDisplayForms(SettingsMap& map_Values) {
    // The loaded keys whose display form differs from the file's, in table order: OutboundIP,
    // the certificate and key paths, NsqServer, SyslogDbServerAddr.
    for (const SettingRow* p_Row : a_LoadedRows) {
        if (p_Row->e_Codec != SettingCodec::Plain) {
            // May insert new keys into map_Values, which is harmless because the loop walks the
            // table and not the map.
            ToDisplayForm(p_Row->str_Key, map_Values);
        }
    }
}
