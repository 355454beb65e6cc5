#include "shell/MsgBox.h"

#include "shell/Catalogue.h"
#include "shell/Log.h"

void ErrorMsgBox(const std::string& str_Msg) {
    PutErrorLog(GetWord(str_Msg));
}

void WarningMsgBox(const std::string& str_Msg) {
    PutWarningLog(GetWord(str_Msg));
}

void MsgBox(const std::string& str_Msg) {
    PutLog(GetWord(str_Msg));
}
