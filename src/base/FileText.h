#pragma once
// Whole-file reading and writing with the system's error texts, and path pieces.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads the whole of a regular file, opened with i_OpenMode (O_RDWR to also prove that it can
// be written). On failure returns false and sets str_Error to "open PATH: reason" or
// "read PATH: reason"; a directory, a device or a FIFO is a read error.
// With p_KeepFd, the file stays open and its descriptor is put there (-1 on failure); the caller
// closes it.
bool ReadWholeFile(const std::string& str_Path, std::string& str_Text, std::string& str_Error,
                   int i_OpenMode = O_RDONLY, int* p_KeepFd = nullptr);

// As ReadWholeFile, at most i_MaxSize bytes, with the failure in two parts for callers that
// word it themselves: p_Op "open" or "read", and str_Reason the system's reason ("No such file
// or directory", "Is a directory", "not a regular file", "File too large").
bool ReadFileText(const std::string& str_Path, std::string& str_Text, const char*& p_Op,
                  std::string& str_Reason, int i_OpenMode = O_RDONLY, size_t i_MaxSize = SIZE_MAX,
                  int* p_KeepFd = nullptr);

// "OP PATH: reason" for the errno value i_Errno.
std::string SystemErrorText(const char* p_Op, const std::string& str_Path, int i_Errno);

// Writes all of str_Text to the descriptor, going on after interruptions and short writes.
bool WriteAll(int i_Fd, std::string_view str_Text);

// The directory part of a path as it stands: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& str_Path);
