#pragma once
// Colours of the widgets. The main window uses the window palette; modal windows (dialogs,
// boxes, setup pages) use the dialog palette. The i_Mono attributes keep focus, selection and
// disabled state visible on a terminal without colours.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/Canvas.h"

namespace tui {

struct Palette {
    Style body;
    Style border;
    Style title;
    Style label;
    Style button;
    Style buttonFocus;
    Style buttonDisabled;
    Style edit;
    Style editFocus;
    Style editDisabled;
    Style editWarning;  // a text its field's bounds reject
    Style list;
    Style listSelected;
    Style listSelectedFocus;
    Style item;
    Style itemFocus;
    Style itemDisabled;
};

const Palette& WindowPalette();
const Palette& DialogPalette();
// The screen behind the windows.
Style DesktopStyle();

// A run of title text with the colours its tags chose.
struct TitleSegment {
    std::optional<Color> fg;
    std::optional<Color> bg;
    std::string str_Text;
};

// Splits a title at its colour tags "<b:COLOR>" (background) and "<c:COLOR>" (text), COLOR one
// of black, red, green, yellow, blue, magenta, cyan, white or default. A tag applies to the
// text after it; anything that is not such a tag is text.
std::vector<TitleSegment> ParseTitle(std::string_view str_Title);
// The title without its tags.
std::string PlainTitle(std::string_view str_Title);

}  // namespace tui
