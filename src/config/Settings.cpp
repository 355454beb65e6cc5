#include "config/Settings.h"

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

void GetSettings() {
    AddUpdateItem();  // reports its own failure; the load goes on with what the file holds

    IniDocument obj_Doc;
    std::string str_Error;
    if (!LoadIniDocument(obj_Doc, ConfigFilePath(), str_Error)) {
        // After a bad line the entries above it are still used.
        ReportConfigError(str_Error);
    }
    // What the commit later compares the file with: its values as read now, before the map
    // normalises them.
    map_SettingsBase = WrittenValues(obj_Doc);

    map_Settings = LoadedSettings(obj_Doc);
    str_sFlowSR = GetSetting("SFlowSamplingRate");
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
    auto it = map_Values.find("EnableNetworkFlow");
    if (it != map_Values.end() && it->second == "false") {
        map_Values["SFlowEnabled"] = "false";
        map_Values["IPFIXEnabled"] = "false";
    }
    ToDisplayForms(map_Values);
    return map_Values;
}

void ToDisplayForms(SettingsMap& map_Values) {
    // The loaded keys whose display form differs from the file's, in table order: OutboundIP,
    // the certificate and key paths, NsqServer, SyslogDbServerAddr.
    for (const SettingRow* p_Row : a_LoadedRows) {
        if (p_Row->e_Codec != SettingCodec::Plain) {
            ToDisplayForm(p_Row->str_Key, map_Values);
        }
    }
}

void Resettings() {
    ToDisplayForms(map_Settings);
}
