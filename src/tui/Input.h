#pragma once
// Typed text as key events, pasted text as paste events. A terminal sends text as UTF-8
// bytes, a character's bytes usually in one piece; TextInput decodes them as they arrive. A
// byte that cannot start or continue a character is taken alone and becomes U+FFFD: the edit
// fields show and keep that glyph, so the operator sees that something in the input was not
// text, and whatever follows the bad byte is decoded as usual and never lost.
//
// With bracketed paste on, the terminal puts ESC [ 2 0 0 ~ before a paste and ESC [ 2 0 1 ~
// after it. What lies between is text: a line break in it is no Enter and an ESC no Esc.

#include <optional>
#include <string>
#include <vector>

#include "tui/Event.h"

namespace tui {

// The key event for one typed character: Enter, Tab, Esc and Backspace for their control
// codes, nothing for the other control codes.
std::optional<Event> CharKey(char32_t c);

class TextInput {
  public:
    // Takes one byte; appends an event for every character it completes outside a paste.
    void Push(unsigned char c, std::vector<Event>& sli_Events);
    // Whether the start of a character, or of what may be a paste's mark, waits for the rest.
    bool Waiting() const { return i_Held > 0 || !str_Mark.empty(); }
    // The input stopped: every byte held of a character cut short becomes U+FFFD, and the
    // characters held as the start of a mark are keys after all (ESC alone is the Esc key).
    // Within a paste, the text so far goes out as one paste event, and the paste goes on.
    void Flush(std::vector<Event>& sli_Events);
    // Whether a paste has begun and not ended.
    bool InPaste() const { return bl_Paste; }
    // Ends a paste whose end mark never came: its text goes out, and what follows are keys.
    void EndPaste(std::vector<Event>& sli_Events);
    // Within a paste: a key that the terminal library decoded from the pasted bytes. It is kept
    // as the ESC that began it, which no field takes.
    void PastedKey();

  private:
    // A decoded character: looked at as part of a mark, else delivered.
    void Emit(char32_t c, std::vector<Event>& sli_Events);
    // A character that belongs to no mark: text of the paste, or a key.
    void Deliver(char32_t c, std::vector<Event>& sli_Events);

    unsigned char a_Held[4] = {};
    size_t i_Held = 0;
    std::u32string str_Mark;  // ESC and what followed it, while it may be a paste's mark
    bool bl_Paste = false;
    std::string str_Pasted;  // the paste's text not yet handed on
};

}  // namespace tui
