#pragma once
// Message boxes. None waits for the operator. The three informing boxes may be raised from any
// task: from another one they reach the screen through the loop, the log line and the box
// together, in the order of that task's calls. A message longer than 64 KiB is cut, in its box
// and in its log line, and ends in a note of how many bytes were left out.

#include <string>

#include "tui/Dialogs.h"

// Boxes stay above the other windows, so a box raised before the main window was built is
// not covered by it.
inline constexpr int i_BoxLayer = 1;

void ErrorMsgBox(const std::string& str_Msg);
void WarningMsgBox(const std::string& str_Msg);
void MsgBox(const std::string& str_Msg);
// Loop thread: a Yes/No question; the focus is on No when i_DefaultBtn is 2, else on Yes. The
// caller registers a close handler on the dialog and reads its result there: 1 Yes, 2 No, -1
// closed. Null when the text UI is not up.
tui::ConfirmDialog* ConfirmMsgBox(const std::string& str_Msg, int i_DefaultBtn);
