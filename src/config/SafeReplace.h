#pragma once
// Rewriting a text file so that a failure at any point leaves the old file as it was: the new
// text goes to a temporary file beside the old one and is renamed over it only when it is
// complete and on disk. Where a rename would not reach the file, or would split it from what it
// carries, the file is rewritten in place instead.

#include <functional>
#include <string>
#include <string_view>

// Replaces the content of the file at str_Path with str_Text.
//
// Normally the text is written to an unnamed temporary file in the same directory, given the
// old file's owner, mode and extended attributes (ACLs included), flushed to disk, and renamed
// over the old file for an instant's name; the directory is then flushed. The file is always
// the old or the new text, and a writer killed at any moment leaves nothing behind.
//
// The file is rewritten in place instead (the whole new text written from the start, the file
// cut to its length, flushed) when the old file is a mount point, has other hard links, lies
// in a directory that refuses new names (no write right, immutable or append-only), or cannot
// be given its owner or attributes on a new file. That keeps the file's identity; a failure
// part way through may then leave it partly written.
//
// A symbolic link is followed: the file it points to is replaced and the link stays a link. A
// file that has vanished is created with rw-r--r--. On failure str_Error holds the system's text
// ("OP PATH: reason", always with str_Path, never a temporary name) and the result is false.
// Temporary files that an earlier writer left beside the file (where the file system has no
// unnamed files, or a writer died in the instant of the rename) are removed once their writer
// is gone.
bool SafeReplaceFile(const std::string& str_Path, std::string_view str_Text,
                     std::string& str_Error);

// Opens the file for reading and writing without creating it, so that a missing or
// write-protected file is refused before anything else, reads it whole, and replaces it with
// what fn_Edit makes of the text (SafeReplaceFile). A text that comes back unchanged is not
// written, but leftovers of earlier writers are still cleared. Nothing is written when the read
// fails part way. On failure str_Error holds the system's text and the result is false.
bool EditTextFile(const std::string& str_Path,
                  const std::function<std::string(std::string_view)>& fn_Edit,
                  std::string& str_Error);
