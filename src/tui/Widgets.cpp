#include "tui/Widgets.h"

#include <algorithm>

#include "tui/Text.h"
#include "tui/Utf8.h"

namespace tui {

namespace {

// Prints s, i_Text columns wide, centred in [x, x + i_Width).
void PrintCentred(Canvas& obj_Canvas, int x, int y, int i_Width, std::string_view s, int i_Text,
                  const Style& obj_Style) {
    int i_Left = i_Text < i_Width ? (i_Width - i_Text) / 2 : 0;
    obj_Canvas.Print(x + i_Left, y, s, obj_Style, i_Width - i_Left);
}

bool IsTypeable(char32_t c) {
    return c >= 0x20 && DisplayChar(c) == c;
}

}  // namespace

// ---- Label

// Draws the wrapped lines from i_First on, one a row, in the rectangle. A row holds at most
// three characters a column (a glyph and two marks); more are never decoded.
void PrintLines(Canvas& obj_Canvas, const Rect& r, std::string_view s,
                const std::vector<LineSpan>& sli_Lines, int i_First, const Style& obj_Style) {
    size_t i_MaxChars = 3 * static_cast<size_t>(std::max(0, r.w)) + 2;
    for (int i_Row = 0; i_Row < r.h && i_First + i_Row < static_cast<int>(sli_Lines.size());
         ++i_Row) {
        LineSpan obj_Line = sli_Lines[static_cast<size_t>(i_First + i_Row)];
        obj_Canvas.Print(r.x, r.y + i_Row, LineText(s, obj_Line, i_MaxChars), obj_Style, r.w);
    }
}

Size Label::NaturalSize() {
    // One row a paragraph: the width is too large for any of them to wrap.
    return {obj_Wrap.Longest(str_Text), static_cast<int>(obj_Wrap.Lines(str_Text, 1 << 30).size())};
}

void Label::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    obj_Canvas.Fill(obj_Area, U' ', obj_Palette.label);
    if (obj_Area.h <= 1) {
        obj_Canvas.Print(obj_Area.x, obj_Area.y, str_Text, obj_Palette.label, obj_Area.w);
        return;
    }
    PrintLines(obj_Canvas, obj_Area, str_Text, obj_Wrap.Lines(str_Text, obj_Area.w), 0,
               obj_Palette.label);
}

// ---- Button

Size Button::NaturalSize() {
    return {i_TextWidth + 4, 1};
}

void Button::AddKeyHints(std::vector<KeyHint>& sli_Hints) const {
    sli_Hints.push_back({"Enter", "press"});
}

void Button::Press() {
    ORV_LOOP_THREAD_ONLY();
    if (!IsLive()) {
        return;
    }
    // A copy, so that the handler may replace itself or destroy the window.
    auto fn_Handler = fn_OnPress;
    if (fn_Handler) {
        fn_Handler();
    }
}

bool Button::OnKey(const Event& obj_Event) {
    if (obj_Event.key == Key::Enter || (obj_Event.key == Key::Char && obj_Event.ch == U' ')) {
        Press();
        return true;
    }
    return false;
}

bool Button::OnMouse(const Event& obj_Event) {
    if (obj_Event.kind != EventKind::Click) {
        return false;
    }
    Press();
    return true;
}

void Button::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    const Style& obj_Style = !IsLive()    ? obj_Palette.buttonDisabled
                             : HasFocus() ? obj_Palette.buttonFocus
                                          : obj_Palette.button;
    const Rect& r = obj_Area;
    obj_Canvas.Fill(r, U' ', obj_Style);
    if (r.h >= 3 && r.w >= 4) {
        obj_Canvas.Box(r, obj_Style);
        PrintCentred(obj_Canvas, r.x + 1, r.y + r.h / 2, r.w - 2, str_Text, i_TextWidth, obj_Style);
        return;
    }
    int y = r.y + (r.h - 1) / 2;
    if (r.w >= 4) {
        obj_Canvas.Put(r.x, y, U'[', obj_Style);
        obj_Canvas.Put(r.x + r.w - 1, y, U']', obj_Style);
        PrintCentred(obj_Canvas, r.x + 1, y, r.w - 2, str_Text, i_TextWidth, obj_Style);
    } else {
        PrintCentred(obj_Canvas, r.x, y, r.w, str_Text, i_TextWidth, obj_Style);
    }
}

