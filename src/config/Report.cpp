#include "config/Report.h"

#include <unistd.h>

#include "base/FileText.h"

namespace {
ConfigErrorSink p_ErrorSink = nullptr;
}

void SetConfigErrorSink(ConfigErrorSink p_Sink) {
    // Null brings the standard error line back.
    p_ErrorSink = p_Sink;
}

void ReportConfigError(const std::string& str_Msg) {
    if (p_ErrorSink != nullptr) {
        p_ErrorSink(str_Msg);
        return;
    }
    std::string str_Line = "[ERROR]" + str_Msg + "\n";
    WriteAll(STDERR_FILENO, str_Line);
}
