#include "tui/Canvas.h"

#include <algorithm>

#include "tui/Text.h"
#include "tui/Utf8.h"

namespace tui {

Rect Rect::Intersect(const Rect& o) const {
    int i_X0 = std::max(x, o.x);
    int i_Y0 = std::max(y, o.y);
    int i_X1 = std::min(x + w, o.x + o.w);
    int i_Y1 = std::min(y + h, o.y + o.h);
    return {i_X0, i_Y0, std::max(0, i_X1 - i_X0), std::max(0, i_Y1 - i_Y0)};
}

void Canvas::Resize(int i_NewWidth, int i_NewHeight) {
    i_Width = std::max(0, i_NewWidth);
    i_Height = std::max(0, i_NewHeight);
    sli_Cells.assign(static_cast<size_t>(i_Width) * static_cast<size_t>(i_Height), Cell{});
    obj_Clip = {0, 0, i_Width, i_Height};
}

void Canvas::SetClip(const Rect& obj_NewClip) {
    obj_Clip = obj_NewClip.Intersect({0, 0, i_Width, i_Height});
}

void Canvas::Clear(const Style& obj_Style) {
    Cell obj_Blank;
    obj_Blank.obj_Style = obj_Style;
    std::fill(sli_Cells.begin(), sli_Cells.end(), obj_Blank);
}

void Canvas::Fill(const Rect& obj_Area, char32_t c, const Style& obj_Style) {
    Rect r = obj_Area.Intersect(obj_Clip);
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w;) {
            int w = Put(x, y, c, obj_Style);
            x += w > 0 ? w : 1;
        }
    }
}

void Canvas::Restyle(const Rect& obj_Area, const Style& obj_Style) {
    Rect r = obj_Area.Intersect(obj_Clip);
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            CellAt(x, y).obj_Style = obj_Style;
        }
    }
}

void Canvas::BreakWide(int x, int y) {
    Cell& obj_Cell = CellAt(x, y);
    if (obj_Cell.i_Width == 0 && x > 0) {
        Cell& obj_Left = CellAt(x - 1, y);
        obj_Left = Cell{U' ', {0, 0}, 1, obj_Left.obj_Style};
    } else if (obj_Cell.i_Width == 2 && x + 1 < i_Width) {
        Cell& obj_Right = CellAt(x + 1, y);
        obj_Right = Cell{U' ', {0, 0}, 1, obj_Right.obj_Style};
    }
}

int Canvas::Put(int x, int y, char32_t c, const Style& obj_Style) {
    char32_t d = DisplayChar(c);
    int w = CharWidth(d);
    if (w == 0) {
        // A combining mark joins the glyph to its left, when that cell is ours to draw on.
        int i_Base = x - 1;
        if (i_Base >= 0 && i_Base < i_Width && y >= 0 && y < i_Height &&
            obj_Clip.Contains(i_Base, y)) {
            Cell& obj_Base = CellAt(i_Base, y);
            if (obj_Base.i_Width == 0 && i_Base > 0) {
                --i_Base;
            }
            Cell& obj_Target = CellAt(i_Base, y);
            for (char32_t& m : obj_Target.a_Marks) {
                if (m == 0) {
                    m = d;
                    break;
                }
            }
        }
        return 0;
    }
    if (!obj_Clip.Contains(x, y)) {
        return w;
    }
    if (w == 2 && !obj_Clip.Contains(x + 1, y)) {
        // Half a wide glyph does not fit: show a blank in the one cell that does.
        BreakWide(x, y);
        CellAt(x, y) = Cell{U' ', {0, 0}, 1, obj_Style};
        return 2;
    }
    BreakWide(x, y);
    CellAt(x, y) = Cell{d, {0, 0}, static_cast<std::uint8_t>(w), obj_Style};
    if (w == 2) {
        BreakWide(x + 1, y);
        CellAt(x + 1, y) = Cell{0, {0, 0}, 0, obj_Style};
    }
    return w;
}

namespace {

// Draws characters from fn_Next (which gives false at the end) until i_MaxWidth columns are
// used; characters after that are never read, so a long text costs only what is shown. A
// column holds a glyph and at most two marks, so no more than three characters a column are
// read: a run of marks beyond that could not show anyway.
template <typename Next>
int PrintChars(Canvas& obj_Canvas, int x, int y, Next fn_Next, const Style& obj_Style,
               int i_MaxWidth) {
    int i_Used = 0;
    int i_BaseX = -1;  // where the last glyph went; a mark before any glyph is dropped
    long long i_Left = 3LL * std::max(0, i_MaxWidth) + 2;
    char32_t c = 0;
    while (i_Left-- > 0 && fn_Next(c)) {
        int w = CharWidth(c);
        if (w == 0) {
            if (i_BaseX >= 0) {
                obj_Canvas.Put(i_BaseX + 1, y, c, obj_Style);
            }
            continue;
        }
        if (i_Used + w > i_MaxWidth) {
            break;
        }
        i_BaseX = x + i_Used;
        obj_Canvas.Put(i_BaseX, y, c, obj_Style);
        i_Used += w;
    }
    return i_Used;
}

}  // namespace

int Canvas::Print(int x, int y, std::u32string_view s, const Style& obj_Style, int i_MaxWidth) {
    size_t i = 0;
    auto fn_Next = [&](char32_t& c) { return i < s.size() ? (c = s[i++], true) : false; };
    return PrintChars(*this, x, y, fn_Next, obj_Style, i_MaxWidth);
}

int Canvas::Print(int x, int y, std::string_view s, const Style& obj_Style, int i_MaxWidth) {
    size_t i = 0;
    auto fn_Next = [&](char32_t& c) { return i < s.size() ? (c = DecodeUtf8(s, i), true) : false; };
    return PrintChars(*this, x, y, fn_Next, obj_Style, i_MaxWidth);
}

void Canvas::Box(const Rect& r, const Style& obj_Style) {
    if (r.w < 2 || r.h < 2) {
        return;
    }
    int x1 = r.x + r.w - 1;
    int y1 = r.y + r.h - 1;
    for (int x = r.x + 1; x < x1; ++x) {
        Put(x, r.y, U'─', obj_Style);
        Put(x, y1, U'─', obj_Style);
    }
    for (int y = r.y + 1; y < y1; ++y) {
        Put(r.x, y, U'│', obj_Style);
        Put(x1, y, U'│', obj_Style);
    }
    Put(r.x, r.y, U'┌', obj_Style);
    Put(x1, r.y, U'┐', obj_Style);
    Put(r.x, y1, U'└', obj_Style);
    Put(x1, y1, U'┘', obj_Style);
}

std::string Canvas::RowText(int y) const {
    std::string str_Row;
    for (int x = 0; x < i_Width; ++x) {
        const Cell& obj_Cell = At(x, y);
        if (obj_Cell.i_Width == 0) {
            continue;
        }
        AppendUtf8(str_Row, obj_Cell.ch);
        for (char32_t m : obj_Cell.a_Marks) {
            if (m != 0) {
                AppendUtf8(str_Row, m);
            }
        }
    }
    return str_Row;
}

std::vector<std::string> Canvas::Text() const {
    std::vector<std::string> sli_Rows;
    for (int y = 0; y < i_Height; ++y) {
        sli_Rows.push_back(RowText(y));
    }
    return sli_Rows;
}

}  // namespace tui
