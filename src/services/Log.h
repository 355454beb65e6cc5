#pragma once
// The three log operations. With the text UI up a line goes to the main window's log pane;
// otherwise it is written to standard error under a process-wide lock.

#include <string>

void PutLog(const std::string& str_Msg);
void PutErrorLog(const std::string& str_Msg);    // "[ERROR]%s"
void PutWarningLog(const std::string& str_Msg);  // "[WARNING]%s"
