#include "config/ValueRules.h"

#include <arpa/inet.h>

#include "base/Numeric.h"
#include "config/IniDocument.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "config/StoredValue.h"

namespace {

constexpr std::string_view str_QueueHost = "localhost:";

bool IsIpv4Address(const std::string& str_Text) {
    in_addr obj_Addr{};
    return ::inet_pton(AF_INET, str_Text.c_str(), &obj_Addr) == 1;
}

std::optional<Wording> QueueFormFault() {
    return Say("the value must be %s followed by the port.", {Value(std::string(str_QueueHost))});
}

// A number outside the bounds of its row's page, with the page's message; none within them and
// for a row without bounds.
std::optional<Wording> BoundsFault(const SettingRow& obj_Row, std::string_view str_Text) {
    if (obj_Row.obj_Bounds &&
        !CheckRange(str_Text, obj_Row.obj_Bounds->i_Min, obj_Row.obj_Bounds->i_Max)) {
        return RangeFault(obj_Row.str_Key);
    }
    return std::nullopt;
}

// The fault of one key's value as the file holds it (str_Raw) and as the console takes it
// (str_Shown); none when it passes.
std::optional<Wording> RowFault(const SettingRow& obj_Row, const std::string& str_Raw,
                                const std::string& str_Shown) {
    if (obj_Row.e_Codec == SettingCodec::LocalhostPort) {
        // The queue on this host, as the setup writes it ("127.0.0.1:" is taken alike).
        const size_t i_Colon = str_Raw.find(':');
        const std::string_view str_Host = std::string_view(str_Raw).substr(0, i_Colon);
        if (i_Colon == std::string::npos || str_Raw.find(':', i_Colon + 1) != std::string::npos ||
            (str_Host != "localhost" && str_Host != "127.0.0.1")) {
            return QueueFormFault();
        }
    }
    if (std::optional<Wording> obj_Why = BoundsFault(obj_Row, str_Shown)) {
        return obj_Why;
    }
    if (!obj_Row.a_Words[0].empty() && str_Shown != obj_Row.a_Words[0] &&
        str_Shown != obj_Row.a_Words[1]) {
        return Say("the value must be %s or %s.", {Value(std::string(obj_Row.a_Words[0])),
                                                   Value(std::string(obj_Row.a_Words[1]))});
    }
    // The file's text, not the form the setup shows ("0.0.0.0 (all)" is none of the server's).
    if (obj_Row.e_Form == ValueForm::Ipv4Address && !IsIpv4Address(str_Raw)) {
        return Say("the value must be an IPv4 address of this host, or %s for every address.",
                   {Value("0.0.0.0")});
    }
    if (obj_Row.e_Form == ValueForm::HostAndPort && !str_Raw.empty()) {
        // As the MariaDB page composes it: the host (an IPv6 one has colons of its own; an
        // empty one is the client library's local server), a colon, the port that the page's
        // connection test takes.
        const size_t i_Colon = str_Raw.rfind(':');
        if (i_Colon == std::string::npos ||
            !IsNumeric(std::string_view(str_Raw).substr(i_Colon + 1))) {
            return Say("the value must be the database server's host, a colon and its port.");
        }
    }
    return std::nullopt;
}

// The fault of a value as a write puts it in; none when it is stored as it stands.
std::optional<Wording> WrittenFault(const SettingRow& obj_Row, const std::string& str_Raw) {
    if (std::optional<Wording> obj_Why = StoreProblem(obj_Row.str_Key, str_Raw)) {
        return obj_Why;
    }
    if (obj_Row.e_Codec == SettingCodec::LocalhostPort && !str_Raw.starts_with(str_QueueHost)) {
        return QueueFormFault();
    }
    return std::nullopt;
}

}  // namespace

Wording RangeFault(std::string_view str_Key) {
    const Phrase obj_Message = RangeMessageOf(str_Key);
    if (obj_Message.p_Key == nullptr) {
        return Say("");
    }
    return Say("%s%s", {Value(obj_Message.p_Fixed), Say(obj_Message.p_Key)});
}

