#include "base/Numeric.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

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

bool IsDecimalInteger(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        s.remove_prefix(1);
    }
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::int64_t StrToInt(std::string_view s) {
    return ParseDecimalInt64(s).value_or(0);
}

namespace {

bool IsDecDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDecDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool EqualsNoCase(std::string_view s, std::string_view str_Lower) {
    if (s.size() != str_Lower.size()) {
        return false;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != str_Lower[i]) {
            return false;
        }
    }
    return true;
}

// Reads a run of digits from s at i. In the hexadecimal form an underscore may stand between
// two digits, or right after the "0x" prefix (bl_AfterPrefix) when a digit follows. Gives the
// number of digits read; i ends on the first character that is neither.
size_t ReadDigits(std::string_view s, size_t& i, bool (*fn_Digit)(char), bool bl_Underscores,
                  bool bl_AfterPrefix, bool& bl_Bad) {
    size_t i_Digits = 0;
    bool bl_PrevDigit = bl_AfterPrefix;
    while (i < s.size()) {
        if (fn_Digit(s[i])) {
            ++i_Digits;
            bl_PrevDigit = true;
            ++i;
        } else if (s[i] == '_' && bl_Underscores) {
            if (!bl_PrevDigit || i + 1 >= s.size() || !fn_Digit(s[i + 1])) {
                bl_Bad = true;
                return i_Digits;
            }
            bl_PrevDigit = false;
            ++i;
        } else {
            break;
        }
    }
    return i_Digits;
}

// The grammar of a finite number after its sign; fills str_Plain with the text that the C
// library converts (the underscores left out).
bool FiniteGrammar(std::string_view s, std::string& str_Plain) {
    bool bl_Hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    bool (*fn_Digit)(char) = bl_Hex ? IsHexDigit : IsDecDigit;
    bool bl_Bad = false;
    size_t i = bl_Hex ? 2 : 0;
    size_t i_Digits = ReadDigits(s, i, fn_Digit, bl_Hex, bl_Hex, bl_Bad);
    if (!bl_Bad && i < s.size() && s[i] == '.') {
        ++i;
        i_Digits += ReadDigits(s, i, fn_Digit, bl_Hex, false, bl_Bad);
    }
    if (bl_Bad || i_Digits == 0) {
        return false;
    }
    bool bl_Exponent =
        i < s.size() && (bl_Hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'));
    if (bl_Hex && !bl_Exponent) {
        return false;  // a hexadecimal mantissa needs its binary exponent
    }
    if (bl_Exponent) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (ReadDigits(s, i, IsDecDigit, bl_Hex, false, bl_Bad) == 0 || bl_Bad) {
            return false;
        }
    }
    if (i != s.size()) {
        return false;
    }
    str_Plain.reserve(s.size());
    for (char c : s) {
        if (c != '_') {
            str_Plain += c;
        }
    }
    return true;
}

// Converts a text that FiniteGrammar accepted, always with the C locale's decimal point.
double ConvertFinite(const std::string& str_Plain) {
    static const locale_t obj_CLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return ::strtod_l(str_Plain.c_str(), nullptr, obj_CLocale);
}

}  // namespace

bool IsNumeric(std::string_view s) {
    if (EqualsNoCase(s, "nan")) {
        return true;
    }
    bool bl_Signed = !s.empty() && (s.front() == '+' || s.front() == '-');
    std::string_view str_Body = bl_Signed ? s.substr(1) : s;
    if (EqualsNoCase(str_Body, "inf") || EqualsNoCase(str_Body, "infinity")) {
        return true;
    }
    std::string str_Plain;
    if (!FiniteGrammar(str_Body, str_Plain)) {
        return false;
    }
    // Only an overflow makes a well-formed number unusable; an underflow reads as zero.
    return !std::isinf(ConvertFinite(str_Plain));
}

bool CheckRange(std::string_view str_Value, std::int64_t i_Min, std::int64_t i_Max) {
    if (!IsNumeric(str_Value)) {
        return false;
    }
    // Saturating read: digits beyond 64 bits give the nearest limit, any other numeric form
    // (fraction, exponent, hexadecimal, infinity, not-a-number) reads as 0.
    std::int64_t i_Value = 0;
    if (IsDecimalInteger(str_Value)) {
        i_Value = ParseDecimalInt64(str_Value).value_or(
            str_Value.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max());
    }
    return i_Min <= i_Value && i_Value <= i_Max;
}
