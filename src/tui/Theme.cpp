/*
 * Builds the two colour palettes and splits titles into coloured runs. Each palette is made at the
 * first call of its accessor and then shared by reference. ParseTitle looks up the colours of its
 * tags with ColorByName, whose empty result turns a would-be tag into plain text; PlainTitle joins
 * the runs that ParseTitle returns, so both follow the same rules.
 */
#include "tui/Theme.h"

namespace tui {

namespace {

// Reverse alone marks a selected list row and reverse with bold a focused one, so the two differ
// without colours.
constexpr std::uint8_t kFocusMono = kReverse | kBold;
// White on red, as the error boxes' titles: the field's text will not be taken as it stands.
constexpr Style obj_EditWarning{Color::White, Color::Red, kBold, kBold | kUnderline};

// Sets every member of Palette, as MakeDialogPalette does; a new member needs a line in both.
Palette MakeWindowPalette() {
    Palette p;
    p.body = {Color::White, Color::Blue};
    p.border = {Color::White, Color::Blue, kBold};
    p.title = {Color::White, Color::Blue, kBold, kBold};
    p.label = {Color::White, Color::Blue};
    p.button = {Color::Black, Color::Cyan};
    p.buttonFocus = {Color::Yellow, Color::Black, kBold, kFocusMono};
    p.buttonDisabled = {Color::Blue, Color::Cyan, 0, kDim};
    p.edit = {Color::Black, Color::Cyan, 0, kUnderline};
    p.editFocus = {Color::White, Color::Black, kBold, kFocusMono};
    p.editDisabled = {Color::White, Color::Cyan, 0, kDim};
    p.editWarning = obj_EditWarning;
    p.list = {Color::White, Color::Black};
    p.listSelected = {Color::Black, Color::Cyan, 0, kReverse};
    p.listSelectedFocus = {Color::Black, Color::Yellow, 0, kFocusMono};
    p.item = {Color::White, Color::Blue};
    p.itemFocus = {Color::Yellow, Color::Blue, kBold, kFocusMono};
    p.itemDisabled = {Color::Cyan, Color::Blue, 0, kDim};
    return p;
}

// Here a selected row keeps its blue background with focus and its text turns from white to bold
// yellow, while the window palette changes the background from cyan to yellow.
Palette MakeDialogPalette() {
    Palette p;
    p.body = {Color::Black, Color::White};
    p.border = {Color::Black, Color::White};
    p.title = {Color::Black, Color::White, kBold, kBold};
    p.label = {Color::Black, Color::White};
    p.button = {Color::Black, Color::Cyan};
    p.buttonFocus = {Color::White, Color::Blue, kBold, kFocusMono};
    p.buttonDisabled = {Color::White, Color::Cyan, 0, kDim};
    p.edit = {Color::Black, Color::Cyan, 0, kUnderline};
    p.editFocus = {Color::White, Color::Blue, kBold, kFocusMono};
    p.editDisabled = {Color::Blue, Color::White, 0, kDim};
    p.editWarning = obj_EditWarning;
    p.list = {Color::Black, Color::Cyan};
    p.listSelected = {Color::White, Color::Blue, 0, kReverse};
    p.listSelectedFocus = {Color::Yellow, Color::Blue, kBold, kFocusMono};
    p.item = {Color::Black, Color::White};
    p.itemFocus = {Color::White, Color::Blue, kBold, kFocusMono};
    p.itemDisabled = {Color::Blue, Color::White, 0, kDim};
    return p;
}

// Matches the whole name, case included. The name default gives a colour that is set, unlike the
// empty result for an unknown name.
std::optional<Color> ColorByName(std::string_view str_Name) {
    static const std::pair<std::string_view, Color> a_Names[] = {
        {"default", Color::Default}, {"black", Color::Black},   {"red", Color::Red},
        {"green", Color::Green},     {"yellow", Color::Yellow}, {"blue", Color::Blue},
        {"magenta", Color::Magenta}, {"cyan", Color::Cyan},     {"white", Color::White},
    };
    for (const auto& [str_Known, e_Color] : a_Names) {
        if (str_Known == str_Name) {
            return e_Color;
        }
    }
    return std::nullopt;
}

}  // namespace

const Palette& WindowPalette() {
    static const Palette obj_Palette = MakeWindowPalette();
    return obj_Palette;
}

const Palette& DialogPalette() {
    static const Palette obj_Palette = MakeDialogPalette();
    return obj_Palette;
}

Style DesktopStyle() {
    return {Color::Default, Color::Default};
}

std::vector<TitleSegment> ParseTitle(std::string_view str_Title) {
    // One empty segment to begin with keeps back() valid throughout, and an empty title yields
    // that one segment.
    std::vector<TitleSegment> sli_Segments(1);
    size_t i = 0;
    while (i < str_Title.size()) {
        if (str_Title[i] == '<' && i + 3 < str_Title.size() &&
            (str_Title[i + 1] == 'b' || str_Title[i + 1] == 'c') && str_Title[i + 2] == ':') {
            size_t i_Close = str_Title.find('>', i + 3);
            if (i_Close != std::string_view::npos) {
                auto e_Color = ColorByName(str_Title.substr(i + 3, i_Close - i - 3));
                if (e_Color) {
                    // Copies the last run so that the other colour carries over:
                    // "<c:red>Hi<b:blue> you" gives Hi in red, then " you" in red on blue.
                    TitleSegment obj_Next = sli_Segments.back();
                    obj_Next.str_Text.clear();
                    (str_Title[i + 1] == 'b' ? obj_Next.bg : obj_Next.fg) = e_Color;
                    // Reuses a run without text, so tags in a row or at the start leave no empty
                    // run behind.
                    if (sli_Segments.back().str_Text.empty()) {
                        sli_Segments.back() = obj_Next;
                    } else {
                        sli_Segments.push_back(obj_Next);
                    }
                    i = i_Close + 1;
                    continue;
                }
            }
        }
        // After a failed tag only this one byte becomes text, so a tag within is still found:
        // "<c:<c:red>x" gives "<c:" and a red x.
        sli_Segments.back().str_Text += str_Title[i];
        ++i;
    }
    return sli_Segments;
}

std::string PlainTitle(std::string_view str_Title) {
    std::string str_Plain;
    for (const TitleSegment& obj_Segment : ParseTitle(str_Title)) {
        str_Plain += obj_Segment.str_Text;
    }
    return str_Plain;
}

}  // namespace tui
