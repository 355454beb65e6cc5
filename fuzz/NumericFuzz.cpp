// IsNumeric, StrToInt and CheckRange on any text, against a reading of the grammar written
// here without the C library's conversions: the range of a 64-bit double is decided from the
// digits themselves. CheckRange is asked for bounds on both sides of the value it must read.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "base/Numeric.h"

namespace {

using fuzzcheck::Escaped;

constexpr std::int64_t i_Min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i_Max64 = std::numeric_limits<std::int64_t>::max();

// 2^1024 - 2^970: halfway between the largest double and 2^1024. A value from here up rounds
// to infinity.
constexpr std::string_view str_OverflowFrom =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179"
    "7758720709633028641669288791094655554785194040263065748867150582068190890200070838367627385"
    "4845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342"
    "711559699508093042880177904174497792";

bool IsDec(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(char c) {
    return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return IsDec(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

std::string Lower(std::string_view s) {
    std::string str_Out(s);
    for (char& c : str_Out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return str_Out;
}

// Reads a signed exponent's decimal digits, held far beyond any meaningful size.
std::int64_t SaturatedExponent(bool bl_Negative, std::string_view str_Digits) {
    std::int64_t i_Value = 0;
    for (char c : str_Digits) {
        i_Value = std::min<std::int64_t>(i_Value * 10 + (c - '0'), 1'000'000'000'000'000);
    }
    return bl_Negative ? -i_Value : i_Value;
}

struct Parts {
    std::string str_Mantissa;  // digits without the point
    std::size_t i_IntDigits = 0;
    std::string str_Exponent;  // digits of the exponent
    bool bl_NegativeExponent = false;
};

// Splits digits[.digits][marker[sign]digits] with the given digit kind; nothing else allowed.
std::optional<Parts> Split(std::string_view s, bool (*fn_Digit)(char), char c_Marker,
                           bool bl_ExponentRequired) {
    Parts obj_Parts;
    std::size_t i = 0;
    while (i < s.size() && fn_Digit(s[i])) {
        obj_Parts.str_Mantissa += s[i++];
    }
    obj_Parts.i_IntDigits = obj_Parts.str_Mantissa.size();
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && fn_Digit(s[i])) {
            obj_Parts.str_Mantissa += s[i++];
        }
    }
    if (obj_Parts.str_Mantissa.empty()) {
        return std::nullopt;
    }
    if (i < s.size() && (s[i] | 0x20) == c_Marker) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            obj_Parts.bl_NegativeExponent = s[i] == '-';
            ++i;
        }
        while (i < s.size() && IsDec(s[i])) {
            obj_Parts.str_Exponent += s[i++];
        }
        if (obj_Parts.str_Exponent.empty()) {
            return std::nullopt;
        }
    } else if (bl_ExponentRequired) {
        return std::nullopt;
    }
    if (i != s.size()) {
        return std::nullopt;
    }
    return obj_Parts;
}

bool DecimalFits(const Parts& p) {
    std::size_t i_Lead = p.str_Mantissa.find_first_not_of('0');
    if (i_Lead == std::string::npos) {
        return true;  // zero, whatever the exponent
    }
    // The value is 0.DDD... times ten to this power, with the first D not zero.
    std::int64_t i_Power = static_cast<std::int64_t>(p.i_IntDigits) -
                           static_cast<std::int64_t>(i_Lead) +
                           SaturatedExponent(p.bl_NegativeExponent, p.str_Exponent);
    if (i_Power != static_cast<std::int64_t>(str_OverflowFrom.size())) {
        return i_Power < static_cast<std::int64_t>(str_OverflowFrom.size());
    }
    std::string_view str_Digits = std::string_view(p.str_Mantissa).substr(i_Lead);
    for (std::size_t k = 0; k < std::max(str_Digits.size(), str_OverflowFrom.size()); ++k) {
        char c_Have = k < str_Digits.size() ? str_Digits[k] : '0';
        char c_Limit = k < str_OverflowFrom.size() ? str_OverflowFrom[k] : '0';
        if (c_Have != c_Limit) {
            return c_Have < c_Limit;
        }
    }
    return false;  // exactly the halfway point rounds up
}

bool HexFits(const Parts& p) {
    std::size_t i_Lead = p.str_Mantissa.find_first_not_of('0');
    if (i_Lead == std::string::npos) {
        return true;
    }
    std::string_view str_Digits = std::string_view(p.str_Mantissa).substr(i_Lead);
    int i_TopBits = 0;  // significant bits of the first digit
    for (int v = HexValue(str_Digits[0]); v > 0; v >>= 1) {
        ++i_TopBits;
    }
    // The value lies in [2^(i_Top - 1), 2^i_Top).
    std::int64_t i_Top = i_TopBits + 4 * static_cast<std::int64_t>(str_Digits.size() - 1) -
                         4 * static_cast<std::int64_t>(p.str_Mantissa.size() - p.i_IntDigits) +
                         SaturatedExponent(p.bl_NegativeExponent, p.str_Exponent);
    if (i_Top != 1024) {
        return i_Top < 1024;
    }
    // Just below 2^1024 it overflows when its first 54 bits are all ones.
    int i_Ones = 0;
    for (std::size_t k = 0; k < str_Digits.size() && i_Ones < 54; ++k) {
        int v = HexValue(str_Digits[k]);
        for (int b = (k == 0 ? i_TopBits : 4) - 1; b >= 0 && i_Ones < 54; --b) {
            if (((v >> b) & 1) == 0) {
                return true;
            }
            ++i_Ones;
        }
    }
    return i_Ones < 54;
}

bool NumericPlainly(std::string_view s) {
    if (Lower(s) == "nan") {
        return true;
    }
    std::string_view str_Body = s;
    if (!str_Body.empty() && (str_Body[0] == '+' || str_Body[0] == '-')) {
        str_Body.remove_prefix(1);
    }
    std::string str_Word = Lower(str_Body);
    if (str_Word == "inf" || str_Word == "infinity") {
        return true;
    }
    bool bl_Hex = str_Body.size() >= 2 && str_Body[0] == '0' && (str_Body[1] | 0x20) == 'x';
    std::string str_Plain;
    for (std::size_t j = 0; j < str_Body.size(); ++j) {
        if (str_Body[j] != '_') {
            str_Plain += str_Body[j];
            continue;
        }
        // Only in hexadecimal, after a digit or the prefix and before a digit.
        bool bl_Before = j == 2 || (j > 2 && IsHex(str_Body[j - 1]));
        bool bl_After = j + 1 < str_Body.size() && IsHex(str_Body[j + 1]);
        if (!bl_Hex || !bl_Before || !bl_After) {
            return false;
        }
    }
    if (bl_Hex) {
        auto obj_Parts = Split(std::string_view(str_Plain).substr(2), IsHex, 'p', true);
        return obj_Parts && HexFits(*obj_Parts);
    }
    auto obj_Parts = Split(str_Plain, IsDec, 'e', false);
    return obj_Parts && DecimalFits(*obj_Parts);
}

// The whole text as sign and decimal digits: the value, saturated at the 64-bit limits, and
// whether it fitted.
std::optional<std::pair<std::int64_t, bool>> WholeNumber(std::string_view s) {
    bool bl_Negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    __int128 i_Value = 0;
    for (char c : s) {
        if (!IsDec(c)) {
            return std::nullopt;
        }
        i_Value = std::min<__int128>(i_Value * 10 + (c - '0'), static_cast<__int128>(1) << 70);
    }
    if (bl_Negative) {
        i_Value = -i_Value;
    }
    bool bl_Fits = i_Value >= i_Min64 && i_Value <= i_Max64;
    i_Value = std::max<__int128>(i_Min64, std::min<__int128>(i_Max64, i_Value));
    return std::make_pair(static_cast<std::int64_t>(i_Value), bl_Fits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    std::string_view s(reinterpret_cast<const char*>(p_Data), i_Size);

    bool bl_Numeric = IsNumeric(s);
    FUZZ_CHECK(bl_Numeric == NumericPlainly(s),
               "IsNumeric [" + Escaped(s) + "] gave " + std::to_string(bl_Numeric));

    auto obj_Whole = WholeNumber(s);
    std::int64_t i_Int = obj_Whole && obj_Whole->second ? obj_Whole->first : 0;
    FUZZ_CHECK(StrToInt(s) == i_Int, "StrToInt [" + Escaped(s) + "] gave " +
                                         std::to_string(StrToInt(s)) + ", expected " +
                                         std::to_string(i_Int));

    // What CheckRange must read: the saturated whole number, or 0 for other numeric texts.
    std::int64_t v = obj_Whole ? obj_Whole->first : 0;
    struct Bounds {
        std::int64_t i_Min;
        std::int64_t i_Max;
    } a_Bounds[] = {
        {v, v},
        {i_Min64, i_Max64},
        {1, 65535},
        {10, 180},
        {-10, 10},
        {0, 0},
        {i_Max64, i_Min64},
        {v == i_Max64 ? v : v + 1, i_Max64},
        {i_Min64, v == i_Min64 ? v : v - 1},
    };
    for (const Bounds& b : a_Bounds) {
        bool bl_Want = bl_Numeric && b.i_Min <= v && v <= b.i_Max;
        FUZZ_CHECK(CheckRange(s, b.i_Min, b.i_Max) == bl_Want,
                   "CheckRange [" + Escaped(s) + "] in " + std::to_string(b.i_Min) + ".." +
                       std::to_string(b.i_Max) + " should be " + std::to_string(bl_Want));
    }
    return 0;
}
