#include "tui/Hints.h"

#include <atomic>

#include "tui/Text.h"

namespace tui {

namespace {

std::atomic<TranslateFn> fn_Translator{nullptr};

// The row: plain white on black, the keys in bold yellow (bold alone without colours).
const Style obj_RowStyle{Color::White, Color::Black, 0, 0};
const Style obj_KeyStyle{Color::Yellow, Color::Black, kBold, kBold};
// A note about the last input: black on yellow, as a warning box's title (reverse without
// colours).
const Style obj_NoteStyle{Color::Black, Color::Yellow, 0, kReverse};

}  // namespace

void SetTranslator(TranslateFn fn_Translate) {
    fn_Translator = fn_Translate;
}

std::string Translate(const std::string& str_Text) {
    // A single load serves both the test and the call, so a concurrent change cannot slip a null
    // in between.
    TranslateFn fn = fn_Translator.load();
    return fn != nullptr ? fn(str_Text) : str_Text;
}

void DrawKeyHints(Canvas& obj_Canvas, int y, const std::vector<KeyHint>& sli_Hints,
                  const std::string& str_Note) {
    int i_Width = obj_Canvas.Width();
    obj_Canvas.Fill({0, y, i_Width, 1}, U' ', obj_RowStyle);
    int x = 0;
    if (!str_Note.empty()) {
        x += obj_Canvas.Print(x, y, Translate(str_Note), obj_NoteStyle, i_Width);
    }
    for (const KeyHint& obj_Hint : sli_Hints) {
        std::string str_Keys = obj_Hint.str_Keys + ":";
        std::string str_Action = " " + Translate(obj_Hint.str_Action);
        int i_Gap = x == 0 ? 0 : 2;
        int i_Need = TextWidth(str_Keys) + TextWidthUpTo(str_Action, i_Width);
        if (x > 0 && x + i_Gap + i_Need > i_Width) {
            break;
        }
        x += i_Gap;
        x += obj_Canvas.Print(x, y, str_Keys, obj_KeyStyle, i_Width - x);
        x += obj_Canvas.Print(x, y, str_Action, obj_RowStyle, i_Width - x);
    }
}

}  // namespace tui
