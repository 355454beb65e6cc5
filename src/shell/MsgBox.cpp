#include "shell/MsgBox.h"

#include "shell/Catalogue.h"
#include "shell/Globals.h"
#include "shell/Log.h"
#include "shell/UiRedraw.h"
#include "tui/App.h"

namespace {

using LogFn = void (*)(const std::string&);

// The three informing boxes: the log line, then a one-button box with the coloured title.
void InformBox(LogFn fn_Log, const std::string& str_Msg, const char* p_TitleKey,
               const char* p_Colors) {
    if (!bl_UI_OK) {
        fn_Log(GetWord(str_Msg));
        return;
    }
    // One lock for the line and the box, so that a box raised by another task lands whole.
    tui::UiLock obj_Lock;
    fn_Log(GetWord(str_Msg));
    tui::OpenConfirmDialog(Title(GetWord(p_TitleKey), p_Colors), GetWordMutiLine(str_Msg),
                           {GetWord("OK")}, 0, i_BoxLayer);
    bl_UiRedraw = true;
}

}  // namespace

void ErrorMsgBox(const std::string& str_Msg) {
    InformBox(&PutErrorLog, str_Msg, "Error", "<b:red><c:white>");
}

void WarningMsgBox(const std::string& str_Msg) {
    InformBox(&PutWarningLog, str_Msg, "Warning", "<b:yellow><c:white>");
}

void MsgBox(const std::string& str_Msg) {
    InformBox(&PutLog, str_Msg, "Orvanta Management", "<b:green><c:white>");
}

tui::ConfirmDialog* ConfirmMsgBox(const std::string& str_Msg, int i_DefaultBtn) {
    tui::UiLock obj_Lock;
    tui::ConfirmDialog* p_Dialog = tui::OpenConfirmDialog(
        Title(GetWord("Confirm"), "<b:yellow><c:white>"), GetWordMutiLine(str_Msg),
        {GetWord("Yes"), GetWord("No")}, i_DefaultBtn == 2 ? 1 : 0, i_BoxLayer);
    bl_UiRedraw = true;
    return p_Dialog;
}
