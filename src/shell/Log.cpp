/*
 * Writes each message to standard error as one line, under a mutex shared by all three entry
 * points so that lines from different threads never mix.
 */
#include "shell/Log.h"

#include <unistd.h>

#include <mutex>

namespace {

std::mutex obj_StderrMutex;

void WriteLine(const std::string& str_Line) {
    std::string str_Out = str_Line + "\n";
    std::lock_guard<std::mutex> obj_Lock(obj_StderrMutex);
    size_t i_Done = 0;
    // A write may take only part: with 4 of 10 bytes written, the next starts at offset 4.
    while (i_Done < str_Out.size()) {
        ssize_t i_Wrote = ::write(STDERR_FILENO, str_Out.data() + i_Done, str_Out.size() - i_Done);
        if (i_Wrote <= 0) {
            break;
        }
        i_Done += static_cast<size_t>(i_Wrote);
    }
}

}  // namespace

void PutLog(const std::string& str_Msg) {
    WriteLine(str_Msg);
}

void PutErrorLog(const std::string& str_Msg) {
    WriteLine("[ERROR]" + str_Msg);
}

void PutWarningLog(const std::string& str_Msg) {
    WriteLine("[WARNING]" + str_Msg);
}
