#pragma once
// What every screen must satisfy, whatever was drawn on it: no cell sends a control or format
// character to the terminal, every glyph takes exactly the columns the terminal gives it (a
// wide glyph its cell and the next, never half of it), and the cursor is on the screen.

#include <cwchar>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "tui/Canvas.h"

namespace screencheck {

// Characters that a terminal obeys or that change how it lays out the text around them.
inline bool IsUnsafe(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) ||
           c > 0x10FFFF || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F) ||
           ::wcwidth(static_cast<wchar_t>(c)) < 0;
}

inline std::string Where(int x, int y, char32_t c) {
    return "cell " + std::to_string(x) + "," + std::to_string(y) + " holds U+" +
           std::to_string(static_cast<unsigned long>(c));
}

inline void CheckScreen(const tui::Canvas& obj_Screen, std::optional<tui::Point> obj_Cursor) {
    const int w = obj_Screen.Width();
    const int h = obj_Screen.Height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const tui::Cell& obj_Cell = obj_Screen.At(x, y);
            if (obj_Cell.i_Width == 0) {
                FUZZ_CHECK(x > 0 && obj_Screen.At(x - 1, y).i_Width == 2,
                           "a continuation without its wide glyph at " + Where(x, y, obj_Cell.ch));
                continue;
            }
            FUZZ_CHECK(!IsUnsafe(obj_Cell.ch), Where(x, y, obj_Cell.ch));
            FUZZ_CHECK(
                ::wcwidth(static_cast<wchar_t>(obj_Cell.ch)) == obj_Cell.i_Width,
                Where(x, y, obj_Cell.ch) + " in " + std::to_string(obj_Cell.i_Width) + " columns");
            if (obj_Cell.i_Width == 2) {
                FUZZ_CHECK(x + 1 < w && obj_Screen.At(x + 1, y).i_Width == 0,
                           "a wide glyph split at " + Where(x, y, obj_Cell.ch));
            }
            for (char32_t m : obj_Cell.a_Marks) {
                FUZZ_CHECK(m == 0 || (!IsUnsafe(m) && ::wcwidth(static_cast<wchar_t>(m)) == 0),
                           "mark U+" + std::to_string(static_cast<unsigned long>(m)) + " on " +
                               Where(x, y, obj_Cell.ch));
            }
        }
        for (unsigned char c : obj_Screen.RowText(y)) {
            FUZZ_CHECK(c >= 0x20 && c != 0x7F,
                       "row " + std::to_string(y) + " holds byte " + std::to_string(c));
        }
    }
    if (obj_Cursor) {
        FUZZ_CHECK(
            obj_Cursor->x >= 0 && obj_Cursor->y >= 0 && obj_Cursor->x < w && obj_Cursor->y < h,
            "cursor at " + std::to_string(obj_Cursor->x) + "," + std::to_string(obj_Cursor->y) +
                " off the screen");
    }
}

}  // namespace screencheck
