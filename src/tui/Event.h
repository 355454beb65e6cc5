#pragma once
// Input events, the same for the terminal and the headless back end.

#include <string>
#include <utility>

namespace tui {

enum class Key {
    None,
    Char,  // a typed character, in Event::ch
    Enter,
    Esc,
    Tab,
    BackTab,
    Backspace,
    Delete,
    Insert,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// Paste: text that the terminal marked as pasted (bracketed paste), in str_Text as UTF-8, each
// byte that is not UTF-8 already turned into U+FFFD. It is text, never keys: it goes to the
// focused control (an edit field takes it), and never presses or closes anything.
enum class EventKind { Key, Click, WheelUp, WheelDown, Resize, Paste };

struct Event {
    EventKind kind = EventKind::Key;
    Key key = Key::None;
    char32_t ch = 0;
    int x = 0;             // screen column of a mouse event
    int y = 0;             // screen row of a mouse event
    std::string str_Text;  // what was pasted

    static Event MakeKey(Key k) {
        Event e;
        e.key = k;
        return e;
    }
    static Event MakeChar(char32_t c) {
        Event e = MakeKey(Key::Char);
        e.ch = c;
        return e;
    }
    static Event MakeClick(int i_X, int i_Y) { return Mouse(EventKind::Click, i_X, i_Y); }
    static Event MakeWheel(bool bl_Up, int i_X, int i_Y) {
        return Mouse(bl_Up ? EventKind::WheelUp : EventKind::WheelDown, i_X, i_Y);
    }
    static Event MakeResize() {
        Event e;
        e.kind = EventKind::Resize;
        return e;
    }
    static Event MakePaste(std::string str_Pasted) {
        Event e;
        e.kind = EventKind::Paste;
        e.str_Text = std::move(str_Pasted);
        return e;
    }

  private:
    static Event Mouse(EventKind e_Kind, int i_X, int i_Y) {
        Event e;
        e.kind = e_Kind;
        e.x = i_X;
        e.y = i_Y;
        return e;
    }
};

}  // namespace tui