std::vector<ValueFault> ValueFaults(const SettingsMap& map_Raw,
                                    const std::set<std::string, std::less<>>& sli_Written) {
    IniDocument obj_Doc;
    obj_Doc.map_Unnamed = map_Raw;
    const SettingsMap map_Shown = LoadedSettings(obj_Doc);
    std::vector<ValueFault> sli_Faults;
    for (const SettingRow* p_Row : a_LoadedRows) {
        const std::string str_Key(p_Row->str_Key);
        if (!IsWrittenKey(str_Key)) {
            continue;
        }
        std::optional<Wording> obj_Why;
        bool bl_NoLine = false;
        if (map_Raw.count(str_Key) == 0) {
            // Nothing to judge, but a number that the pages bound is missing.
            if (p_Row->obj_Bounds) {
                bl_NoLine = true;
                obj_Why = Say("conf/app.conf has no line for it that is read.");
            }
        } else if (sli_Written.count(str_Key) != 0) {
            obj_Why = WrittenFault(*p_Row, ValueIn(map_Raw, str_Key));
        }
        if (!obj_Why && map_Raw.count(str_Key) != 0) {
            obj_Why = RowFault(*p_Row, ValueIn(map_Raw, str_Key), ValueIn(map_Shown, str_Key));
        }
        if (obj_Why) {
            sli_Faults.push_back({{str_Key}, std::move(*obj_Why), bl_NoLine});
        }
    }
    // The web pages lock one server on while the other is off. A switch without a line is off
    // too (its page shows Disable, and no bind test counts it on), but a file that names
    // neither says nothing of its web servers.
    auto fn_Off = [&map_Raw](SettingKey obj_Switch) {
        return map_Raw.count(obj_Switch) == 0 || ValueIn(map_Raw, obj_Switch) == "false";
    };
    if (fn_Off(Key("EnableHTTP")) && fn_Off(Key("EnableHTTPS")) &&
        (map_Raw.count(Key("EnableHTTP")) != 0 || map_Raw.count(Key("EnableHTTPS")) != 0)) {
        sli_Faults.push_back(
            {{Key("EnableHTTP"), Key("EnableHTTPS")},
             Say("both web servers are switched off, and the setup keeps one of them on.")});
    }
    // A collector switched on under the master switch off reads as off.
    for (SettingKey obj_Collector : {Key("SFlowEnabled"), Key("IPFIXEnabled")}) {
        if (ValueIn(map_Raw, obj_Collector) == "true" &&
            ValueIn(map_Raw, Key("EnableNetworkFlow")) == "false") {
            sli_Faults.push_back(
                {{Key("EnableNetworkFlow"), obj_Collector},
                 Say("%s is on while %s is false, which turns it off when conf/app.conf is read.",
                     {Value(obj_Collector), Value(Key("EnableNetworkFlow"))})});
        }
    }
    return sli_Faults;
}

std::optional<Wording> FieldFault(std::string_view str_Key, std::string_view str_Text) {
    if (const SettingRow* p_Row = FindSetting(str_Key)) {
        if (std::optional<Wording> obj_Why = BoundsFault(*p_Row, str_Text)) {
            return obj_Why;
        }
    }
    std::string str_Why;
    if (!CanStoreText(str_Key, str_Text, str_Why)) {
        return Value(str_Why);
    }
    return std::nullopt;
}

std::string FaultLine(const std::vector<std::string>& sli_Keys, const Wording& obj_Why,
                      const std::function<std::string(const std::string&)>& fn_Word) {
    std::string str_Line;
    for (const std::string& str_Key : sli_Keys) {
        str_Line += (str_Line.empty() ? "" : ", ") + str_Key;
    }
    const std::string str_Why = obj_Why.Text(fn_Word);
    return str_Line.empty() ? str_Why : str_Line + ": " + str_Why;
}
