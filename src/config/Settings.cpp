#include "config/Settings.h"

#include "base/FileText.h"
#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/Report.h"
#include "config/SettingsMerge.h"
#include "config/SettingsRegistry.h"

std::unordered_map<std::string, std::string> map_Settings;
std::string str_sFlowSR;

std::string GetSetting(std::string_view str_Key) {
    return ValueIn(map_Settings, str_Key);
}

namespace {

// How much of a bad line an error quotes.
constexpr size_t i_QuotedBytes = 200;

void LoadSettingsDocument(const IniDocument& obj_Doc) {
    // What the commit later compares the file with: its values as read now, before the map
    // normalises them.
    map_SettingsBase = WrittenValues(obj_Doc);
    map_Settings = LoadedSettings(obj_Doc);
    str_sFlowSR = GetSetting(Key("SFlowSamplingRate"));
}

}  // namespace

std::string ShownConfError(const std::string& str_Error, std::string_view str_Text) {
    constexpr std::string_view str_Head = "Came accross an error : ";
    constexpr std::string_view str_Tail = " is NOT a valid key/value pair";
    if (!str_Error.starts_with(str_Head) || !str_Error.ends_with(str_Tail)) {
        return str_Error;
    }
    std::string_view str_Line(str_Error);
    str_Line.remove_prefix(str_Head.size());
    str_Line.remove_suffix(str_Tail.size());
    // The password's line without its "=" may hold the password, in whatever case its key is
    // written.
    auto fn_Lower = [](std::string_view s) {
        std::string str_Lower(s);
        for (char& c : str_Lower) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return str_Lower;
    };
    // A password's value wrapped onto the next line (an editor, a paste) is that bad line.
    bool bl_AfterPassword = false;
    size_t i_PasswordLine = 0;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        if (obj_Line.e_Kind == IniLineKind::NoEquals) {
            bl_AfterPassword = i_PasswordLine != 0 && i_PasswordLine + 1 == obj_Line.i_Number;
            return false;
        }
        if (obj_Line.e_Kind == IniLineKind::Entry &&
            fn_Lower(obj_Line.str_Key).find(fn_Lower(std::string(SecretKey()))) !=
                std::string::npos) {
            i_PasswordLine = obj_Line.i_Number;
        }
        return true;
    });
    if (bl_AfterPassword ||
        fn_Lower(str_Line).find(fn_Lower(std::string(SecretKey()))) != std::string::npos) {
        return "a line that mentions " + std::string(SecretKey()) +
               " is NOT a valid key/value pair (the line is not shown)";
    }
    if (str_Line.size() <= i_QuotedBytes) {
        return str_Error;
    }
    return std::string(str_Head) + std::string(str_Line.substr(0, i_QuotedBytes)) + "..." +
           std::string(str_Tail);
}

void GetSettings() {
    // The upgrade reads the file and gives the text it leaves; only when it cannot is the file
    // read again, for the load's own error.
    std::string str_Text;
    std::string str_Error;
    const bool bl_Upgraded = AddUpdateItem(&str_Text);
    IniDocument obj_Doc;
    if (!bl_Upgraded && !ReadWholeFile(ConfigFilePath(), str_Text, str_Error)) {
        ReportConfigError(str_Error);
        LoadSettingsDocument(obj_Doc);
        return;
    }
    // Only the keys the console loads are held, however long the file.
    obj_Doc.map_Unnamed = ParseIniKeys(str_Text, &IsLoadedKey, &str_Error);
    if (!str_Error.empty()) {
        // After a bad line the entries above it are still used.
        ReportConfigError(ShownConfError(str_Error, str_Text));
    }
    LoadSettingsDocument(obj_Doc);
}

void LoadSettingsText(std::string_view str_Text) {
    IniDocument obj_Doc;
    obj_Doc.map_Unnamed = ParseIniKeys(str_Text, &IsLoadedKey);
    LoadSettingsDocument(obj_Doc);
}

void Resettings() {
    ToDisplayForms(map_Settings);
}
