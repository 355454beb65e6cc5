#pragma once
// Key hints: the screen's last row shows the keys that act where the focus is. Each control
// describes its own keys and each window adds its own, so the row stays right whatever a
// window holds. The action words are English texts that the program may translate.

#include <string>
#include <vector>

#include "tui/Canvas.h"

namespace tui {

struct KeyHint {
    std::string str_Keys;    // as written on the keyboard: "Tab/Shift-Tab", "Enter"
    std::string str_Action;  // one short English text, looked up at drawing: "next/previous"
};

// Turns an English text into the operator's language. Set once before the loop runs; none
// leaves the texts in English.
using TranslateFn = std::string (*)(const std::string& str_Text);
void SetTranslator(TranslateFn fn_Translate);
std::string Translate(const std::string& str_Text);

// Draws the hints on row y, "Keys: action" with two blanks between them. Only whole hints
// are shown: those that do not fit in the width are left out, from the last one on; the
// first one alone is cut at a character, never inside a wide one. A note (English, translated
// here), when there is one, stands first in the warning colours and is cut like a first hint.
void DrawKeyHints(Canvas& obj_Canvas, int y, const std::vector<KeyHint>& sli_Hints,
                  const std::string& str_Note = "");

}  // namespace tui
