#pragma once
// Whole-file reading with the system's error texts.

#include <string>

// Reads the whole file. On failure returns false and sets str_Error to
// "open PATH: reason" or "read PATH: reason". A directory is a read error.
bool ReadWholeFile(const std::string& str_Path, std::string& str_Text, std::string& str_Error);

// "OP PATH: reason" for the errno value i_Errno.
std::string SystemErrorText(const char* p_Op, const std::string& str_Path, int i_Errno);
