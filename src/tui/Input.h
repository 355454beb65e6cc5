#pragma once
// Typed and pasted text as key events. A terminal sends text as UTF-8 bytes, a character's
// bytes usually in one piece; TextInput decodes them as they arrive. A byte that cannot start
// or continue a character is taken alone and becomes U+FFFD: the edit fields show and keep
// that glyph, so the operator sees that something in the input was not text, and whatever
// follows the bad byte is decoded as usual and never lost.

#include <optional>
#include <vector>

#include "tui/Event.h"

namespace tui {

// The key event for one typed character: Enter, Tab, Esc and Backspace for their control
// codes, nothing for the other control codes.
std::optional<Event> CharKey(char32_t c);

class TextInput {
  public:
    // Takes one byte; appends an event for every character it completes.
    void Push(unsigned char c, std::vector<Event>& sli_Events);
    // Whether the start of a character waits for the rest of it.
    bool Waiting() const { return i_Held > 0; }
    // The input stopped inside a character: every byte held becomes U+FFFD.
    void Flush(std::vector<Event>& sli_Events);

  private:
    void Emit(char32_t c, std::vector<Event>& sli_Events);

    unsigned char a_Held[4] = {};
    size_t i_Held = 0;
};

}  // namespace tui
