#pragma once
// Program-wide state set during start-up.

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr const char* str_Version = "1.1.0";

extern std::string LANG;            // -l exactly as typed, empty when absent
extern bool bl_NetFlowFunction;     // the marker file "NetFolw" is present
extern std::atomic<bool> bl_UI_OK;  // the text UI owns the terminal
extern std::int64_t i_LrpcPort;     // control RPC port used by the text UI's running checks
