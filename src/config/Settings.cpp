#include "config/Settings.h"

#include <array>
#include <string_view>
#include <vector>

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/Report.h"

std::unordered_map<std::string, std::string> map_Settings;
std::string str_sFlowSR;

namespace {

// The keys of conf/app.conf that the console edits, in the order they are loaded.
constexpr std::array<std::string_view, 33> a_SettingKeys{
    "OutboundIP",
    "TimeSeriesDBPort",
    "TimeSeriesHttpPort",
    "HttpPort",
    "HTTPSPort",
    "EnableHTTP",
    "EnableHTTPS",
    "HTTPSCertFile",
    "HTTPSKeyFile",
    "EnableSMNPTrap",
    "SMNPTrapPort",
    "NsqServer",
    "GrafanaServerPort",
    "GrafanaServerHttpsPort",
    "SFlowPort",
    "SFlowSamplingRate",
    "SFlowCounterSamplingInterval",
    "IPFIXPort",
    "IPFIXActiveTimeout",
    "IPFIXInactiveTimeout",
    "EnableNetworkFlow",
    "SFlowEnabled",
    "IPFIXEnabled",
    "LrpcPort",
    "SyslogEnabled",
    "SyslogPort",
    "SyslogRetentionDays",
    "SyslogDbType",
    "SyslogDbServerAddr",
    "SyslogDbUsername",
    "SyslogDbPassword",
    "etcdClientPort",
    "etcdPeerPort",
};

// The pieces of str_Text between the ':' characters (one piece when there is none).
std::vector<std::string> SplitAtColons(const std::string& str_Text) {
    std::vector<std::string> sli_Pieces;
    size_t i_Start = 0;
    for (;;) {
        size_t i_Colon = str_Text.find(':', i_Start);
        if (i_Colon == std::string::npos) {
            sli_Pieces.push_back(str_Text.substr(i_Start));
            return sli_Pieces;
        }
        sli_Pieces.push_back(str_Text.substr(i_Start, i_Colon - i_Start));
        i_Start = i_Colon + 1;
    }
}

// str_Text without the double quotes at either end; quotes inside stay.
std::string TrimQuotes(const std::string& str_Text) {
    size_t i_First = str_Text.find_first_not_of('"');
    if (i_First == std::string::npos) {
        return std::string();
    }
    size_t i_Last = str_Text.find_last_not_of('"');
    return str_Text.substr(i_First, i_Last - i_First + 1);
}

}  // namespace

std::string GetSetting(const std::string& str_Key) {
    auto it = map_Settings.find(str_Key);
    return it == map_Settings.end() ? std::string() : it->second;
}

void GetSettings() {
    AddUpdateItem();  // reports its own failure; the load goes on with what the file holds

    IniDocument obj_Doc;
    std::string str_Error;
    if (!LoadIniDocument(obj_Doc, ConfigFilePath(), str_Error)) {
        // After a bad line the entries above it are still used.
        ReportConfigError(str_Error);
    }

    map_Settings.clear();
    for (std::string_view str_Key : a_SettingKeys) {
        std::string str_Name(str_Key);
        if (auto str_Value = LookupValue(obj_Doc, str_Name)) {
            map_Settings[str_Name] = *str_Value;
        }
    }
    // The master switch of flow collection overrides both collectors when it is off.
    if (GetSetting("EnableNetworkFlow") == "false") {
        map_Settings["SFlowEnabled"] = "false";
        map_Settings["IPFIXEnabled"] = "false";
    }
    Resettings();
    str_sFlowSR = GetSetting("SFlowSamplingRate");
}

void Resettings() {
    // The setup dialog shows the any-address in this form; the commit turns it back.
    if (GetSetting("OutboundIP") == "0.0.0.0") {
        map_Settings["OutboundIP"] = "0.0.0.0 (all)";
    }
    map_Settings["HTTPSCertFile"] = TrimQuotes(GetSetting("HTTPSCertFile"));
    map_Settings["HTTPSKeyFile"] = TrimQuotes(GetSetting("HTTPSKeyFile"));

    // The message queue page edits the port alone; the commit writes "localhost:" back in front.
    std::string str_Nsq = GetSetting("NsqServer");
    if (str_Nsq.find(':') != std::string::npos) {
        map_Settings["NsqServer"] = SplitAtColons(str_Nsq)[1];
    }

    std::vector<std::string> sli_Db = SplitAtColons(GetSetting("SyslogDbServerAddr"));
    if (sli_Db.size() == 2) {
        map_Settings["SyslogDbHost"] = sli_Db[0];
        map_Settings["SyslogDbPort"] = sli_Db[1];
    }
}
