#pragma once
// Message boxes. None waits for the operator.

#include <string>

void ErrorMsgBox(const std::string& str_Msg);
void WarningMsgBox(const std::string& str_Msg);
void MsgBox(const std::string& str_Msg);
