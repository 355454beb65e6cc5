#pragma once
// The program's version, and whether the text UI owns the terminal.

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr const char* str_Version = "1.1.0";

// The text UI owns the terminal: set by the text UI alone, read by what logs, raises boxes or
// starts programs, which must then keep off the terminal.
extern std::atomic<bool> bl_UI_OK;