// ---- EditField

void EditField::SetText(std::string str_Value) {
    ORV_LOOP_THREAD_ONLY();
    str_Text = std::move(str_Value);
    i_Cursor = str_Text.size();
    i_Scroll = 0;
    KeepCursorVisible();
    Judged();
}

size_t EditField::NextIndex(size_t i) const {
    if (i >= str_Text.size()) {
        return str_Text.size();
    }
    DecodeUtf8(str_Text, i);
    return i;
}

size_t EditField::PrevIndex(size_t i) const {
    // The start of the character that ends at i, as decoding from the front would find it: a
    // valid sequence ending there (its first byte is never inside another character), else
    // the one invalid byte before i. Only the last four bytes are looked at.
    for (size_t k = std::min<size_t>(4, i); k > 1; --k) {
        size_t j = i - k;
        DecodeUtf8(str_Text, j);
        if (j == i) {
            return i - k;
        }
    }
    return i > 0 ? i - 1 : 0;
}

int EditField::GlyphWidth(size_t i_From, size_t i_To) const {
    int i_Width = 0;
    for (size_t k = i_From; k < i_To && k < str_Text.size();) {
        char32_t c = DecodeUtf8(str_Text, k);
        i_Width += bl_Password ? 1 : CharWidth(c);
    }
    return i_Width;
}

size_t EditField::CharacterStart(size_t i) const {
    size_t k = 0;
    size_t i_Start = 0;
    while (k < i) {
        i_Start = k;
        DecodeUtf8(str_Text, k);
    }
    return k == i ? i : i_Start;
}

void EditField::Joined() {
    // A deletion can bring a stray lead byte and stray continuation bytes together into one
    // character; a cursor left between them would split it again at the next key.
    i_Cursor = CharacterStart(i_Cursor);
    i_Scroll = CharacterStart(i_Scroll);
}

int EditField::ColumnsUpTo(size_t i_From, size_t i_To, int i_Limit) const {
    // A column holds a glyph and at most two marks, so more characters than that cannot fit.
    long long i_Chars = 3LL * std::max(0, i_Limit) + 3;
    int i_Used = 0;
    for (size_t k = i_From; k < i_To && i_Used <= i_Limit;) {
        if (--i_Chars < 0) {
            return i_Limit + 1;
        }
        size_t i_Next = NextIndex(k);
        i_Used += GlyphWidth(k, i_Next);
        k = i_Next;
    }
    return i_Used;
}

size_t EditField::StartOfRun(size_t i_From, int i_Used, int i_Limit) const {
    long long i_Chars = 3LL * std::max(0, i_Limit) + 3;  // as in ColumnsUpTo
    while (i_From > 0 && --i_Chars >= 0) {
        size_t i_Prev = PrevIndex(i_From);
        int w = GlyphWidth(i_Prev, i_From);
        if (i_Used + w > i_Limit) {
            break;
        }
        i_Used += w;
        i_From = i_Prev;
    }
    return i_From;
}

