#pragma once
// The three log operations. With the text UI up a line goes to the main window's log pane, by
// way of the loop when another task writes it (the lines of one task keep their order);
// otherwise it is written to standard error under a process-wide lock. Any task may log.

#include <string>

namespace tui {
class ListBox;
}

void PutLog(const std::string& str_Msg);
void PutErrorLog(const std::string& str_Msg);    // "[ERROR]%s"
void PutWarningLog(const std::string& str_Msg);  // "[WARNING]%s"

// Loop thread: the log pane, registered by the main window once it has built it. The lines logged
// with the text UI up before that (a box raised while the settings were loaded) are kept and added
// to the pane here, in order. Null takes the pane away: later lines are kept again.
void SetLogPane(tui::ListBox* p_Pane);
// Loop thread: takes the pane away if it is p_Pane (its window is going).
void DropLogPane(const tui::ListBox* p_Pane);
