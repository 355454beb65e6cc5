#include "setup/ServiceChecks.h"

#include "mariadb/MariaDbClient.h"
#include "setup/PortChecks.h"
#include "setup/TlsCheck.h"

void BindTests(const SettingsMap& map_Values, const BindChoice& fn_Binds,
               const std::function<bool(const ServiceCheckFailure&)>& fn_Failure) {
    const std::string str_OutboundIP = ValueIn(map_Values, Key("OutboundIP"));
    for (const SettingRow* p_Row : a_BindRows) {
        const ServicePort& obj_Port = p_Row->obj_Port;
        if (!BindTestApplies(obj_Port, map_Values) || !fn_Binds(p_Row->str_Key)) {
            continue;
        }
        const std::string str_Ip = obj_Port.bl_Loopback ? "127.0.0.1" : str_OutboundIP;
        std::string str_Error =
            ListenTest(obj_Port.i_Protocol, str_Ip, ValueIn(map_Values, p_Row->str_Key));
        if (!str_Error.empty() &&
            !fn_Failure({{std::string(p_Row->str_Key)}, str_Error + obj_Port.p_Suffix})) {
            return;
        }
    }
}

std::optional<ServiceCheckFailure> TlsPairFailure(const SettingsMap& map_Values) {
    std::string str_Error = CheckCertKeyPair(ValueIn(map_Values, Key("HTTPSCertFile")),
                                             ValueIn(map_Values, Key("HTTPSKeyFile")));
    if (str_Error.empty()) {
        return std::nullopt;
    }
    return ServiceCheckFailure{{Key("HTTPSCertFile"), Key("HTTPSKeyFile")},
                               str_Error + " << HTTPS >>"};
}

std::optional<ServiceCheckFailure> DatabaseFailure(const SettingsMap& map_Values) {
    if (ValueIn(map_Values, Key("SyslogDbType")) != "1") {
        return std::nullopt;
    }
    std::string str_Error = TestMariaDB(
        ValueIn(map_Values, Key("SyslogDbHost")), ValueIn(map_Values, Key("SyslogDbPort")),
        ValueIn(map_Values, Key("SyslogDbUsername")), ValueIn(map_Values, Key("SyslogDbPassword")));
    if (str_Error.empty()) {
        return std::nullopt;
    }
    return ServiceCheckFailure{
        {Key("SyslogDbServerAddr"), Key("SyslogDbUsername"), Key("SyslogDbPassword")},
        str_Error + " << MariaDB >>"};
}
