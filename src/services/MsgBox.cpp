#include "services/MsgBox.h"

#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/UiRedraw.h"
#include "tui/App.h"
#include "tui/Utf8.h"

namespace {

using LogFn = void (*)(const std::string&);

// The longest text one message keeps. A server may report megabytes, and a configuration file
// of one huge line puts all of it into its parse error; the box and the log line keep the
// first part and say how much was left out.
constexpr size_t i_MaxMsgBytes = 64 * 1024;

std::string Bounded(std::string str_Text) {
    if (str_Text.size() <= i_MaxMsgBytes) {
        return str_Text;
    }
    // The longest run of whole characters that fits (an invalid byte counts as one).
    size_t i_Cut = 0;
    for (size_t i = 0; i < str_Text.size();) {
        tui::DecodeUtf8(str_Text, i);
        if (i > i_MaxMsgBytes) {
            break;
        }
        i_Cut = i;
    }
    size_t i_Left = str_Text.size() - i_Cut;
    str_Text.resize(i_Cut);
    return str_Text + "... (" + std::to_string(i_Left) + " " + GetWord("bytes not shown") + ")";
}

// The three informing boxes: the log line, then a one-button box with the coloured title. A box
// raised by another task is built by the loop, line and box in one task, so that the boxes and
// lines of one task come in the order of its calls.
void InformBox(LogFn fn_Log, const std::string& str_Msg, const char* p_TitleKey,
               const char* p_Colors) {
    if (!bl_UI_OK) {
        fn_Log(Bounded(GetWord(str_Msg)));
        return;
    }
    tui::RunOnLoop([fn_Log, str_Msg, p_TitleKey, p_Colors] {
        fn_Log(Bounded(GetWord(str_Msg)));
        tui::OpenConfirmDialog(Title(GetWord(p_TitleKey), p_Colors),
                               Bounded(GetWordMutiLine(str_Msg)), {GetWord("OK")}, 0, i_BoxLayer);
        bl_UiRedraw = true;
    });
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
    std::string str_Shown = Bounded(GetWordMutiLine(str_Msg));
    tui::ConfirmDialog* p_Dialog = tui::OpenConfirmDialog(
        Title(GetWord("Confirm"), "<b:yellow><c:white>"), str_Shown,
        {GetWord("Yes"), GetWord("No")}, i_DefaultBtn == 2 ? 1 : 0, i_BoxLayer);
    bl_UiRedraw = true;
    return p_Dialog;
}
