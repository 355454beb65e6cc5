#pragma once
// Whole-file reading with the system's error texts.

#include <string>

// Reads the whole file. On failure returns false and sets str_Error to
// "open PATH: reason" or "read PATH: reason". A directory is a read error.
bool ReadWholeFile(const std::string& str_Path, std::string& str_Text, std::string& str_Error);

// Reads from the open descriptor to its end (a FIFO without a writer ends at once) and leaves it
// open. On failure returns false, clears str_Text and sets str_Error to "read PATH: reason".
bool ReadOpenFile(int i_Fd, const std::string& str_Path, std::string& str_Text,
                  std::string& str_Error);

// "OP PATH: reason" for the errno value i_Errno.
std::string SystemErrorText(const char* p_Op, const std::string& str_Path, int i_Errno);