void EditField::KeepCursorVisible() {
    // The rule, after any change: the cursor shows, with the whole character under it (at the
    // end, one free cell after the text), and no text is hidden before the field's start while
    // the field has room for it. So a field that shows nothing holds nothing, and a value that
    // fits is shown whole. Only the columns around the cursor are measured, so a long value
    // costs no more than a short one.
    int i_Width = std::max(1, obj_Area.w > 0 ? obj_Area.w : Measure().w);
    if (i_Cursor < i_Scroll) {
        i_Scroll = i_Cursor;
    }
    int i_Need = 1;
    if (i_Cursor < str_Text.size()) {
        i_Need = std::max(1, GlyphWidth(i_Cursor, NextIndex(i_Cursor)));
    }
    int i_Room = i_Width - i_Need;  // columns for the text before the cursor
    if (ColumnsUpTo(i_Scroll, i_Cursor, i_Room) > i_Room) {
        // The cursor is past the right edge: the field starts at the first character from
        // which the text up to the cursor fits.
        i_Scroll = StartOfRun(i_Cursor, 0, i_Room);
    }
    if (i_Scroll == 0) {
        return;
    }
    // Room at the end (after a deletion, a move back or a wider field): the text before the
    // start comes in, as long as all the rest and the cursor's cell after it still fit. The
    // cell after the text stays the cursor's wherever the cursor is, so that moving away from
    // the end does not shift the text.
    int i_Fill = i_Width - 1;
    i_Scroll = StartOfRun(i_Scroll, ColumnsUpTo(i_Scroll, str_Text.size(), i_Fill), i_Fill);
}

void EditField::SetValidator(std::string str_NewRange, Judge fn_NewJudge) {
    ORV_LOOP_THREAD_ONLY();
    str_Range = std::move(str_NewRange);
    fn_Judge = std::move(fn_NewJudge);
    Judged();
}

void EditField::Judged() {
    // Once per change of the text, not at every frame that draws it.
    obj_Refusal = fn_Judge ? fn_Judge(str_Text) : std::nullopt;
}

void EditField::AddKeyHints(std::vector<KeyHint>& sli_Hints) const {
    // What the field takes comes first: it is what the operator needs while typing.
    if (!str_Range.empty()) {
        sli_Hints.push_back({str_Range, "valid range"});
    }
    sli_Hints.push_back({"Left/Right", "move"});
    sli_Hints.push_back({"Backspace/Del", "erase"});
    if (fn_OnEnter) {
        sli_Hints.push_back({"Enter", "confirm"});
    }
}

void EditField::Layout(const Rect& obj_Rect) {
    obj_Area = obj_Rect;
    KeepCursorVisible();
}

void EditField::Changed() {
    KeepCursorVisible();
    Judged();
    auto fn_Handler = fn_OnChange;
    if (fn_Handler) {
        fn_Handler();
    }
}

bool EditField::OnKey(const Event& obj_Event) {
    if (!IsLive()) {
        return false;
    }
    switch (obj_Event.key) {
        case Key::Left:
            i_Cursor = PrevIndex(i_Cursor);
            break;
        case Key::Right:
            i_Cursor = NextIndex(i_Cursor);
            break;
        case Key::Home:
            i_Cursor = 0;
            break;
        case Key::End:
            i_Cursor = str_Text.size();
            break;
        case Key::Backspace:
            if (i_Cursor > 0) {
                size_t i_Prev = PrevIndex(i_Cursor);
                str_Text.erase(i_Prev, i_Cursor - i_Prev);
                i_Cursor = i_Prev;
                Joined();
                Changed();
            }
            return true;
        case Key::Delete:
            if (i_Cursor < str_Text.size()) {
                str_Text.erase(i_Cursor, NextIndex(i_Cursor) - i_Cursor);
                Joined();
                Changed();
            }
            return true;
        case Key::Enter: {
            auto fn_Handler = fn_OnEnter;
            if (fn_Handler) {
                fn_Handler();
                return true;
            }
            return false;
        }
        case Key::Char: {
            if (!IsTypeable(obj_Event.ch)) {
                return true;
            }
            if (i_MaxLength > 0 && static_cast<int>(DecodeUtf8(str_Text).size()) >= i_MaxLength) {
                return true;
            }
            std::string str_Char;
            AppendUtf8(str_Char, obj_Event.ch);
            str_Text.insert(i_Cursor, str_Char);
            i_Cursor += str_Char.size();
            Changed();
            return true;
        }
        default:
            return false;
    }
    KeepCursorVisible();
    return true;
}

