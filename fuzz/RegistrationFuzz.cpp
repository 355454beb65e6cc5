// The discovery value decoder and the weighted pick on any bytes. The input holds records
// separated by the byte 0x1E. Each record is decoded as a registration value; what decodes joins
// the rotation with its weight, and a record that does not decode but holds eight bytes or more
// joins it with those bytes as a raw weight, so that the rotation sees any weight (16 candidates
// at most). Properties: a decoded registration has an address and a weight within 0..1000000 and
// reads the same once written back the way a server writes it; the rotation picks only addresses
// with a place, picks nothing only when none has one, and over one full turn gives each address
// as many picks as its weight.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "rpc/Registration.h"
#include "rpc/WeightedRotation.h"

namespace {

using fuzzcheck::Escaped;

// Rotations up to this many places are walked through one full turn.
constexpr std::int64_t i_FullTurn = 1000;

std::string JsonText(std::string_view s) {
    static const char a_Hex[] = "0123456789abcdef";
    std::string str_Out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            str_Out += '\\';
            str_Out += static_cast<char>(c);
        } else if (c < 0x20) {
            str_Out += "\\u00";
            str_Out += a_Hex[c >> 4];
            str_Out += a_Hex[c & 15];
        } else {
            str_Out += static_cast<char>(c);
        }
    }
    return str_Out + "\"";
}

void CheckRegistration(std::string_view str_Value, const Registration& obj_Reg) {
    FUZZ_CHECK(!obj_Reg.str_Address.empty(), "empty address from [" + Escaped(str_Value) + "]");
    FUZZ_CHECK(obj_Reg.i_Weight >= 0 && obj_Reg.i_Weight <= 1000000,
               "weight " + std::to_string(obj_Reg.i_Weight) + " from [" + Escaped(str_Value) + "]");
    auto obj_Again = ParseRegistration(str_Value);
    FUZZ_CHECK(obj_Again && obj_Again->str_Address == obj_Reg.str_Address &&
                   obj_Again->i_Weight == obj_Reg.i_Weight,
               "a second decoding differs for [" + Escaped(str_Value) + "]");
    std::string str_Written =
        "{\"InstanceId\":\"1\",\"Name\":\"Main\",\"Version\":\"1.0\",\"Address\":" +
        JsonText(obj_Reg.str_Address) + ",\"Metadata\":{\"weight\":[\"" +
        std::to_string(obj_Reg.i_Weight) + "\"]}}";
    auto obj_Read = ParseRegistration(str_Written);
    FUZZ_CHECK(obj_Read && obj_Read->str_Address == obj_Reg.str_Address &&
                   obj_Read->i_Weight == obj_Reg.i_Weight,
               "written back as [" + Escaped(str_Written) + "] it reads differently");
}

void CheckRotation(const std::vector<WeightedRotation::Candidate>& sli_Ready) {
    std::map<std::size_t, std::int64_t> map_Weight;
    bool bl_AnyPlace = false;
    __int128 i_Total = 0;
    for (const auto& obj_C : sli_Ready) {
        // A weight takes at most a million places.
        std::int64_t i_Places = std::clamp<std::int64_t>(obj_C.i_Weight, 0, 1000000);
        map_Weight[obj_C.i_Index] = i_Places;
        bl_AnyPlace = bl_AnyPlace || i_Places > 0;
        i_Total += i_Places;
    }
    WeightedRotation obj_Rotation;
    // A full turn where it is short enough, a few hundred picks otherwise.
    std::int64_t i_Picks =
        i_Total > 0 && i_Total <= i_FullTurn ? static_cast<std::int64_t>(i_Total) : 300;
    std::map<std::size_t, std::int64_t> map_Picked;
    for (std::int64_t i = 0; i < i_Picks; ++i) {
        std::optional<std::size_t> i_Pick = obj_Rotation.Pick(sli_Ready);
        FUZZ_CHECK(i_Pick.has_value() == bl_AnyPlace,
                   "pick " + std::to_string(i) + " gave " + (i_Pick ? "one" : "none") + " with " +
                       std::to_string(sli_Ready.size()) + " candidates");
        if (!i_Pick) {
            return;
        }
        FUZZ_CHECK(map_Weight.count(*i_Pick) == 1 && map_Weight[*i_Pick] > 0,
                   "picked " + std::to_string(*i_Pick) + ", which has no place");
        ++map_Picked[*i_Pick];
    }
    if (i_Total > 0 && i_Total <= i_FullTurn) {
        for (const auto& [i_Index, i_Weight] : map_Weight) {
            std::int64_t i_Want = i_Weight > 0 ? i_Weight : 0;
            FUZZ_CHECK(map_Picked[i_Index] == i_Want,
                       "address " + std::to_string(i_Index) + " of weight " +
                           std::to_string(i_Weight) + " picked " +
                           std::to_string(map_Picked[i_Index]) + " times in one turn");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    std::string_view str_Input(reinterpret_cast<const char*>(p_Data), i_Size);
    std::vector<WeightedRotation::Candidate> sli_Ready;
    // A server's etcd holds a few registrations; more would only slow the runs down.
    for (std::size_t i_Start = 0; i_Start <= str_Input.size() && sli_Ready.size() < 16;) {
        std::size_t i_End = str_Input.find('\x1e', i_Start);
        if (i_End == std::string_view::npos) {
            i_End = str_Input.size();
        }
        std::string_view str_Record = str_Input.substr(i_Start, i_End - i_Start);
        i_Start = i_End + 1;
        std::optional<Registration> obj_Reg = ParseRegistration(str_Record);
        if (obj_Reg) {
            CheckRegistration(str_Record, *obj_Reg);
            sli_Ready.push_back({sli_Ready.size(), obj_Reg->i_Weight});
        } else if (str_Record.size() >= 8) {
            std::int64_t i_Raw = 0;
            std::memcpy(&i_Raw, str_Record.data(), sizeof i_Raw);
            sli_Ready.push_back({sli_Ready.size(), i_Raw});
        }
    }
    CheckRotation(sli_Ready);
    return 0;
}
