#include "config/StoredValue.h"

#include <algorithm>

#include "config/IniDocument.h"
#include "config/SettingsRegistry.h"

namespace {

// The reason, in plain words, why the value cannot be stored as it is; nullptr when it can.
const char* Problem(std::string_view str_Key, std::string_view str_Value) {
    const SettingRow* p_Row = FindSetting(str_Key);
    const SettingCodec e_Codec = p_Row != nullptr ? p_Row->e_Codec : SettingCodec::Plain;
    if (str_Value.find_first_of("\r\n") != std::string_view::npos) {
        return "the value holds a line break, which conf/app.conf cannot store.";
    }
    if (str_Value.find('\0') != std::string_view::npos) {
        return "the value holds a NUL byte, which conf/app.conf cannot store.";
    }
    std::string_view str_Trimmed = TrimIniSpace(str_Value);
    if (str_Trimmed.data() != str_Value.data()) {
        return "the value begins with white space, which is lost when conf/app.conf is read.";
    }
    if (str_Trimmed.size() != str_Value.size()) {
        return "the value ends with white space, which is lost when conf/app.conf is read.";
    }
    if (e_Codec == SettingCodec::Unquoted && !str_Value.empty() &&
        (str_Value.front() == '"' || str_Value.back() == '"')) {
        return "the value begins or ends with a double quote, which is removed when "
               "conf/app.conf is read.";
    }
    if (e_Codec == SettingCodec::LocalhostPort &&
        std::count(str_Value.begin(), str_Value.end(), ':') > 1) {
        return "the value holds more than one colon, and only the part between the first two "
               "is kept when conf/app.conf is read.";
    }
    return nullptr;
}

}  // namespace

std::optional<Wording> StoreProblem(std::string_view str_Key, std::string_view str_Value) {
    const char* p_Problem = Problem(str_Key, str_Value);
    if (p_Problem == nullptr) {
        return std::nullopt;
    }
    return Say(p_Problem);
}

bool CanStoreValue(std::string_view str_Key, std::string_view str_Value, std::string& str_Why) {
    const char* p_Problem = Problem(str_Key, str_Value);
    if (p_Problem == nullptr) {
        return true;
    }
    str_Why = std::string(str_Key) + ": " + p_Problem;
    return false;
}

bool CanStoreText(std::string_view str_Key, std::string_view str_Text, std::string& str_Why) {
    // The other part of the address stands in as one plain character: a fault of the address
    // (a line break, NUL, white space at its start or end) then lies in the part checked.
    if (str_Key == a_DbAddressParts[0]) {
        return CanStoreValue(Key("SyslogDbServerAddr"), JoinHostAndPort(str_Text, "0"), str_Why);
    }
    if (str_Key == a_DbAddressParts[1]) {
        return CanStoreValue(Key("SyslogDbServerAddr"), JoinHostAndPort("h", str_Text), str_Why);
    }
    const SettingsMap map_One{{std::string(str_Key), std::string(str_Text)}};
    return CanStoreValue(str_Key, FileForm(str_Key, map_One), str_Why);
}
