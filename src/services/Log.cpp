#include "shell/Log.h"

#include <unistd.h>

#include <mutex>

#include "config/FileText.h"
#include "shell/Globals.h"
#include "shell/MainWindow.h"

namespace {

std::mutex obj_StderrMutex;

void WriteLine(const std::string& str_Line) {
    std::string str_Out = str_Line + "\n";
    std::lock_guard<std::mutex> obj_Lock(obj_StderrMutex);
    WriteAll(STDERR_FILENO, str_Out);
}

// With the text UI up the line goes to the log pane; otherwise to standard error.
void Emit(const std::string& str_Line) {
    if (bl_UI_OK) {
        AppendLogLine(str_Line);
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
