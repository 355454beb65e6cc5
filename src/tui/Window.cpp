#include "tui/Window.h"

#include <algorithm>

#include "tui/Text.h"

namespace tui {

// A widget's window, and its focus there: the window's matter, so that widgets need not know
// windows.
Window* Widget::GetWindow() {
    Widget* p = this;
    while (p->p_Parent != nullptr) {
        p = p->p_Parent;
    }
    return dynamic_cast<Window*>(p);
}

void Widget::Focus() {
    ORV_LOOP_THREAD_ONLY();
    if (Window* p_Window = GetWindow()) {
        p_Window->SetFocus(this);
    }
}

bool Widget::HasFocus() const {
    Window* p_Window = const_cast<Widget*>(this)->GetWindow();
    return p_Window != nullptr && p_Window->FocusedWidget() == this;
}

Window::Window(int i_X, int i_Y, int i_Width, int i_Height, std::string str_Title)
    : Frame(Pack::Vertical, i_Width, i_Height), obj_Pos{i_X, i_Y} {
    SetBorder(true);
    SetTitle(std::move(str_Title));
}

void Window::SetTitle(std::string str_Value) {
    ORV_LOOP_THREAD_ONLY();
    str_Title = std::move(str_Value);
    sli_TitleParts = ParseTitle(str_Title);
    i_TitleWidth = 0;
    for (const auto& obj_Segment : sli_TitleParts) {
        i_TitleWidth += TextWidth(obj_Segment.str_Text);
    }
}

Window::~Window() = default;

void Window::AddCloseHandler(std::function<void(Window&)> fn_Handler) {
    ORV_LOOP_THREAD_ONLY();
    sli_CloseHandlers.push_back(std::move(fn_Handler));
}

void Window::Close(int i_NewResult) {
    ORV_LOOP_THREAD_ONLY();
    if (bl_Closed) {
        return;
    }
    i_Result = i_NewResult;
    bl_Closed = true;
    if (fn_Detach) {
        fn_Detach(this);
    }
    auto sli_Handlers = sli_CloseHandlers;
    for (auto& fn_Handler : sli_Handlers) {
        fn_Handler(*this);
    }
}

RadioGroup* Window::AddRadioGroup() {
    ORV_LOOP_THREAD_ONLY();
    sli_Groups.push_back(std::make_unique<RadioGroup>());
    return sli_Groups.back().get();
}

const Palette& Window::GetPalette() const {
    return bl_Modal ? DialogPalette() : WindowPalette();
}

void Window::SetFocus(Widget* p_Widget) {
    ORV_LOOP_THREAD_ONLY();
    if (p_Widget == nullptr) {
        p_Focus = nullptr;
        return;
    }
    if (p_Widget->GetWindow() == this && p_Widget->CanFocus()) {
        p_Focus = p_Widget;
    }
}

bool Window::MoveFocus(int i_Step) {
    ORV_LOOP_THREAD_ONLY();
    std::vector<Widget*> sli_All;
    CollectFocusCandidates(sli_All);
    int n = static_cast<int>(sli_All.size());
    if (n == 0) {
        return false;
    }
    auto it = std::find(sli_All.begin(), sli_All.end(), p_Focus);
    int i_Here =
        it == sli_All.end() ? (i_Step > 0 ? -1 : n) : static_cast<int>(it - sli_All.begin());
    for (int k = 1; k <= n; ++k) {
        int i = ((i_Here + i_Step * k) % n + n) % n;
        if (sli_All[static_cast<size_t>(i)]->IsFocusable() &&
            sli_All[static_cast<size_t>(i)]->IsTabStop()) {
            p_Focus = sli_All[static_cast<size_t>(i)];
            return true;
        }
    }
    return false;
}

std::vector<KeyHint> Window::KeyHints() {
    std::vector<KeyHint> sli_Hints;
    std::vector<Widget*> sli_All;
    CollectFocusCandidates(sli_All);
    int i_Stops = 0;
    for (Widget* p : sli_All) {
        i_Stops += p->IsFocusable() && p->IsTabStop() ? 1 : 0;
    }
    if (i_Stops > 1) {
        sli_Hints.push_back({"Tab/Shift-Tab", "next/previous"});
    }
    if (p_Focus != nullptr && p_Focus->IsFocusable()) {
        p_Focus->AddKeyHints(sli_Hints);
    }
    AddWindowKeyHints(sli_Hints);
    // Must follow the widget's and window's hints, since either may claim Enter, which then never
    // reaches the default button.
    bool bl_EnterUsed = std::any_of(sli_Hints.begin(), sli_Hints.end(),
                                    [](const KeyHint& h) { return h.str_Keys == "Enter"; });
    if (!bl_EnterUsed && p_Default != nullptr && p_Default->IsLive()) {
        sli_Hints.push_back({"Enter", "confirm"});
    }
    if (bl_CloseOnEsc) {
        sli_Hints.push_back({"Esc", "close"});
    }
    return sli_Hints;
}

bool Window::FocusNext() {
    return MoveFocus(1);
}

bool Window::FocusPrev() {
    return MoveFocus(-1);
}

void Window::FixFocus() {
    if (p_Focus != nullptr && p_Focus->IsFocusable()) {
        return;
    }
    if (!MoveFocus(1)) {
        p_Focus = nullptr;
    }
}

std::optional<Point> Window::CursorPos() const {
    if (p_Focus == nullptr || !p_Focus->IsFocusable()) {
        return std::nullopt;
    }
    auto obj_Pos = p_Focus->CursorPos();
    // A cursor outside the window's area, as when the window was cut to the screen, is not shown.
    if (obj_Pos && !obj_Area.Contains(obj_Pos->x, obj_Pos->y)) {
        return std::nullopt;
    }
    return obj_Pos;
}

Size Window::NaturalSize() {
    Size s = Frame::NaturalSize();
    // The 4 covers both corners and one column of border on each side of the title.
    s.w = std::max(s.w, i_TitleWidth + 4);
    return s;
}

void Window::Place(Size obj_Screen) {
    BeforePlace(obj_Screen);
    Size s = Measure();
    int x = obj_Pos.x;
    int y = obj_Pos.y;
    if (bl_Centred) {
        x = (obj_Screen.w - s.w) / 2 + obj_Offset.x;
        y = (obj_Screen.h - s.h) / 2 + obj_Offset.y;
    }
    // A window larger than the screen is cut to it, its contents clipped inside its border.
    s.w = std::max(0, std::min(s.w, obj_Screen.w));
    s.h = std::max(0, std::min(s.h, obj_Screen.h));
    // Relies on the size being cut first, so that the upper bound is not negative. On 80 columns,
    // a window 20 wide asked for at x = 70 moves to 60.
    x = std::max(0, std::min(x, obj_Screen.w - s.w));
    y = std::max(0, std::min(y, obj_Screen.h - s.h));
    Layout({x, y, s.w, s.h});
}

void Window::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    obj_Canvas.Fill(obj_Area, U' ', obj_Palette.body);
    obj_Canvas.Box(obj_Area, obj_Palette.border);
    // The title sits centred in the top border, each tagged run in its own colours.
    int i_Room = obj_Area.w - 2;
    // A title too wide for the border starts right after the corner, and i_Left cuts it before the
    // other one.
    int x = obj_Area.x + 1 + (i_TitleWidth < i_Room ? (i_Room - i_TitleWidth) / 2 : 0);
    int i_Left = i_Room;
    for (const auto& obj_Segment : sli_TitleParts) {
        Style obj_Style = obj_Palette.title;
        if (obj_Segment.fg || obj_Segment.bg) {
            obj_Style.fg = obj_Segment.fg.value_or(obj_Style.fg);
            obj_Style.bg = obj_Segment.bg.value_or(obj_Style.bg);
            obj_Style.i_Mono = kReverse | kBold;
        }
        int i_Used = obj_Canvas.Print(x, obj_Area.y, obj_Segment.str_Text, obj_Style, i_Left);
        x += i_Used;
        i_Left -= i_Used;
    }
    DrawChildren(obj_Canvas, obj_Palette);
}