PasteUse EditField::OnPaste(const std::string& str_Pasted) {
    if (!IsLive()) {
        return PasteUse::Ignored;
    }
    // As if typed, character by character, except that what cannot be typed is left out
    // rather than acted on: a line break presses nothing here.
    size_t i_Room = std::string::npos;
    if (i_MaxLength > 0) {
        size_t i_Held = DecodeUtf8(str_Text).size();
        size_t i_Max = static_cast<size_t>(i_MaxLength);
        i_Room = i_Held < i_Max ? i_Max - i_Held : 0;
    }
    std::string str_Kept;
    bool bl_LeftOut = false;
    for (size_t i = 0; i < str_Pasted.size();) {
        char32_t c = DecodeUtf8(str_Pasted, i);
        if (!IsTypeable(c)) {
            bl_LeftOut = true;
        } else if (i_Room > 0) {
            AppendUtf8(str_Kept, c);
            --i_Room;
        }
    }
    if (!str_Kept.empty()) {
        str_Text.insert(i_Cursor, str_Kept);
        i_Cursor += str_Kept.size();
        Changed();
    }
    return bl_LeftOut ? PasteUse::TakenInPart : PasteUse::Taken;
}

bool EditField::OnMouse(const Event& obj_Event) {
    if (obj_Event.kind != EventKind::Click || !IsLive()) {
        return false;
    }
    int i_Column = obj_Event.x - obj_Area.x;
    size_t k = i_Scroll;
    int i_Used = 0;
    while (k < str_Text.size()) {
        size_t i_Next = NextIndex(k);
        int w = GlyphWidth(k, i_Next);
        if (i_Used + w > i_Column) {
            break;
        }
        i_Used += w;
        k = i_Next;
    }
    i_Cursor = k;
    KeepCursorVisible();
    return true;
}

std::optional<Point> EditField::CursorPos() const {
    if (!IsLive()) {
        return std::nullopt;
    }
    int i_X = GlyphWidth(i_Scroll, i_Cursor);
    if (i_X >= obj_Area.w) {
        i_X = std::max(0, obj_Area.w - 1);
    }
    return Point{obj_Area.x + i_X, obj_Area.y};
}

void EditField::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    // A text the field refuses shows so even where only a picker fills the field.
    const Style& obj_Style = !InBounds()  ? obj_Palette.editWarning
                             : !IsLive()  ? obj_Palette.editDisabled
                             : HasFocus() ? obj_Palette.editFocus
                                          : obj_Palette.edit;
    obj_Canvas.Fill(obj_Area, U' ', obj_Style);
    // What fits from the first character shown: a glyph and two marks a column at most.
    std::u32string str_Shown;
    size_t i_MaxChars = 3 * static_cast<size_t>(std::max(0, obj_Area.w)) + 2;
    for (size_t k = i_Scroll; k < str_Text.size() && str_Shown.size() < i_MaxChars;) {
        char32_t c = DecodeUtf8(str_Text, k);
        str_Shown += bl_Password ? U'*' : c;
    }
    obj_Canvas.Print(obj_Area.x, obj_Area.y, str_Shown, obj_Style, obj_Area.w);
}

// ---- RadioGroup and RadioButton

void RadioGroup::Add(RadioButton* p_Button) {
    ORV_LOOP_THREAD_ONLY();
    p_Button->p_Group = this;
    sli_Buttons.push_back(p_Button);
}

int RadioGroup::PositionOf(const RadioButton* p_Button) const {
    auto it = std::find(sli_Buttons.begin(), sli_Buttons.end(), p_Button);
    return it == sli_Buttons.end() ? -1 : static_cast<int>(it - sli_Buttons.begin());
}

void RadioGroup::Select(int i_Position) {
    ORV_LOOP_THREAD_ONLY();
    if (i_Position < -1 || i_Position >= static_cast<int>(sli_Buttons.size()) ||
        i_Position == i_Selected) {
        return;
    }
    i_Selected = i_Position;
    auto fn_Handler = fn_OnChange;
    if (fn_Handler) {
        fn_Handler();
    }
}

void RadioGroup::Select(RadioButton* p_Button) {
    int i_Position = PositionOf(p_Button);
    if (i_Position >= 0) {
        Select(i_Position);
    }
}

