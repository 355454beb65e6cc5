/*
 * Checks two functions on number texts against tables: IsNumeric decides whether a whole text is
 * one floating-point number, and CheckRange reads a text as a whole number and compares it with
 * two bounds. Each test walks its own table and shares no state with the other, so their order
 * does not matter. The tables meet in CheckRange's rows for texts such as "1e3" or "inf", which
 * IsNumeric accepts although they are no whole decimal number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/Numeric.h"

namespace {

// The accepted grammar is not that of strtod: strtod would take " 80", "0x10", "-nan" and
// "nan(1)", which are refused here, and would stop at the underscore in "0x1_0p0", which is
// accepted. An implementation that only wraps strtod fails these rows.
TEST(NumericTest, IsNumericTakesOneWholeFloatingPointNumber) {
    struct {
        // A std::string and not a C string, because one row holds a NUL: its three bytes must
        // arrive whole, or the text would end at "80" and count as a number.
        std::string str_Text;
        bool bl_Want;
    } a_Cases[] = {
        // Decimal notation: sign, point, exponent; at least one digit.
        {"0", true},
        {"8080", true},
        {"+8080", true},
        {"-5", true},
        {"8.5", true},
        {".5", true},
        {"5.", true},
        {"-.5e-3", true},
        {"1e3", true},
        {"1E+3", true},
        {"007", true},
        {"", false},
        {"+", false},
        {".", false},
        {"-.", false},
        {"e5", false},
        {".e5", false},
        {"1e", false},
        {"1e+", false},
        {"1e3.5", false},
        {"1.2.3", false},
        {"++1", false},
        {"+-1", false},
        {"80a", false},
        {"1_000", false},
        {"1,5", false},
        {"\xEF\xBC\x91", false},  // a full-width digit
        // Blanks anywhere.
        {" 80", false},
        {"80 ", false},
        {"8 0", false},
        {"\t80", false},
        {"80\n", false},
        {std::string("80\0", 3), false},
        // Hexadecimal notation: the binary exponent is required.
        {"0x1p0", true},
        {"0X1P-2", true},
        {"-0x1.8p1", true},
        {"0x.8p1", true},
        {"0x1.p1", true},
        {"0xABCdefp+4", true},
        {"0x10", false},
        {"0x1.8", false},
        {"0x", false},
        {"0xp1", false},
        {"0x.p1", false},
        {"0x1p", false},
        {"0x1p+", false},
        {"0x1pA", false},
        {"0x1e1", false},
        {"0xg1p0", false},
        {"x1p0", false},
        {"1p0", false},
        // Underscores: hexadecimal only, between digits or right after the prefix.
        {"0x_1p0", true},
        {"0x1_0p0", true},
        {"0x1.0_8p0", true},
        {"0x1p1_0", true},
        {"0x__1p0", false},
        {"0x1__0p0", false},
        {"0x1_p0", false},
        {"0x1_.8p0", false},
        {"0x1._8p0", false},
        {"0x_p0", false},
        {"0x1p_1", false},
        {"0x1p1_", false},
        {"_0x1p0", false},
        {"0_x1p0", false},
        // Words: infinity with an optional sign, not-a-number without one.
        {"inf", true},
        {"-INF", true},
        {"+Infinity", true},
        {"iNfInItY", true},
        {"NaN", true},
        {"nan", true},
        {"-nan", false},
        {"+NaN", false},
        {"nan(1)", false},
        {"infin", false},
        {"infinityy", false},
        {" inf", false},
        // The 64-bit range: an overflow is refused, an underflow reads as zero.
        {"1.7976931348623157e308", true},
        {"1e308", true},
        {"1e309", false},
        {"-1e309", false},
        {"1e999999999999999999999", false},
        {std::string(309, '9'), false},
        {std::string(308, '9'), true},
        {"0x1.fffffffffffffp1023", true},
        {"0x1p1024", false},
        {"1e-400", true},
        {"-1e-99999999999999", true},
        {"0x1p-2000", true},
        {"0e999999", true},
    };
    for (const auto& c : a_Cases) {
        // EXPECT lets the remaining rows run after a mismatch; the brackets make an empty text or
        // a blank at either end visible in the message.
        EXPECT_EQ(IsNumeric(c.str_Text), c.bl_Want) << "[" << c.str_Text << "]";
    }
}

// Two rows against 0..0 tell the cases apart: "1e3" is numeric but no whole decimal, so it reads
// as 0 and passes, while "1e309" is not numeric at all and fails although 0 would be in range.
TEST(NumericTest, CheckRangeReadsWholeNumbersWithinInclusiveBounds) {
    constexpr std::int64_t i_Min64 = INT64_MIN;
    // With both bounds set to this limit only one value passes, so "9223372036854775808", one
    // above it, shows that the reading stops at the limit and does not wrap to a negative number.
    constexpr std::int64_t i_Max64 = INT64_MAX;
    struct {
        const char* p_Text;
        // Equal bounds pin down the exact value read, which the bool result alone would not show.
        std::int64_t i_Min;
        std::int64_t i_Max;
        bool bl_Want;
    } a_Cases[] = {
        {"1", 1, 65535, true},
        {"65535", 1, 65535, true},
        {"8080", 1, 65535, true},
        {"+8080", 1, 65535, true},
        {"008080", 1, 65535, true},
        {"0", 1, 65535, false},
        {"65536", 1, 65535, false},
        {"", 1, 65535, false},
        {" 80", 1, 65535, false},
        {"80 ", 1, 65535, false},
        {"80a", 1, 65535, false},
        {"abc", 1, 65535, false},
        {"-5", -10, 10, true},
        {"-10", -10, 10, true},
        {"-11", -10, 10, false},
        {"10", 10, 180, true},
        {"180", 10, 180, true},
        {"9", 10, 180, false},
        {"181", 10, 180, false},
        // Numeric texts that are no whole decimal number read as 0.
        {"8.5", 1, 65535, false},
        {"8.5", 0, 0, true},
        {"1e3", 1, 65535, false},
        {"1e3", 0, 0, true},
        {"0x1p4", 0, 0, true},
        {"inf", 0, 0, true},
        {"-inf", 1, 65535, false},
        {"nan", 0, 0, true},
        {"1e309", 0, 0, false},
        // Digits beyond 64 bits give the nearest limit.
        {"9223372036854775807", i_Max64, i_Max64, true},
        {"9223372036854775808", i_Max64, i_Max64, true},
        {"99999999999999999999999999", i_Max64, i_Max64, true},
        {"99999999999999999999999999", 1, 65535, false},
        {"-9223372036854775808", i_Min64, i_Min64, true},
        {"-99999999999999999999999999", i_Min64, i_Min64, true},
        {"-99999999999999999999999999", i_Min64 + 1, 0, false},
    };
    for (const auto& c : a_Cases) {
        // The bounds belong in the message because the same text recurs with different ones: "8.5"
        // fails in 1..65535 and passes in 0..0.
        EXPECT_EQ(CheckRange(c.p_Text, c.i_Min, c.i_Max), c.bl_Want)
            << "[" << c.p_Text << "] in " << c.i_Min << ".." << c.i_Max;
    }
}

}  // namespace