bool Window::HandleKey(const Event& obj_Event) {
    FixFocus();
    if (p_Focus != nullptr && p_Focus->OnKey(obj_Event)) {
        return true;
    }
    if (OnWindowKey(obj_Event)) {
        return true;
    }
    // Arrows move the focus only when neither the focused widget nor the window used them.
    switch (obj_Event.key) {
        case Key::Tab:
        case Key::Down:
        case Key::Right:
            return FocusNext();
        case Key::BackTab:
        case Key::Up:
        case Key::Left:
            return FocusPrev();
        case Key::Enter:
            if (p_Default != nullptr && p_Default->IsLive()) {
                p_Default->Press();
                return true;
            }
            return false;
        case Key::Esc:
            if (bl_CloseOnEsc) {
                Close(-1);
                return true;
            }
            return false;
        default:
            return false;
    }
}

PasteUse Window::HandlePaste(const std::string& str_Text) {
    FixFocus();
    return p_Focus != nullptr ? p_Focus->OnPaste(str_Text) : PasteUse::Ignored;
}

bool Window::HandleMouse(const Event& obj_Event) {
    for (Widget* p = HitTest(obj_Event.x, obj_Event.y); p != nullptr; p = p->Parent()) {
        if (!p->IsLive()) {
            return true;  // a disabled control swallows the click
        }
        // Only a click moves the focus; other mouse events still reach OnMouse.
        if (obj_Event.kind == EventKind::Click && p->CanFocus()) {
            SetFocus(p);
        }
        if (p->OnMouse(obj_Event)) {
            return true;
        }
    }
    return false;
}

}  // namespace tui