bool RadioButton::IsSelected() const {
    return p_Group != nullptr && p_Group->Selected() == p_Group->PositionOf(this);
}

bool RadioButton::IsTabStop() const {
    if (p_Group == nullptr) {
        return true;
    }
    int i_Selected = p_Group->Selected();
    if (i_Selected >= 0 && p_Group->Buttons()[static_cast<size_t>(i_Selected)]->IsFocusable()) {
        return IsSelected();
    }
    for (RadioButton* p_Button : p_Group->Buttons()) {
        if (p_Button->IsFocusable()) {
            return p_Button == this;
        }
    }
    return false;
}

void RadioButton::AddKeyHints(std::vector<KeyHint>& sli_Hints) const {
    if (p_Group == nullptr) {
        return;
    }
    sli_Hints.push_back({"Up/Down", "choose"});
    if (!IsSelected()) {
        sli_Hints.push_back({"Space", "select"});
    }
}

bool RadioButton::OnKey(const Event& obj_Event) {
    if (!IsLive() || p_Group == nullptr) {
        return false;
    }
    if (obj_Event.key == Key::Char && obj_Event.ch == U' ') {
        p_Group->Select(this);
        return true;
    }
    int i_Step = 0;
    if (obj_Event.key == Key::Up || obj_Event.key == Key::Left) {
        i_Step = -1;
    } else if (obj_Event.key == Key::Down || obj_Event.key == Key::Right) {
        i_Step = 1;
    } else {
        return false;
    }
    const auto& sli_All = p_Group->Buttons();
    int n = static_cast<int>(sli_All.size());
    int i_Here = p_Group->PositionOf(this);
    for (int k = 1; k < n; ++k) {
        RadioButton* p_Next = sli_All[static_cast<size_t>(((i_Here + i_Step * k) % n + n) % n)];
        if (p_Next->IsFocusable()) {
            p_Group->Select(p_Next);
            p_Next->Focus();
            return true;
        }
    }
    return false;
}

bool RadioButton::OnMouse(const Event& obj_Event) {
    if (obj_Event.kind != EventKind::Click || !IsLive() || p_Group == nullptr) {
        return false;
    }
    p_Group->Select(this);
    return true;
}

Size RadioButton::NaturalSize() {
    return {i_TextWidth + 4, 1};
}

void RadioButton::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    const Style& obj_Style = !IsLive()    ? obj_Palette.itemDisabled
                             : HasFocus() ? obj_Palette.itemFocus
                                          : obj_Palette.item;
    obj_Canvas.Fill(obj_Area, U' ', obj_Style);
    obj_Canvas.Print(obj_Area.x, obj_Area.y, std::u32string_view(IsSelected() ? U"(*) " : U"( ) "),
                     obj_Style, obj_Area.w);
    obj_Canvas.Print(obj_Area.x + 4, obj_Area.y, str_Text, obj_Style, obj_Area.w - 4);
}

// ---- ListBox

int ListBox::VisibleRows() const {
    if (obj_Area.h > 0) {
        return obj_Area.h;
    }
    int i_Requested = RequestedSize().h;
    return i_Requested > 0 ? i_Requested : 5;
}

void ListBox::Reveal() {
    if (i_Selected < 0) {
        return;
    }
    int i_Rows = std::max(1, VisibleRows());
    if (i_Selected < i_Top) {
        i_Top = i_Selected;
    } else if (i_Selected >= i_Top + i_Rows) {
        i_Top = i_Selected - i_Rows + 1;
    }
}

void ListBox::AddLine(std::string str_Line) {
    ORV_LOOP_THREAD_ONLY();
    sli_Lines.push_back(std::move(str_Line));
    ++i_Selected;  // -1 (nothing selected yet) becomes the first line
    DropBeyondMax();
    Reveal();
}

void ListBox::SetMaxLines(int i_Max) {
    ORV_LOOP_THREAD_ONLY();
    i_MaxLines = std::max(i_Max, 0);
    DropBeyondMax();
    Reveal();
}

