#include "tui/Input.h"

#include <string_view>

#include "tui/Utf8.h"

namespace tui {

namespace {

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
    if (auto obj_Event = CharKey(c)) {
        sli_Events.push_back(*obj_Event);
    }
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
    for (size_t k = 0; k < i_Held; ++k) {
        Emit(kReplacementChar, sli_Events);
    }
    i_Held = 0;
}

}  // namespace tui
