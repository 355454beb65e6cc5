#include "config/Numeric.h"

#include <charconv>

std::optional<std::int64_t> ParseDecimalInt64(std::string_view s) {
    bool bl_Plus = !s.empty() && s.front() == '+';
    if (bl_Plus) {
        s.remove_prefix(1);  // from_chars takes '-' but not '+'
    }
    if (s.empty() || (bl_Plus && s.front() == '-')) {
        return std::nullopt;
    }
    std::int64_t i_Value = 0;
    auto [p_End, obj_Err] = std::from_chars(s.data(), s.data() + s.size(), i_Value, 10);
    if (obj_Err != std::errc() || p_End != s.data() + s.size()) {
        return std::nullopt;
    }
    return i_Value;
}

std::int64_t StrToInt(std::string_view s) {
    return ParseDecimalInt64(s).value_or(0);
}