void ListBox::DropBeyondMax() {
    if (i_MaxLines <= 0 || Count() <= i_MaxLines) {
        return;
    }
    int i_Drop = Count() - i_MaxLines;
    sli_Lines.erase(sli_Lines.begin(), sli_Lines.begin() + i_Drop);
    // The same lines stay selected and in view; only a dropped one gives way to the oldest kept.
    i_Selected = i_Selected < 0 ? -1 : std::max(i_Selected - i_Drop, 0);
    i_Top = std::max(i_Top - i_Drop, 0);
}

void ListBox::SetLines(std::vector<std::string> sli_NewLines) {
    ORV_LOOP_THREAD_ONLY();
    sli_Lines.assign(std::make_move_iterator(sli_NewLines.begin()),
                     std::make_move_iterator(sli_NewLines.end()));
    DropBeyondMax();
    i_Top = 0;
    i_Selected = sli_Lines.empty() ? -1 : std::min(std::max(i_Selected, 0), Count() - 1);
    Reveal();
}

void ListBox::SetTop(int i_Index) {
    ORV_LOOP_THREAD_ONLY();
    i_Top = std::clamp(i_Index, 0, std::max(0, Count() - std::max(1, VisibleRows())));
    Reveal();
}

void ListBox::Clear() {
    ORV_LOOP_THREAD_ONLY();
    sli_Lines.clear();
    i_Selected = -1;
    i_Top = 0;
}

void ListBox::SetSelected(int i_Index) {
    ORV_LOOP_THREAD_ONLY();
    i_Index = std::clamp(i_Index, -1, Count() - 1);
    bool bl_Changed = i_Index != i_Selected;
    i_Selected = i_Index;
    Reveal();
    if (bl_Changed) {
        auto fn_Handler = fn_OnSelect;
        if (fn_Handler) {
            fn_Handler();
        }
    }
}

void ListBox::MoveTo(int i_Index) {
    if (!sli_Lines.empty()) {
        SetSelected(std::clamp(i_Index, 0, Count() - 1));
    }
}

void ListBox::AddKeyHints(std::vector<KeyHint>& sli_Hints) const {
    sli_Hints.push_back({"Up/Down", "move"});
    sli_Hints.push_back({"PgUp/PgDn", "page"});
    if (fn_OnActivate) {
        sli_Hints.push_back({"Enter", "open"});
    }
}

