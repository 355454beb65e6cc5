#pragma once
// Rewriting a text file so that a failure at any point leaves the old file as it was: the new
// text goes to a temporary file beside the old one and is renamed over it only when it is
// complete and on disk.

#include <functional>
#include <string>
#include <string_view>

// Replaces the content of the file at str_Path with str_Text. The text is written to a
// temporary file in the same directory, flushed to disk, given the old file's mode and owner,
// and renamed over the old file; then the directory is flushed. A symbolic link is followed:
// the file it points to is replaced and the link stays a link. A file that has vanished is
// created with rw-r--r--. On failure the old file is untouched, the temporary file is removed,
// str_Error holds the system's text ("OP PATH: reason") and the result is false.
bool SafeReplaceFile(const std::string& str_Path, std::string_view str_Text,
                     std::string& str_Error);

// Opens the file for reading and writing without creating it, so that a missing or
// write-protected file is refused before anything else, reads it whole, and replaces it with
// what fn_Edit makes of the text (SafeReplaceFile). A text that comes back unchanged is not
// written. Nothing is written when the read fails part way. On failure str_Error holds the
// system's text and the result is false.
bool EditTextFile(const std::string& str_Path,
                  const std::function<std::string(std::string_view)>& fn_Edit,
                  std::string& str_Error);
