/*
 * Compares three states of the settings: the values read at load (the base), the file's values
 * now, and the console's map. Comparisons are made in file form, so display forms are converted
 * back first. CompareWithFile sorts keys whose file value has moved into those to take from the
 * file and those in conflict, and TakeFileValue carries a file value into a display map.
 * ChangedSettings compares two file texts, and its result feeds the change lines and audit text.
 */
#include "config/SettingsMerge.h"

// Holds file forms, not display forms; GetSettings fills it before the loaded values are
// normalised.
SettingsMap map_SettingsBase;

// One key can set several entries, since each pair DisplayForms returns is stored under its own
// name. A key missing from map_File is passed on as empty text.
void TakeFileValue(std::string_view str_Key, const SettingsMap& map_File, SettingsMap& map_Values) {
    for (auto& [str_Name, str_Value] :
         DisplayForms(str_Key, ValueIn(map_File, std::string(str_Key)))) {
        map_Values[str_Name] = std::move(str_Value);
    }
}

// Built once, on the first call. Its order is the order of every result list here.
const std::vector<std::string>& WrittenKeys() {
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

// A key the document lacks gets no entry, but ValueIn later reads it as empty, so a missing line
// and an empty value compare equal.
SettingsMap WrittenValues(const IniDocument& obj_Doc) {
    SettingsMap map_Values;
    for (const std::string& str_Key : WrittenKeys()) {
        if (std::optional<std::string> str_Value = LookupValue(obj_Doc, str_Key)) {
            map_Values[str_Key] = std::move(*str_Value);
        }
    }
    return map_Values;
}

SettingsMap WrittenValues(std::string_view str_Text) {
    IniDocument obj_Doc;
    std::string str_Error;
    // After a bad line, what stands above it, as the loader takes it.
    ParseIniText(obj_Doc, str_Text, str_Error);
    return WrittenValues(obj_Doc);
}

// Keys missing from map_Values are left out instead of being written as empty.
SettingsMap FileValues(const SettingsMap& map_Values) {
    SettingsMap map_File;
    for (const std::string& str_Key : WrittenKeys()) {
        if (map_Values.count(str_Key) != 0) {
            map_File[str_Key] = FileForm(str_Key, map_Values);
        }
    }
    return map_File;
}

FileMerge CompareWithFile(const SettingsMap& map_Base, const SettingsMap& map_File,
                          const SettingsMap& map_Values) {
    const SettingsMap map_Console = FileValues(map_Values);
    FileMerge obj_Merge;
    for (const std::string& str_Key : WrittenKeys()) {
        const std::string str_Base = ValueIn(map_Base, str_Key);
        const std::string str_File = ValueIn(map_File, str_Key);
        const std::string str_Console = ValueIn(map_Console, str_Key);
        // Nothing to settle when the file still holds the base, where a console edit simply
        // stands, or already holds the console's value. With base "1" and file "2", console "2"
        // stops here, "1" takes the file's value, and "3" is a conflict.
        if (str_File == str_Base || str_File == str_Console) {
            continue;
        }
        // What the console writes for a value it loaded and left alone: the base through the
        // display form and back ("127.0.0.1:4150" comes back as "localhost:4150", a quoted
        // path without its quotes). Only a value other than that is the operator's change.
        SettingsMap map_Loaded;
        TakeFileValue(str_Key, map_Base, map_Loaded);
        if (str_Console == ValueIn(FileValues(map_Loaded), str_Key)) {
            obj_Merge.sli_FromFile.push_back(str_Key);
        } else {
            obj_Merge.sli_Conflicts.push_back({str_Key, str_File, str_Console});
        }
    }
    return obj_Merge;
}

std::string ShownValue(std::string_view str_Key, const std::string& str_Value) {
    return IsSecretSetting(str_Key) ? std::string("(hidden)") : str_Value;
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

// For a secret setting neither the old nor the new value enters the text.
std::string ChangeLine(const SettingChange& obj_Change) {
    if (IsSecretSetting(obj_Change.str_Key)) {
        return obj_Change.str_Key + ": changed";
    }
    return obj_Change.str_Key + ": " + obj_Change.str_Old + " -> " + obj_Change.str_New;
}

// Names keys only, never values, as in "System setup: SFlowEnabled, IPFIXEnabled."
std::string SetupAuditText(const std::vector<SettingChange>& sli_Changes) {
    std::string str_Text = "System setup: ";
    for (size_t i = 0; i < sli_Changes.size(); ++i) {
        str_Text += (i == 0 ? "" : ", ") + sli_Changes[i].str_Key;
    }
    return str_Text + ".";
}
