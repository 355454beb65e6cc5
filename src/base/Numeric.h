#pragma once
// Whole-text decimal integer reading shared by the configuration readers and the checks.

#include <cstdint>
#include <optional>
#include <string_view>

// An optional '+' or '-' and then one or more digits, nothing else, within 64 bits.
std::optional<std::int64_t> ParseDecimalInt64(std::string_view str_Text);

// The text has the form that ParseDecimalInt64 reads, whatever the size of the number.
bool IsDecimalInteger(std::string_view str_Text);

// The whole text read as a signed decimal integer; 0 when it is not one.
std::int64_t StrToInt(std::string_view s);

// The whole text reads as one 64-bit floating-point number: decimal or hexadecimal notation,
// infinity or not-a-number. Blanks anywhere, a finite value beyond the 64-bit range or any
// other character make it false.
bool IsNumeric(std::string_view s);

// A number typed into a setup field within i_Min..i_Max, both inclusive: IsNumeric first, then
// the text read as a decimal integer (0 for a numeric text with a fraction or an exponent, the
// nearest 64-bit limit for digits beyond the range).
bool CheckRange(std::string_view str_Value, std::int64_t i_Min, std::int64_t i_Max);
