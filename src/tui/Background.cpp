/*
 * Builds a centred modal box around one label and answers true to every key it is offered.
 */
#include "tui/Background.h"

namespace tui {

BusyNote::BusyNote(const std::string& str_Text) : Window(0, 0, 0, 0) {
    SetModal(true);
    SetCentred();
    SetCloseOnEsc(false);
    SetPadding(2, 1);
    p_Text = Add<Label>(str_Text);
}

bool BusyNote::OnWindowKey(const Event&) {
    return true;
}

}  // namespace tui
