#pragma once
// Message boxes. None waits for the operator. Each may be raised from any task. A message
// longer than 64 KiB is cut, in its box and in its log line, and ends in a note of how many
// bytes were left out.

#include <string>

#include "tui/Dialogs.h"

// Boxes stay above the other windows, so a box raised before the main window was built is
// not covered by it.
inline constexpr int i_BoxLayer = 1;

void ErrorMsgBox(const std::string& str_Msg);
void WarningMsgBox(const std::string& str_Msg);
void MsgBox(const std::string& str_Msg);
// A Yes/No question; the focus is on No when i_DefaultBtn is 2, else on Yes. The caller
// registers a close handler on the dialog and reads its result there: 1 Yes, 2 No, -1 closed.
// Null when the text UI is not up.
tui::ConfirmDialog* ConfirmMsgBox(const std::string& str_Msg, int i_DefaultBtn);
