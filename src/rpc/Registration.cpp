#include "rpc/Registration.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

constexpr std::int64_t i_MaxWeight = 1000000;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The member whose name matches without regard to case; an exact match wins, otherwise the
// first matching name in byte order, so that the choice does not depend on map order.
const google::protobuf::Value* FindMember(const google::protobuf::Struct& obj_Object,
                                          std::string_view str_Name) {
    const google::protobuf::Value* p_Found = nullptr;
    const std::string* p_FoundName = nullptr;
    for (const auto& [str_Key, obj_Value] : obj_Object.fields()) {
        if (str_Key == str_Name) {
            return &obj_Value;
        }
        if (EqualsNoCase(str_Key, str_Name) && (p_FoundName == nullptr || str_Key < *p_FoundName)) {
            p_Found = &obj_Value;
            p_FoundName = &str_Key;
        }
    }
    return p_Found;
}

std::optional<std::int64_t> ParseWholeNumber(const google::protobuf::Value& obj_Value) {
    if (obj_Value.kind_case() == google::protobuf::Value::kNumberValue) {
        double d = obj_Value.number_value();
        if (std::isfinite(d) && d == std::trunc(d)) {
            return static_cast<std::int64_t>(std::clamp(d, -1e18, 1e18));
        }
        return std::nullopt;
    }
    if (obj_Value.kind_case() != google::protobuf::Value::kStringValue) {
        return std::nullopt;
    }
    std::string_view str_Text = obj_Value.string_value();
    if (!str_Text.empty() && str_Text.front() == '+') {
        str_Text.remove_prefix(1);
    }
    std::int64_t i_Number = 0;
    auto [p_End, obj_Ec] =
        std::from_chars(str_Text.data(), str_Text.data() + str_Text.size(), i_Number);
    if (str_Text.empty() || obj_Ec != std::errc() || p_End != str_Text.data() + str_Text.size()) {
        return std::nullopt;
    }
    return i_Number;
}

std::int64_t WeightOf(const google::protobuf::Value* p_Metadata) {
    if (p_Metadata == nullptr || !p_Metadata->has_struct_value()) {
        return 1;
    }
    const auto& map_Fields = p_Metadata->struct_value().fields();
    auto it = map_Fields.find("weight");
    if (it == map_Fields.end() || !it->second.has_list_value() ||
        it->second.list_value().values_size() == 0) {
        return 1;
    }
    std::optional<std::int64_t> i_Weight = ParseWholeNumber(it->second.list_value().values(0));
    if (!i_Weight) {
        return 1;
    }
    return std::clamp<std::int64_t>(*i_Weight, 0, i_MaxWeight);
}

}  // namespace

std::optional<Registration> ParseRegistration(std::string_view str_Value) {
    google::protobuf::Struct obj_Object;
    if (!google::protobuf::util::JsonStringToMessage(
             google::protobuf::StringPiece(str_Value.data(), str_Value.size()), &obj_Object)
             .ok()) {
        return std::nullopt;
    }
    const google::protobuf::Value* p_Address = FindMember(obj_Object, "Address");
    if (p_Address == nullptr || p_Address->kind_case() != google::protobuf::Value::kStringValue ||
        p_Address->string_value().empty()) {
        return std::nullopt;
    }
    Registration obj_Reg;
    obj_Reg.str_Address = p_Address->string_value();
    obj_Reg.i_Weight = WeightOf(FindMember(obj_Object, "Metadata"));
    return obj_Reg;
}