bool ListBox::OnKey(const Event& obj_Event) {
    if (!IsLive()) {
        return false;
    }
    int i_Rows = std::max(1, VisibleRows());
    int i_From = std::max(i_Selected, 0);
    switch (obj_Event.key) {
        case Key::Up:
            MoveTo(i_Selected < 0 ? 0 : i_Selected - 1);
            return true;
        case Key::Down:
            MoveTo(i_Selected + 1);
            return true;
        case Key::PageUp:
            MoveTo(i_From - i_Rows);
            return true;
        case Key::PageDown:
            MoveTo(i_From + i_Rows);
            return true;
        case Key::Home:
            MoveTo(0);
            return true;
        case Key::End:
            MoveTo(Count() - 1);
            return true;
        case Key::Enter: {
            auto fn_Handler = fn_OnActivate;
            if (fn_Handler && i_Selected >= 0) {
                fn_Handler();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool ListBox::OnMouse(const Event& obj_Event) {
    if (!IsLive()) {
        return false;
    }
    int i_Rows = std::max(1, VisibleRows());
    if (obj_Event.kind == EventKind::WheelUp || obj_Event.kind == EventKind::WheelDown) {
        int i_MaxTop = std::max(0, Count() - i_Rows);
        i_Top = std::clamp(i_Top + (obj_Event.kind == EventKind::WheelUp ? -3 : 3), 0, i_MaxTop);
        return true;
    }
    if (obj_Event.kind != EventKind::Click) {
        return false;
    }
    int i_Index = i_Top + (obj_Event.y - obj_Area.y);
    if (i_Index < 0 || i_Index >= Count()) {
        return true;
    }
    if (i_Index == i_Selected) {
        auto fn_Handler = fn_OnActivate;
        if (fn_Handler) {
            fn_Handler();
        }
    } else {
        SetSelected(i_Index);
    }
    return true;
}

void ListBox::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    obj_Canvas.Fill(obj_Area, U' ', obj_Palette.list);
    bool bl_Focus = HasFocus() && IsLive();
    for (int r = 0; r < obj_Area.h; ++r) {
        int i_Index = i_Top + r;
        if (i_Index >= Count()) {
            break;
        }
        const Style& obj_Style = i_Index != i_Selected ? obj_Palette.list
                                 : bl_Focus            ? obj_Palette.listSelectedFocus
                                                       : obj_Palette.listSelected;
        int y = obj_Area.y + r;
        obj_Canvas.Fill({obj_Area.x, y, obj_Area.w, 1}, U' ', obj_Style);
        const std::string& str_Line = sli_Lines[static_cast<size_t>(i_Index)];
        obj_Canvas.Print(obj_Area.x, y, str_Line, obj_Style, obj_Area.w);
        if (obj_Area.w > 1 && TextWidthUpTo(str_Line, obj_Area.w) > obj_Area.w) {
            obj_Canvas.Put(obj_Area.x + obj_Area.w - 1, y, U'…', obj_Style);
        }
    }
}

// ---- TextView

void TextView::SetText(std::string str_Value) {
    ORV_LOOP_THREAD_ONLY();
    str_Text = std::move(str_Value);
    obj_Wrap.Forget();
    i_Top = 0;
    if (obj_Area.w > 0) {
        Layout(obj_Area);
    }
}

Size TextView::NaturalSize() {
    int i_Width = std::max(1, std::min(obj_Wrap.Longest(str_Text), obj_Limits.w));
    int i_Lines = static_cast<int>(obj_Wrap.Lines(str_Text, i_Width).size());
    if (i_Lines > obj_Limits.h && i_Width < obj_Limits.w) {
        ++i_Width;  // a column for the scroll marks
    }
    return {i_Width, std::max(1, std::min(i_Lines, obj_Limits.h))};
}

void TextView::Layout(const Rect& obj_Rect) {
    obj_Area = obj_Rect;
    i_LineWidth = std::max(1, obj_Rect.w);
    i_LineCount = static_cast<int>(obj_Wrap.Lines(str_Text, i_LineWidth).size());
    // When it must scroll, keep the last column for the scroll marks.
    if (i_LineCount > obj_Rect.h && i_LineWidth > 1) {
        --i_LineWidth;
        i_LineCount = static_cast<int>(obj_Wrap.Lines(str_Text, i_LineWidth).size());
    }
    ScrollBy(0);
}

void TextView::ScrollBy(int i_Rows) {
    ORV_LOOP_THREAD_ONLY();
    int i_MaxTop = std::max(0, LineCount() - std::max(1, obj_Area.h));
    i_Top = std::clamp(i_Top + i_Rows, 0, i_MaxTop);
}

bool TextView::OnMouse(const Event& obj_Event) {
    if (obj_Event.kind == EventKind::WheelUp || obj_Event.kind == EventKind::WheelDown) {
        ScrollBy(obj_Event.kind == EventKind::WheelUp ? -3 : 3);
        return true;
    }
    return false;
}

void TextView::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    obj_Canvas.Fill(obj_Area, U' ', obj_Palette.label);
    PrintLines(obj_Canvas, obj_Area, str_Text, obj_Wrap.Lines(str_Text, i_LineWidth), i_Top,
               obj_Palette.label);
    if (LineCount() > obj_Area.h && obj_Area.w > 1) {
        int x = obj_Area.x + obj_Area.w - 1;
        if (i_Top > 0) {
            obj_Canvas.Put(x, obj_Area.y, U'↑', obj_Palette.label);
        }
        if (i_Top + obj_Area.h < LineCount()) {
            obj_Canvas.Put(x, obj_Area.y + obj_Area.h - 1, U'↓', obj_Palette.label);
        }
    }
}

}  // namespace tui
