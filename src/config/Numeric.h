#pragma once
// Whole-text decimal integer reading shared by the configuration readers and the checks.

#include <cstdint>
#include <optional>
#include <string_view>

// An optional '+' or '-' and then one or more digits, nothing else, within 64 bits.
std::optional<std::int64_t> ParseDecimalInt64(std::string_view str_Text);

// The whole text read as a signed decimal integer; 0 when it is not one.
std::int64_t StrToInt(std::string_view s);
