#include "services/Log.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "base/FileText.h"
#include "services/Globals.h"
#include "services/UiRedraw.h"
#include "tui/App.h"
#include "tui/Widgets.h"

namespace {

std::mutex obj_StderrMutex;

// The pane, and the lines logged before it was registered. Loop thread only.
tui::ListBox* p_LogPane = nullptr;
std::vector<std::string> sli_EarlyLines;

void WriteLine(const std::string& str_Line) {
    std::string str_Out = str_Line + "\n";
    std::lock_guard<std::mutex> obj_Lock(obj_StderrMutex);
    WriteAll(STDERR_FILENO, str_Out);
}

// Adds a line to the log pane and asks for a repaint. Loop thread only.
void AppendLogLine(const std::string& str_Line) {
    if (p_LogPane != nullptr) {
        p_LogPane->AddLine(str_Line);
    } else {
        sli_EarlyLines.push_back(str_Line);
    }
    bl_UiRedraw = true;
}

// With the text UI up the line goes to the log pane, through the loop when another task logs
// it; otherwise to standard error.
void Emit(std::string str_Line) {
    if (bl_UI_OK) {
        tui::RunOnLoop([str_Line = std::move(str_Line)] { AppendLogLine(str_Line); });
    } else {
        WriteLine(str_Line);
    }
}

}  // namespace

void PutLog(const std::string& str_Msg) {
    Emit(str_Msg);
}

void PutErrorLog(const std::string& str_Msg) {
    Emit("[ERROR]" + str_Msg);
}

void PutWarningLog(const std::string& str_Msg) {
    Emit("[WARNING]" + str_Msg);
}

void SetLogPane(tui::ListBox* p_Pane) {
    ORV_LOOP_THREAD_ONLY();
    p_LogPane = p_Pane;
    if (p_Pane == nullptr) {
        return;
    }
    for (std::string& str_Line : sli_EarlyLines) {
        p_Pane->AddLine(std::move(str_Line));
    }
    sli_EarlyLines.clear();
}

void DropLogPane(const tui::ListBox* p_Pane) {
    if (p_LogPane == p_Pane) {
        p_LogPane = nullptr;
    }
}
