#include "setup/ConfigCheck.h"

#include "config/ConfigFile.h"
#include "config/FileText.h"
#include "config/IniDocument.h"
#include "config/Numeric.h"
#include "config/Settings.h"
#include "config/Upgrade.h"
#include "mariadb/MariaDbClient.h"
#include "rpc/Lrpc.h"
#include "setup/Pages.h"
#include "setup/PortChecks.h"
#include "setup/TlsCheck.h"

namespace {

constexpr std::string_view str_PasswordKey = "SyslogDbPassword";

std::string ValueOf(const SettingsMap& map_Values, std::string_view str_Key) {
    auto it = map_Values.find(std::string(str_Key));
    return it == map_Values.end() ? std::string() : it->second;
}

void Problem(const CheckSink& fn_Sink, const std::string& str_Keys, const std::string& str_Why) {
    fn_Sink({true, str_Keys + ": " + str_Why});
}

// The values the pages would refuse, in the loader's order of the keys.
void CheckRanges(const SettingsMap& map_Values, const CheckSink& fn_Sink) {
    for (const SettingRow* p_Row : a_LoadedRows) {
        std::optional<Bounds> obj_Bounds = p_Row->obj_Bounds;
        std::string str_Message = RangeMessageOf(p_Row->str_Key);
        if (!obj_Bounds || str_Message.empty()) {
            continue;
        }
        if (!CheckRange(ValueOf(map_Values, p_Row->str_Key), obj_Bounds->i_Min,
                        obj_Bounds->i_Max)) {
            Problem(fn_Sink, std::string(p_Row->str_Key), str_Message);
        }
    }
}

// As the commit binds them, on the any-address as "0.0.0.0" and the NSQ port as the bare port;
// but every failure is reported, not only the first.
void CheckBinds(SettingsMap map_Values, const CheckSink& fn_Sink) {
    ToFileForm("OutboundIP", map_Values);
    for (const SettingRow* p_Row : a_BindRows) {
        const ServicePort& obj_Port = p_Row->obj_Port;
        if (!BindTestApplies(obj_Port, map_Values)) {
            continue;
        }
        std::string str_Ip = obj_Port.bl_Loopback ? "127.0.0.1" : ValueOf(map_Values, "OutboundIP");
        std::string str_Error =
            ListenTest(obj_Port.i_Protocol, str_Ip, ValueOf(map_Values, p_Row->str_Key));
        if (!str_Error.empty()) {
            Problem(fn_Sink, std::string(p_Row->str_Key), str_Error + obj_Port.p_Suffix);
        }
    }
}

}  // namespace

bool LoadSettingsForCheck(SettingsMap& map_Values, std::string& str_Error) {
    std::string str_Text;
    if (!ReadWholeFile(ConfigFilePath(), str_Text, str_Error)) {
        return false;
    }
    IniDocument obj_Doc;
    if (!ParseIniText(obj_Doc, UpgradeConfigText(str_Text), str_Error)) {
        // The reader quotes the bad line, which may be the password's without its "=".
        if (str_Error.find(str_PasswordKey) != std::string::npos) {
            str_Error = "a line that mentions " + std::string(str_PasswordKey) +
                        " is NOT a valid key/value pair (the line is not shown)";
        }
        return false;
    }
    map_Values = LoadedSettings(obj_Doc);
    return true;
}

void CheckConfigFile(const CheckSink& fn_Sink) {
    SettingsMap map_Values;
    std::string str_Error;
    // Without the whole file every later check would only report what is missing.
    if (!LoadSettingsForCheck(map_Values, str_Error)) {
        Problem(fn_Sink, "conf/app.conf", str_Error);
        return;
    }
    CheckRanges(map_Values, fn_Sink);
    for (const PortDuplicate& obj_Pair : PortDuplicates(map_Values)) {
        Problem(fn_Sink, obj_Pair.str_Key + ", " + obj_Pair.str_OtherKey, obj_Pair.str_Message);
    }
    // A running server holds its own ports, so every bind test would fail.
    if (IsOrvantaStart(StrToInt(ValueOf(map_Values, "LrpcPort")))) {
        fn_Sink({false,
                 "Note: Orvanta is running and holds its ports, so they were not "
                 "bind-tested."});
    } else {
        CheckBinds(map_Values, fn_Sink);
    }
    // The pair is checked even while HTTPS is off: the server loads it either way.
    std::string str_Tls =
        CheckCertKeyPair(ValueOf(map_Values, "HTTPSCertFile"), ValueOf(map_Values, "HTTPSKeyFile"));
    if (!str_Tls.empty()) {
        Problem(fn_Sink, "HTTPSCertFile, HTTPSKeyFile", str_Tls + " << HTTPS >>");
    }
    if (ValueOf(map_Values, "SyslogDbType") == "1") {
        std::string str_Db = TestMariaDB(
            ValueOf(map_Values, "SyslogDbHost"), ValueOf(map_Values, "SyslogDbPort"),
            ValueOf(map_Values, "SyslogDbUsername"), ValueOf(map_Values, str_PasswordKey));
        if (!str_Db.empty()) {
            Problem(fn_Sink, "SyslogDbServerAddr, SyslogDbUsername, SyslogDbPassword",
                    str_Db + " << MariaDB >>");
        }
    }
}
