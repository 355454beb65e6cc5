// Measuring, wrapping and drawing text: wide characters, marks, and data that must never
// reach the terminal as control bytes.

#include <gtest/gtest.h>

#include <random>

#include "tui/Canvas.h"
#include "tui/Text.h"
#include "tui/Theme.h"
#include "tui/Utf8.h"

using namespace tui;

namespace {

// True when no cell would send a control byte or a format character to the terminal.
bool AllCellsSafe(const Canvas& obj_Canvas) {
    for (int y = 0; y < obj_Canvas.Height(); ++y) {
        for (int x = 0; x < obj_Canvas.Width(); ++x) {
            const Cell& c = obj_Canvas.At(x, y);
            if (c.i_Width == 0) {
                continue;
            }
            if (DisplayChar(c.ch) != c.ch || c.ch < 0x20) {
                return false;
            }
            for (char32_t m : c.a_Marks) {
                if (m != 0 && DisplayChar(m) != m) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

TEST(TextTest, DisplayCharReplacesWhatATerminalWouldObey) {
    struct Case {
        char32_t c;
        char32_t d;
    } a_Cases[] = {
        {U'A', U'A'},
        {U'中', U'中'},
        {0x00, 0x2400},
        {0x1B, 0x241B},
        {U'\n', 0x240A},
        {U'\t', 0x2409},
        {0x7F, 0x2421},
        {0x85, kReplacementChar},
        {0x9B, kReplacementChar},
        {0x202E, kReplacementChar},
        {0x200B, kReplacementChar},
        {0xFEFF, kReplacementChar},
        {0x00E9, 0x00E9},
        {0x0301, 0x0301},
    };
    for (const Case& k : a_Cases) {
        EXPECT_EQ(static_cast<unsigned>(DisplayChar(k.c)), static_cast<unsigned>(k.d))
            << "U+" << std::hex << static_cast<unsigned>(k.c);
    }
}

TEST(TextTest, WidthsOfNarrowWideAndCombining) {
    EXPECT_EQ(CharWidth(U'A'), 1);
    EXPECT_EQ(CharWidth(U'中'), 2);
    EXPECT_EQ(CharWidth(U'設'), 2);
    EXPECT_EQ(CharWidth(0x0301), 0);
    EXPECT_EQ(CharWidth(0x1B), 1);  // shown as a picture, one cell
    EXPECT_EQ(TextWidth("設定 OK"), 7);
    EXPECT_EQ(TextWidth("\xff\xfe"), 2);  // each invalid byte is one U+FFFD
    EXPECT_EQ(EncodeUtf8(FitWidth(U"中文字", 5)), "中文");
}

TEST(TextTest, WrapBreaksAtBlanksLineFeedsAndInsideLongWords) {
    struct Case {
        std::string str_In;
        int i_Width;
        std::vector<std::string> sli_Out;
    } a_Cases[] = {
        {"hello world", 5, {"hello", "world"}},
        {"hello world", 11, {"hello world"}},
        {"a b c d", 3, {"a b", "c d"}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"one\ntwo", 10, {"one", "two"}},
        {"one\r\ntwo\n", 10, {"one", "two", ""}},
        {"x\ty", 10, {"x y"}},
        {"中文中文", 5, {"中文", "中文"}},
        {"", 5, {""}},
        {"aa bbb cc dd", 7, {"aa bbb", "cc dd"}},
        {"ab cdefg h", 4, {"ab", "cdef", "g h"}},
        {"a\tbcdef", 3, {"a", "bcd", "ef"}},
    };
    for (const Case& k : a_Cases) {
        std::vector<std::string> sli_Got;
        for (const auto& str_Line : WrapText(k.str_In, k.i_Width)) {
            sli_Got.push_back(EncodeUtf8(str_Line));
            EXPECT_LE(TextWidth(str_Line), k.i_Width) << k.str_In;
        }
        EXPECT_EQ(sli_Got, k.sli_Out) << k.str_In;
    }
}

TEST(TextTest, TitleTagsSplitIntoColouredRuns) {
    auto sli_Segments = ParseTitle("<b:red><c:white> Error ");
    ASSERT_EQ(sli_Segments.size(), 1u);
    EXPECT_EQ(sli_Segments[0].str_Text, " Error ");
    EXPECT_EQ(sli_Segments[0].bg, Color::Red);
    EXPECT_EQ(sli_Segments[0].fg, Color::White);

    auto sli_Plain = ParseTitle(" Setup ");
    ASSERT_EQ(sli_Plain.size(), 1u);
    EXPECT_FALSE(sli_Plain[0].bg.has_value());

    // Unknown tags are text; a tag in the middle starts a new run.
    EXPECT_EQ(PlainTitle("<b:pink>x<c:cyan>y"), "<b:pink>xy");
    auto sli_Two = ParseTitle("a<c:cyan>b");
    ASSERT_EQ(sli_Two.size(), 2u);
    EXPECT_EQ(sli_Two[1].fg, Color::Cyan);
    for (const char* p_Name :
         {"black", "red", "green", "yellow", "blue", "cyan", "magenta", "white"}) {
        EXPECT_EQ(PlainTitle(std::string("<b:") + p_Name + ">t"), "t") << p_Name;
    }
}

TEST(CanvasTest, WideCharactersTakeTwoCellsAndBreakCleanly) {
    Canvas c(10, 2);
    EXPECT_EQ(c.Print(0, 0, "中a文", Style{}), 5);
    EXPECT_EQ(c.RowText(0), "中a文     ");
    EXPECT_EQ(c.At(0, 0).i_Width, 2);
    EXPECT_EQ(c.At(1, 0).i_Width, 0);
    // Overwriting half of a wide glyph blanks the other half.
    c.Put(1, 0, U'x', Style{});
    EXPECT_EQ(c.RowText(0), " xa文     ");
    // A wide glyph that does not fit the width is not split.
    EXPECT_EQ(c.Print(0, 1, "ab中", Style{}, 3), 2);
    EXPECT_EQ(c.RowText(1), "ab        ");
    // At the clip edge half a glyph shows as a blank.
    c.SetClip({0, 1, 9, 1});
    c.Print(8, 1, "中", Style{});
    EXPECT_EQ(c.RowText(1), "ab        ");
}

TEST(CanvasTest, CombiningMarksRideOnTheirBase) {
    Canvas c(5, 1);
    c.Print(0, 0, "e\xcc\x81x", Style{});  // e + COMBINING ACUTE, x
    EXPECT_EQ(c.RowText(0), "e\xcc\x81x   ");
    Canvas d(5, 1);
    d.Print(1, 0, "\xcc\x81y", Style{});  // a mark with no base is dropped
    EXPECT_EQ(d.RowText(0), " y   ");
}

TEST(CanvasTest, ControlCharactersAndBadBytesNeverReachACell) {
    Canvas c(40, 3);
    c.Print(0, 0, "a\x1b[31mred\x07\r\n\x9b", Style{});
    EXPECT_EQ(c.RowText(0).substr(0, 23),
              "a\xe2\x90\x9b[31mred\xe2\x90\x87\xe2\x90\x8d\xe2\x90\x8a\xef\xbf\xbd");
    // Random bytes, including overlong forms, surrogates and C1 controls.
    std::mt19937 obj_Rng(7);
    for (int i_Round = 0; i_Round < 300; ++i_Round) {
        std::string str_Bytes;
        for (int k = 0; k < 60; ++k) {
            str_Bytes += static_cast<char>(obj_Rng() & 0xFF);
        }
        c.Clear(Style{});
        c.Print(0, 1, str_Bytes, Style{});
        ASSERT_TRUE(AllCellsSafe(c)) << i_Round;
    }
}
