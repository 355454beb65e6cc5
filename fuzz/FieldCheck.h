#pragma once
// What an edit field must show for what it holds, whatever keys came before: its cells are its
// text from one of its characters on, as far as it fits, and blanks after; the cursor stands in
// the field, on the whole character it is before or on a free cell after the text; and no text
// is hidden before the field's start while the field has room for it. So a field that shows
// nothing holds nothing. Used by the dialog fuzz target and by the toolkit's tests.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "tui/Canvas.h"
#include "tui/Text.h"
#include "tui/Utf8.h"
#include "tui/Widgets.h"

namespace fieldcheck {

struct Glyph {
    size_t i_Byte = 0;  // where the character starts in the text
    char32_t ch = 0;    // what is drawn for it
    int i_Width = 0;    // its columns (0 for a mark, which rides on the glyph before it)
};

inline std::vector<Glyph> Glyphs(const tui::EditField& obj_Field) {
    const std::string& s = obj_Field.GetText();
    std::vector<Glyph> sli_Out;
    for (size_t i = 0; i < s.size();) {
        size_t i_Start = i;
        char32_t c = tui::DecodeUtf8(s, i);
        if (obj_Field.IsPassword()) {
            sli_Out.push_back({i_Start, U'*', 1});
        } else {
            sli_Out.push_back({i_Start, tui::DisplayChar(c), tui::CharWidth(c)});
        }
    }
    return sli_Out;
}

// Whether the field's cells on the canvas are the text drawn from glyph i_First on.
inline bool DrawnFrom(const std::vector<Glyph>& sli_Glyphs, size_t i_First,
                      const tui::Canvas& obj_Canvas, const tui::Rect& r) {
    std::vector<std::pair<char32_t, int>> sli_Want;  // one entry a cell: glyph and width
    int i_Used = 0;
    for (size_t k = i_First; k < sli_Glyphs.size(); ++k) {
        const Glyph& g = sli_Glyphs[k];
        if (g.i_Width == 0) {
            continue;  // marks are not compared
        }
        if (i_Used + g.i_Width > r.w) {
            break;
        }
        sli_Want.push_back({g.ch, g.i_Width});
        if (g.i_Width == 2) {
            sli_Want.push_back({0, 0});
        }
        i_Used += g.i_Width;
    }
    while (static_cast<int>(sli_Want.size()) < r.w) {
        sli_Want.push_back({U' ', 1});
    }
    for (int x = 0; x < r.w; ++x) {
        const tui::Cell& obj_Cell = obj_Canvas.At(r.x + x, r.y);
        if (obj_Cell.i_Width != sli_Want[x].second ||
            (obj_Cell.i_Width != 0 && obj_Cell.ch != sli_Want[x].first)) {
            return false;
        }
    }
    return true;
}

// "" when the field on the canvas shows what it holds, otherwise what is wrong. The field
// must lie on the canvas whole and be drawn on top.
inline std::string CheckFieldView(const tui::EditField& obj_Field, const tui::Canvas& obj_Canvas) {
    const tui::Rect& r = obj_Field.Area();
    if (r.w <= 0 || r.h <= 0 ||
        !tui::Rect{0, 0, obj_Canvas.Width(), obj_Canvas.Height()}.Covers(r)) {
        return "";
    }
    std::vector<Glyph> sli_Glyphs = Glyphs(obj_Field);
    const size_t n = sli_Glyphs.size();
    size_t i_Cursor = n;  // the glyph the cursor is before
    for (size_t k = 0; k < n; ++k) {
        if (sli_Glyphs[k].i_Byte == obj_Field.CursorIndex()) {
            i_Cursor = k;
        }
    }
    std::optional<tui::Point> obj_Pos = obj_Field.CursorPos();
    auto fn_Columns = [&](size_t i_From, size_t i_To) {
        int w = 0;
        for (size_t k = i_From; k < i_To; ++k) {
            w += sli_Glyphs[k].i_Width;
        }
        return w;
    };
    bool bl_Drawn = false;
    for (size_t i_First = 0; i_First <= std::min(i_Cursor, n); ++i_First) {
        if (!DrawnFrom(sli_Glyphs, i_First, obj_Canvas, r)) {
            continue;
        }
        bl_Drawn = true;
        int i_Column = fn_Columns(i_First, i_Cursor);
        if (obj_Pos) {
            if (obj_Pos->y != r.y || obj_Pos->x - r.x != i_Column) {
                continue;
            }
            // The cursor's character shows whole; at the end, a free cell for the cursor.
            int i_Need = i_Cursor < n ? std::max(1, sli_Glyphs[i_Cursor].i_Width) : 1;
            bool bl_Fits = i_Need <= r.w ? i_Column + i_Need <= r.w : i_Column == 0;
            if (!bl_Fits) {
                continue;
            }
        }
        // Nothing hidden before the start while everything from the character before it on,
        // and the cell after the text, would fit.
        if (i_First > 0 && fn_Columns(i_First - 1, n) + 1 <= r.w) {
            continue;
        }
        return "";
    }
    std::string str_Why = bl_Drawn ? "the cursor is hidden or the field is not as full as it can be"
                                   : "the cells are not the text from any of its characters on";
    std::string str_Shown;
    for (int x = 0; x < r.w; ++x) {
        const tui::Cell& obj_Cell = obj_Canvas.At(r.x + x, r.y);
        if (obj_Cell.i_Width != 0) {
            tui::AppendUtf8(str_Shown, obj_Cell.ch);
        }
    }
    return str_Why + ": text [" + fuzzcheck::Escaped(obj_Field.GetText()) + "], cursor at byte " +
           std::to_string(obj_Field.CursorIndex()) + ", field shows [" +
           fuzzcheck::Escaped(str_Shown) + "]";
}

}  // namespace fieldcheck
