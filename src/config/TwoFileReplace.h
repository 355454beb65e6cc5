#pragma once
// The replace of a file together with its previous text (conf/app.conf and conf/app.conf.prev),
// under the edit lock: the compare-and-replace of a text read earlier, the edit of a file read
// now, and the mending of what a writer killed between the two files' renames left. Built on
// the safe replace of one file, whose steps it orders so that the previous text there is let
// go only with the file's old text.
//
// Keeping the previous text. Given a path for it, an edit that changes the file also keeps the
// text it read as that file (conf/app.conf.prev beside conf/app.conf), replaced the same safe
// way and given the file's owner, mode and extended attributes (ACLs included), so that it is
// never easier to read than the file. Where the directory takes no new file and none is there
// yet, none is kept. The previous text that was there is let go only once the file's new text
// is complete on disk: both new texts are first written and synced to temporary files (or,
// where a file is rewritten in place, that file is opened and the space its text needs is
// claimed), the previous text first; only then is the previous text renamed into place (or
// rewritten), and then the file. After a failed edit (str_Error says which step) the two files
// are in one of these states:
//   - Anything failed before the previous text took its place (a full disk or a refusal while
//     the new texts were made ready, a second name for the old previous text that cannot be
//     had): both files are as before, and no temporary file is left.
//   - The previous text's own rename failed: both files are as before. Its rewrite in place
//     was cut short: the file is as before and the previous text is written back as it was.
//   - The file's own step failed before writing anything (its rename refused, the space for a
//     rewrite in place that a refused rename led to not there): the file is as before, and the
//     previous text is put back: the old file renamed back into place (it is kept under a
//     second name meanwhile), or removed where there was none, or its old text rewritten where
//     it is rewritten in place (keeping the owner, mode and attributes it was just given).
//   - The file's rewrite in place was cut short after writing began: the file may be torn, and
//     the previous text holds the text it replaced.
// Not put back: anything but a plain file under the previous text's name (a link there is
// replaced, never followed), one on a file system without hard links, and one whose putting
// back fails too; the previous text then holds the file's text, which is still as before. A
// writer killed between the two renames leaves the file as before and the previous text holding
// it; the old previous text stays under its second name until the next writer puts it back
// (MendInterruptedReplace).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/EditLock.h"

enum class CompareReplace {
    Replaced,     // the file held str_Expected and now holds str_New
    Unchanged,    // the file holds str_Expected, which is str_New: nothing was written
    FileChanged,  // the file no longer holds str_Expected: nothing was written
    Failed,       // str_Error says why; the file is as it was, or a rewrite in place was cut
                  // short (the states of the file and of str_PrevPath are listed at the top)
};

// Under a held lock: reads the file again and, only if it still holds exactly str_Expected,
// replaces it with str_New (SafeReplaceFile), keeping str_Expected at str_PrevPath unless that
// is empty (the previous text there is let go only with the file's old text, as told at the
// top). For writing a text made from one read earlier, under this lock or an earlier one, once
// it is certain that nobody changed the file since.
CompareReplace ReplaceIfStill(const FileEditLock& obj_Lock, std::string_view str_Expected,
                              std::string_view str_New, std::string& str_Error,
                              const std::string& str_PrevPath = std::string());

// Takes the file's edit lock, opens the file for reading and writing without creating it, so
// that a missing or write-protected file is refused before anything else, reads it whole, and
// replaces it with what fn_Edit makes of the text (SafeReplaceFile), keeping the old text at
// str_PrevPath unless that is empty (as ReplaceIfStill does). A text that comes back unchanged is
// not written, and no previous text is kept, but leftovers of earlier writers are still cleared.
// Nothing is written when the read fails part way. On failure str_Error holds the system's text and
// the result is false. Never call it while this thread holds the file's lock.
// p_Text, when given, gets the text the file holds afterwards.
bool EditTextFile(const std::string& str_Path,
                  const std::function<std::string(std::string_view)>& fn_Edit,
                  std::string& str_Error, const std::string& str_PrevPath = std::string(),
                  std::string* p_Text = nullptr);

// After the edit lock of str_Path is taken to write: mends what a writer killed part way left.
// One killed between its two renames left the file as it was and str_PrevPath holding the same
// text, the earlier previous text under a second name: that is put back as str_PrevPath. Then
// every temporary file of a writer that is gone is removed, beside str_Path, str_PrevPath and
// each of sli_Copies (conf/app.conf.good). True when a previous text was put back.
bool MendInterruptedReplace(const std::string& str_Path, const std::string& str_PrevPath,
                            const std::vector<std::string>& sli_Copies = {});

enum class InterruptedReplace {
    None,
    BetweenRenames,  // the earlier previous text waits under its second name
    TemporaryLeft,   // only a temporary file of a writer that is gone
};

// What MendInterruptedReplace would find, without changing anything.
InterruptedReplace FindInterruptedReplace(const std::string& str_Path,
                                          const std::string& str_PrevPath,
                                          const std::vector<std::string>& sli_Copies = {});
