#pragma once
// The cell canvas that every widget draws into and that the back ends put on the screen.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

enum class Color : std::uint8_t { Default, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

// Attribute bits.
enum : std::uint8_t { kBold = 1, kReverse = 2, kUnderline = 4, kDim = 8 };

// Colours and attributes of a cell. i_Mono holds the attributes used instead of colours on a
// monochrome terminal, so that focus and selection stay visible there.
struct Style {
    Color fg = Color::Default;
    Color bg = Color::Default;
    std::uint8_t i_Attr = 0;
    std::uint8_t i_Mono = 0;
    bool operator==(const Style&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int w = 0;
    int h = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool Contains(int i_X, int i_Y) const {
        return i_X >= x && i_Y >= y && i_X < x + w && i_Y < y + h;
    }
    bool Empty() const { return w <= 0 || h <= 0; }
    // Every cell of o lies inside.
    bool Covers(const Rect& o) const {
        return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h;
    }
    Rect Intersect(const Rect& o) const;
    Rect Inset(int i_Dx, int i_Dy) const {
        return {x + i_Dx, y + i_Dy, w - 2 * i_Dx, h - 2 * i_Dy};
    }
    bool operator==(const Rect&) const = default;
};

// One screen cell. A wide glyph takes its own cell (i_Width 2) and the next one (i_Width 0).
// Up to two combining marks ride on a cell.
struct Cell {
    char32_t ch = U' ';
    char32_t a_Marks[2] = {0, 0};
    std::uint8_t i_Width = 1;
    Style obj_Style;
    bool operator==(const Cell&) const = default;
};

class Canvas {
  public:
    Canvas() = default;
    Canvas(int i_Width, int i_Height) { Resize(i_Width, i_Height); }

    void Resize(int i_Width, int i_Height);
    int Width() const { return i_Width; }
    int Height() const { return i_Height; }

    // Drawing stays inside the clip rectangle (the whole canvas by default).
    void SetClip(const Rect& obj_Clip);
    const Rect& Clip() const { return obj_Clip; }

    void Clear(const Style& obj_Style);
    void Fill(const Rect& obj_Area, char32_t c, const Style& obj_Style);
    // Puts one glyph (after DisplayChar); returns the columns it took (0 for a mark, 1 or 2).
    int Put(int x, int y, char32_t c, const Style& obj_Style);
    // Draws text on one line from (x, y), at most i_MaxWidth columns; returns the columns used.
    int Print(int x, int y, std::u32string_view s, const Style& obj_Style,
              int i_MaxWidth = 1 << 30);
    int Print(int x, int y, std::string_view s, const Style& obj_Style, int i_MaxWidth = 1 << 30);
    // A single-line frame around the rectangle.
    void Box(const Rect& obj_Area, const Style& obj_Style);
    // Recolours the cells of a rectangle, keeping their glyphs.
    void Restyle(const Rect& obj_Area, const Style& obj_Style);

    const Cell& At(int x, int y) const { return sli_Cells[static_cast<size_t>(y * i_Width + x)]; }
    // One row as UTF-8, wide glyphs once, marks after their base.
    std::string RowText(int y) const;
    std::vector<std::string> Text() const;

  private:
    Cell& CellAt(int x, int y) { return sli_Cells[static_cast<size_t>(y * i_Width + x)]; }
    // Blanks the other half of a wide glyph that is being overwritten at (x, y).
    void BreakWide(int x, int y);

    int i_Width = 0;
    int i_Height = 0;
    Rect obj_Clip;
    std::vector<Cell> sli_Cells;
};

}  // namespace tui
