/*
 * Looks up rows of the settings table and converts values between the file's form and the form the
 * map holds. FindSetting is the base of the lookups, which answer an unknown key with a neutral
 * default instead of failing. DisplayForms and FileForm are the two directions of the conversion,
 * each choosing by the row's codec, so a new codec needs a case in both; ToDisplayForm and
 * ToFileForm apply them to a map in place. The round trip need not restore the file's exact text,
 * since dropped quotes are not put back.
 */
#include "config/SettingsRegistry.h"

namespace {

// The any-address as the file and the bind tests have it.
constexpr std::string_view str_AnyAddress = "0.0.0.0";

// The pieces of str_Text between the ':' characters (one piece when there is none).
std::vector<std::string> SplitAtColons(std::string_view str_Text) {
    // The result has at least one piece, and empty pieces are kept: "db1:" gives "db1" and "",
    // while "::1" gives "", "" and "1".
    std::vector<std::string> sli_Pieces;
    size_t i_Start = 0;
    for (;;) {
        size_t i_Colon = str_Text.find(':', i_Start);
        if (i_Colon == std::string_view::npos) {
            sli_Pieces.emplace_back(str_Text.substr(i_Start));
            return sli_Pieces;
        }
        sli_Pieces.emplace_back(str_Text.substr(i_Start, i_Colon - i_Start));
        // May equal the length of the text after a final colon; substr accepts that and gives the
        // empty last piece.
        i_Start = i_Colon + 1;
    }
}

// str_Text without the double quotes at either end; quotes inside stay.
std::string TrimQuotes(std::string_view str_Text) {
    size_t i_First = str_Text.find_first_not_of('"');
    // The text is empty or nothing but quotes. Past this point the search from the end is sure to
    // find a character.
    if (i_First == std::string_view::npos) {
        return std::string();
    }
    size_t i_Last = str_Text.find_last_not_of('"');
    return std::string(str_Text.substr(i_First, i_Last - i_First + 1));
}

SettingCodec CodecOf(std::string_view str_Key) {
    const SettingRow* p_Row = FindSetting(str_Key);
    return p_Row != nullptr ? p_Row->e_Codec : SettingCodec::Plain;
}

// Unlike ValueIn, keeps an absent key apart from an empty value, which DisplayForms needs.
std::optional<std::string> Find(const SettingsMap& map_Values, std::string_view str_Key) {
    auto it = map_Values.find(std::string(str_Key));
    if (it == map_Values.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

// Compares the exact text, case included. The pointer leads into the constant table, so it stays
// valid and nobody has to free it.
const SettingRow* FindSetting(std::string_view str_Key) {
    for (const SettingRow& obj_Row : a_SettingRows) {
        if (obj_Row.str_Key == str_Key) {
            return &obj_Row;
        }
    }
    return nullptr;
}

// An unknown key and a known key without bounds give the same answer, so nullopt does not show
// that a key is unknown.
std::optional<Bounds> BoundsOf(std::string_view str_Key) {
    const SettingRow* p_Row = FindSetting(str_Key);
    return p_Row != nullptr ? p_Row->obj_Bounds : std::nullopt;
}

Phrase RangeMessageOf(std::string_view str_Key) {
    const SettingRow* p_Row = FindSetting(str_Key);
    return p_Row != nullptr ? p_Row->obj_Message : Phrase{};
}

bool IsLoadedKey(std::string_view str_Key) {
    const SettingRow* p_Row = FindSetting(str_Key);
    return p_Row != nullptr && p_Row->bl_Loaded;
}

bool IsSecretSetting(std::string_view str_Key) {
    const SettingRow* p_Row = FindSetting(str_Key);
    return p_Row != nullptr && p_Row->bl_Secret;
}

std::vector<std::pair<std::string, std::string>> DisplayForms(
    std::string_view str_Key, const std::optional<std::string>& str_FileValue) {
    std::string str_Name(str_Key);
    SettingCodec e_Codec = CodecOf(str_Key);
    if (e_Codec == SettingCodec::Unquoted) {
        // Set even when the file lacks it: the HTTPS page shows an empty path then.
        return {{str_Name, TrimQuotes(str_FileValue.value_or(""))}};
    }
    // The empty list makes ToDisplayForm leave the map untouched, so a key the file lacks stays
    // absent.
    if (!str_FileValue) {
        return {};
    }
    const std::string& str_Value = *str_FileValue;
    switch (e_Codec) {
        case SettingCodec::AnyAddress:
            return {{str_Name,
                     str_Value == str_AnyAddress ? std::string(str_AllAddresses) : str_Value}};
        // Taking piece 1 is within range because a colon guarantees at least two pieces. A bare
        // "4150" has none and passes through, so converting twice does no harm.
        case SettingCodec::LocalhostPort:
            // "localhost:4150" is edited as 4150; with more pieces the second one stays.
            return {{str_Name, str_Value.find(':') != std::string::npos
                                   ? SplitAtColons(str_Value)[1]
                                   : str_Value}};
        case SettingCodec::HostAndPort: {
            std::vector<std::pair<std::string, std::string>> sli_Forms{{str_Name, str_Value}};
            // Any other count of pieces, an IPv6 address among them, leaves the parts as they
            // were.
            std::vector<std::string> sli_Pieces = SplitAtColons(str_Value);
            // "db1:3306" gives the host "db1" and the port "3306" beside the whole address.
            if (sli_Pieces.size() == 2) {
                sli_Forms.emplace_back(a_DbAddressParts[0], sli_Pieces[0]);
                sli_Forms.emplace_back(a_DbAddressParts[1], sli_Pieces[1]);
            }
            return sli_Forms;
        }
        case SettingCodec::Plain:
        case SettingCodec::Unquoted:
            break;
    }
    return {{str_Name, str_Value}};
}

void ToDisplayForm(std::string_view str_Key, SettingsMap& map_Values) {
    // DisplayForms works on a copy of the value and returns its own list, so writing into the map
    // during the loop cannot disturb it.
    for (auto& [str_Name, str_Value] : DisplayForms(str_Key, Find(map_Values, str_Key))) {
        map_Values[str_Name] = std::move(str_Value);
    }
}

std::string FileForm(std::string_view str_Key, const SettingsMap& map_Values) {
    std::string str_Value = Find(map_Values, str_Key).value_or("");
    switch (CodecOf(str_Key)) {
        case SettingCodec::AnyAddress:
            return str_Value == str_AllAddresses ? std::string(str_AnyAddress) : str_Value;
        case SettingCodec::LocalhostPort:
            // Adds the prefix without looking at the text: "4150" becomes "localhost:4150", so the
            // value must be in display form.
            return "localhost:" + str_Value;
        case SettingCodec::Plain:
        case SettingCodec::Unquoted:  // the writer never adds quotes
        case SettingCodec::HostAndPort:
            break;
    }
    return str_Value;
}

std::string ValueIn(const SettingsMap& map_Values, std::string_view str_Key) {
    auto it = map_Values.find(std::string(str_Key));
    return it == map_Values.end() ? std::string() : it->second;
}

void ToFileForm(std::string_view str_Key, SettingsMap& map_Values) {
    auto it = map_Values.find(std::string(str_Key));
    // Without this return an absent NsqServer would be handed on as "localhost:", and there is no
    // entry to store it in.
    if (it == map_Values.end()) {
        return;
    }
    it->second = FileForm(str_Key, map_Values);
}

// Only a host without a colon splits back into the same two parts in DisplayForms.
std::string JoinHostAndPort(std::string_view str_Host, std::string_view str_Port) {
    std::string str_Address(str_Host);
    str_Address += ':';
    str_Address += str_Port;
    return str_Address;
}

bool BindTestApplies(const ServicePort& obj_Port, const SettingsMap& map_Values) {
    // Only the first place is looked at, so a port with a single switch must name it there.
    if (obj_Port.a_When[0].empty()) {
        return true;
    }
    for (std::string_view str_Key : obj_Port.a_When) {
        if (str_Key.empty()) {
            continue;
        }
        auto it = map_Values.find(std::string(str_Key));
        // One switch is enough: Grafana's port is tested with SFlowEnabled "false" and
        // IPFIXEnabled "true". An absent switch counts as off.
        if (it != map_Values.end() && it->second == "true") {
            return true;
        }
    }
    return false;
}
