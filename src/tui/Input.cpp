#include "tui/Input.h"

#include <string_view>

#include "tui/Utf8.h"

namespace tui {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr std::u32string_view kPasteStart = U"\x1b[200~";
constexpr std::u32string_view kPasteEnd = U"\x1b[201~";

// Whether the bytes are the first ones of a valid character that needs more of them.
bool IsUnfinished(const unsigned char* p_Bytes, size_t n) {
    unsigned char c0 = p_Bytes[0];
    size_t i_Length = (c0 >= 0xC2 && c0 <= 0xDF)   ? 2
                      : (c0 >= 0xE0 && c0 <= 0xEF) ? 3
                      : (c0 >= 0xF0 && c0 <= 0xF4) ? 4
                                                   : 0;
    if (n >= i_Length) {
        return false;
    }
    for (size_t k = 1; k < n; ++k) {
        unsigned char c = p_Bytes[k];
        // The second byte narrows the range: no overlong forms, surrogates or code points
        // past U+10FFFF.
        unsigned char i_Low = 0x80;
        unsigned char i_High = 0xBF;
        if (k == 1) {
            i_Low = c0 == 0xE0 ? 0xA0 : c0 == 0xF0 ? 0x90 : 0x80;
            i_High = c0 == 0xED ? 0x9F : c0 == 0xF4 ? 0x8F : 0xBF;
        }
        if (c < i_Low || c > i_High) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Event> CharKey(char32_t c) {
    switch (c) {
        case '\r':
        case '\n':
            return Event::MakeKey(Key::Enter);
        case '\t':
            return Event::MakeKey(Key::Tab);
        case 27:
            return Event::MakeKey(Key::Esc);
        case 8:
        case 127:
            return Event::MakeKey(Key::Backspace);
        default:
            break;
    }
    if (c < 0x20) {
        return std::nullopt;  // other control keys mean nothing here
    }
    return Event::MakeChar(c);
}

void TextInput::Emit(char32_t c, std::vector<Event>& sli_Events) {
    if (str_Mark.empty() && c != kEsc) {
        Deliver(c, sli_Events);
        return;
    }
    str_Mark += c;
    const std::u32string_view str_Expected = bl_Paste ? kPasteEnd : kPasteStart;
    if (str_Expected.starts_with(str_Mark)) {
        if (str_Mark.size() == str_Expected.size()) {
            str_Mark.clear();
            if (bl_Paste) {
                EndPaste(sli_Events);
            } else {
                bl_Paste = true;
            }
        }
        return;
    }
    // No mark after all: its first character is taken as it is, the rest looked at again (it
    // may begin a mark of its own).
    std::u32string str_Held;
    str_Held.swap(str_Mark);
    Deliver(str_Held[0], sli_Events);
    for (size_t k = 1; k < str_Held.size(); ++k) {
        Emit(str_Held[k], sli_Events);
    }
}

void TextInput::Deliver(char32_t c, std::vector<Event>& sli_Events) {
    if (bl_Paste) {
        AppendUtf8(str_Pasted, c);
    } else if (auto obj_Event = CharKey(c)) {
        sli_Events.push_back(*obj_Event);
    }
}

void TextInput::PastedKey() {
    if (bl_Paste) {
        str_Pasted += '\x1b';
    }
}

void TextInput::EndPaste(std::vector<Event>& sli_Events) {
    if (!str_Pasted.empty()) {
        sli_Events.push_back(Event::MakePaste(std::move(str_Pasted)));
        str_Pasted.clear();
    }
    bl_Paste = false;
}

void TextInput::Push(unsigned char c, std::vector<Event>& sli_Events) {
    a_Held[i_Held++] = c;
    while (i_Held > 0 && !IsUnfinished(a_Held, i_Held)) {
        // A whole character, or a bad byte in front that decodes alone as U+FFFD; the bytes
        // after it are looked at again.
        std::string_view s(reinterpret_cast<const char*>(a_Held), i_Held);
        size_t i = 0;
        Emit(DecodeUtf8(s, i), sli_Events);
        for (size_t k = i; k < i_Held; ++k) {
            a_Held[k - i] = a_Held[k];
        }
        i_Held -= i;
    }
}

void TextInput::Flush(std::vector<Event>& sli_Events) {
    size_t i_Bad = i_Held;
    i_Held = 0;
    for (size_t k = 0; k < i_Bad; ++k) {
        Emit(kReplacementChar, sli_Events);
    }
    std::u32string str_Held;
    str_Held.swap(str_Mark);
    for (char32_t c : str_Held) {
        Deliver(c, sli_Events);
    }
    if (bl_Paste && !str_Pasted.empty()) {
        sli_Events.push_back(Event::MakePaste(std::move(str_Pasted)));
        str_Pasted.clear();
    }
}

}  // namespace tui
