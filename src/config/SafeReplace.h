#pragma once
// The safe replace of one file, and the steps it is made of. The steps are here too, for the
// replace of a file together with its previous text (TwoFileReplace.h), which orders the steps
// of two files; other callers want SafeReplaceFile or KeepTextAs.
//
// Rewriting a text file so that a failure at any point leaves the old file as it was: the new
// text goes to a temporary file beside the old one and is renamed over it only when it is
// complete and on disk. Where a rename would not reach the file, or would split it from what it
// carries, the file is rewritten in place instead.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "config/FileLooks.h"
#include "config/FilePlace.h"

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

// Keeps str_Text as the file at str_CopyPath (conf/app.conf.good beside conf/app.conf, say),
// replaced the safe way and given the owner, mode and extended attributes (ACLs included) of
// the file at str_LooksOf, as the previous text is kept: never easier to read than that file.
// A symbolic link at str_CopyPath is replaced itself, never followed. False with str_Error
// ("OP PATH: reason") on failure. Unlike the previous text, a copy that cannot be made because
// the directory takes no new file is a failure ("open PATH: reason"); the file at str_LooksOf
// must be open to reading ("open LOOKSOF: reason" else). Takes no lock: call it under the edit
// lock of str_CopyPath's directory where other editors may write there.
bool KeepTextAs(const std::string& str_CopyPath, std::string_view str_Text,
                const std::string& str_LooksOf, std::string& str_Error);

// The steps of one replace, which the two-file replace orders; nobody else uses them.
namespace replace_detail {

// NoNewFile: there was no file, and the directory takes no new one.
enum class ReplaceOutcome { Replaced, Failed, InPlace, NoNewFile };

// A new text in a file of its own that has no final name yet. A temporary name that it was
// given goes with it, unless it took the file's name.
class TemporaryText {
  public:
    TemporaryText() = default;
    ~TemporaryText() { Drop(); }
    TemporaryText(const TemporaryText&) = delete;
    TemporaryText& operator=(const TemporaryText&) = delete;
    bool IsReady() const { return obj_File.Get() >= 0; }
    void Drop() {
        if (!str_Name.empty()) {
            ::unlinkat(i_Dir, str_Name.c_str(), 0);
            str_Name.clear();
        }
        obj_File.Reset();
    }

    int i_Dir = -1;
    FileHandle obj_File;
    std::string str_Name;  // empty while the file is unnamed
};

// A file about to be replaced: where it is, and what stands under its name now.
struct Target {
    FilePlace obj_Place;
    bool bl_HadFile = false;
    struct statx obj_Old {};
};

// Finds the file's directory, clears the leftovers of earlier writers there, and looks at what
// stands under the name: a directory there is refused.
bool LookAtTarget(const std::string& str_Path, Target& obj_Target, std::string& str_Error,
                  bool bl_FollowLinks = true);

// A new text for one file, put in place in two steps. Prepare does all that can run out of
// space or be refused: the text written and synced to a new file, or, where the file is to be
// rewritten in place, the file opened and the space claimed. Commit then renames or rewrites.
// Without p_Looks the file keeps its own owner, mode and attributes (a new one gets rw-r--r--),
// and its identity where a rename would split it from its other names. With p_Looks it is given
// those, and other names of the old file do not matter. A new file that was never committed
// goes with the object.
class Replacement {
  public:
    Replacement(const std::string& str_Path, const Target& obj_Target, std::string_view str_Text,
                const FileLooks* p_Looks)
        : str_Path(str_Path),
          obj_Target(obj_Target),
          str_Text(str_Text),
          bl_OwnLooks(p_Looks == nullptr),
          p_Looks(p_Looks) {
        if (bl_OwnLooks && obj_Target.bl_HadFile) {
            const struct statx& obj_Old = obj_Target.obj_Old;
            obj_OldLooks = FileLooks{obj_Old.stx_uid, obj_Old.stx_gid,
                                     static_cast<mode_t>(obj_Old.stx_mode & 07777), -1,
                                     obj_Target.obj_Place.str_Final};
            this->p_Looks = &obj_OldLooks;
        }
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Replaced: ready to commit. Failed, or NoNewFile (no file there and the directory takes no
    // new one): str_Error says why, and the file is as it was.
    ReplaceOutcome Prepare(std::string& str_Error);

    // After Prepare: the new text takes the file's place. On failure bl_Touched tells whether
    // the file may have been changed (a rewrite in place cut short) or is as it was. With
    // p_OldText, a file about to be rewritten in place has its text read there first, and
    // bl_OldTextRead says whether that worked.
    bool Commit(std::string& str_Error, bool& bl_Touched, std::string* p_OldText = nullptr,
                bool* p_OldTextRead = nullptr);

    // After Prepare: whether a new file waits to be renamed over the old one.
    bool IsRenaming() const { return obj_Temp.IsReady(); }
    // Whether Commit rewrote the file in place rather than renaming a new one over it.
    bool WentInPlace() const { return bl_WentInPlace; }

  private:
    const std::string& str_Path;
    const Target& obj_Target;
    std::string_view str_Text;
    const bool bl_OwnLooks;
    const FileLooks* p_Looks;
    FileLooks obj_OldLooks;
    TemporaryText obj_Temp;
    FileHandle obj_InPlace;
    bool bl_WentInPlace = false;
};

// Writes str_Text as the file's new content, in one go (Replacement).
ReplaceOutcome ReplaceTarget(const std::string& str_Path, const Target& obj_Target,
                             std::string_view str_Text, const FileLooks* p_Looks,
                             std::string& str_Error);

// Rewrites the file itself in place, as Replacement does where a rename would not do: the space
// the text needs claimed first, then the whole text from the start, the file cut to its length,
// given p_Looks unless that is null, and flushed.
bool RewriteInPlace(const std::string& str_Path, const FilePlace& obj_Place,
                    std::string_view str_Text, const FileLooks* p_Looks, std::string& str_Error);

}  // namespace replace_detail
