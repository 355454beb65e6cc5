#pragma once
// How the configuration store reports a failure to the operator. The program's entry point
// installs its error box here at start-up; until then a report is a line on standard error.

#include <string>

using ConfigErrorSink = void (*)(const std::string& str_Msg);

void SetConfigErrorSink(ConfigErrorSink p_Sink);
void ReportConfigError(const std::string& str_Msg);
