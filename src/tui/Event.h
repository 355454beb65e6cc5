#pragma once
// Input events, the same for the terminal and the headless back end.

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

enum class EventKind { Key, Click, WheelUp, WheelDown, Resize };

struct Event {
    EventKind kind = EventKind::Key;
    Key key = Key::None;
    char32_t ch = 0;
    int x = 0;  // screen column of a mouse event
    int y = 0;  // screen row of a mouse event

    static Event MakeKey(Key k) { return {EventKind::Key, k, 0, 0, 0}; }
    static Event MakeChar(char32_t c) { return {EventKind::Key, Key::Char, c, 0, 0}; }
    static Event MakeClick(int i_X, int i_Y) { return {EventKind::Click, Key::None, 0, i_X, i_Y}; }
    static Event MakeWheel(bool bl_Up, int i_X, int i_Y) {
        return {bl_Up ? EventKind::WheelUp : EventKind::WheelDown, Key::None, 0, i_X, i_Y};
    }
    static Event MakeResize() { return {EventKind::Resize, Key::None, 0, 0, 0}; }
};

}  // namespace tui
