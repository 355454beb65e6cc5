#include "config/TwoFileReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/FileText.h"
#include "config/FileLooks.h"
#include "config/FilePlace.h"
#include "config/SafeReplace.h"

using namespace replace_detail;

namespace {

// The previous text's second name while a write replaces it: ".app.conf.prev.orvantaman-was-PID-
// XXXXXX". Left by a writer killed between its two renames, it holds the previous text that the
// next writer puts back.
constexpr std::string_view str_BackupMark = ".orvantaman-was-";

// The previous text that an edit is about to replace, held so that it can be put back when the
// file itself then cannot be written: the file under a second name of the writer's own (marked
// str_BackupMark, so that the next writer knows it for the previous text of a write that was
// killed, MendInterruptedReplace), and, for one that is rewritten in place, its text. The second
// name goes with the object.
class PreviousBackup {
  public:
    PreviousBackup(const std::string& str_PrevPath, const Target& obj_Prev)
        : str_PrevPath(str_PrevPath), obj_Prev(obj_Prev) {}
    ~PreviousBackup() {
        if (!str_Name.empty()) {
            ::unlinkat(obj_Prev.obj_Place.obj_Dir.Get(), str_Name.c_str(), 0);
        }
    }
    PreviousBackup(const PreviousBackup&) = delete;
    PreviousBackup& operator=(const PreviousBackup&) = delete;

    // Gives the previous text's file its second name. Anything but a plain file there is not
    // kept (a link is replaced, as always), nor is one on a file system without hard links.
    // False with str_Error when the name cannot be had otherwise (a full disk, say).
    bool Take(std::string& str_Error) {
        if (!obj_Prev.bl_HadFile || !S_ISREG(obj_Prev.obj_Old.stx_mode)) {
            return true;
        }
        const int i_Dir = obj_Prev.obj_Place.obj_Dir.Get();
        const char* p_Base = obj_Prev.obj_Place.str_Base.c_str();
        int i_Err = EEXIST;
        for (int i_Try = 0; i_Try < 100 && i_Err == EEXIST; ++i_Try) {
            str_Name = TempName(obj_Prev.obj_Place.str_Base, str_BackupMark);
            if (::linkat(i_Dir, p_Base, i_Dir, str_Name.c_str(), 0) == 0) {
                return true;
            }
            i_Err = errno;
        }
        str_Name.clear();
        if (i_Err == EPERM || i_Err == EOPNOTSUPP) {
            return true;
        }
        str_Error = SystemErrorText("link", str_PrevPath, i_Err);
        return false;
    }

    // Where the text of a file rewritten in place is kept, read just before the rewrite.
    std::string* OldText() { return &str_OldText; }
    bool* OldTextRead() { return &bl_OldTextRead; }

    // Puts the previous text back as it was before its replacement; bl_InPlace: it was
    // rewritten in place. Best effort: there is nothing more to do when this fails too.
    void PutBack(bool bl_InPlace) {
        const int i_Dir = obj_Prev.obj_Place.obj_Dir.Get();
        if (bl_InPlace) {
            std::string str_Ignored;
            if (bl_OldTextRead) {
                RewriteInPlace(str_PrevPath, obj_Prev.obj_Place, str_OldText, nullptr, str_Ignored);
            }
            return;
        }
        if (!str_Name.empty()) {
            if (::renameat(i_Dir, str_Name.c_str(), i_Dir, obj_Prev.obj_Place.str_Base.c_str()) ==
                0) {
                str_Name.clear();
            }
        } else if (!obj_Prev.bl_HadFile) {
            ::unlinkat(i_Dir, obj_Prev.obj_Place.str_Base.c_str(), 0);
        }
        (void)::fsync(i_Dir);
    }

  private:
    const std::string& str_PrevPath;
    const Target& obj_Prev;
    std::string str_Name;
    std::string str_OldText;
    bool bl_OldTextRead = false;
};

// Replaces the file, whose text str_Old was read through i_FileFd under its lock, with str_New,
// keeping str_Old at str_PrevPath (unless that is empty) so that the previous text there is let
// go only together with the file's old text: both new texts are made ready (Prepare) before
// either takes its place, the previous text first, and where the file's own step then fails
// without having written anything, the previous text is put back. An unchanged text writes
// nothing; only the leftovers of earlier writers are cleared.
bool WriteEdit(const std::string& str_Path, int i_FileFd, std::string_view str_Old,
               std::string_view str_New, const std::string& str_PrevPath, std::string& str_Error) {
    if (str_New == str_Old) {
        FilePlace obj_Place;
        std::string str_Ignored;
        if (OpenPlace(str_Path, obj_Place, str_Ignored)) {
            RemoveLeftovers(obj_Place);
        }
        return true;
    }
    // The file's own place is looked at first, so that a file that can no longer be written
    // there (a directory put in its place) leaves the previous text alone too.
    Target obj_Target;
    if (!LookAtTarget(str_Path, obj_Target, str_Error)) {
        return false;
    }
    if (str_PrevPath.empty()) {
        return ReplaceTarget(str_Path, obj_Target, str_New, nullptr, str_Error) ==
               ReplaceOutcome::Replaced;
    }
    FileLooks obj_Looks;
    Target obj_PrevTarget;
    if (!LooksOfOpenFile(i_FileFd, str_PrevPath, obj_Looks, str_Error) ||
        !LookAtTarget(str_PrevPath, obj_PrevTarget, str_Error, false)) {
        return false;
    }
    Replacement obj_Prev(str_PrevPath, obj_PrevTarget, str_Old, &obj_Looks);
    const ReplaceOutcome e_Prev = obj_Prev.Prepare(str_Error);
    if (e_Prev == ReplaceOutcome::Failed) {
        return false;
    }
    Replacement obj_New(str_Path, obj_Target, str_New, nullptr);
    if (obj_New.Prepare(str_Error) != ReplaceOutcome::Replaced) {
        return false;
    }
    bool bl_Touched = false;
    if (e_Prev == ReplaceOutcome::NoNewFile) {
        // Where the directory takes no new file and none is there yet, none is kept.
        return obj_New.Commit(str_Error, bl_Touched);
    }
    PreviousBackup obj_Backup(str_PrevPath, obj_PrevTarget);
    // One rewritten in place keeps its name, and its old text is all that needs keeping.
    if (obj_Prev.IsRenaming() && !obj_Backup.Take(str_Error)) {
        return false;
    }
    if (!obj_Prev.Commit(str_Error, bl_Touched, obj_Backup.OldText(), obj_Backup.OldTextRead())) {
        if (bl_Touched) {
            obj_Backup.PutBack(true);
        }
        return false;
    }
    if (!obj_New.Commit(str_Error, bl_Touched)) {
        // A rewrite in place that was cut short may have torn the file: the previous text is then
        // the one it replaced. Otherwise the file is as it was, and so is the previous text again.
        if (!bl_Touched) {
            obj_Backup.PutBack(obj_Prev.WentInPlace());
        }
        return false;
    }
    return true;
}

// Whether the file at str_Path holds exactly str_Text, read through a descriptor opened for
// reading and writing (so that one that cannot be written fails here), which is kept in i_Fd.
// False with str_Error ("open PATH: reason", "read PATH: reason") when it cannot be read.
bool FileHoldsText(const std::string& str_Path, std::string_view str_Text, bool& bl_Holds,
                   int& i_Fd, std::string& str_Error) {
    bl_Holds = false;
    i_Fd = ::open(str_Path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (i_Fd < 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    struct stat obj_St {};
    if (::fstat(i_Fd, &obj_St) != 0 || !S_ISREG(obj_St.st_mode)) {
        const int i_Errno = errno;
        str_Error = S_ISDIR(obj_St.st_mode) ? SystemErrorText("read", str_Path, EISDIR)
                    : !S_ISREG(obj_St.st_mode) && i_Errno == 0
                        ? "read " + str_Path + ": not a regular file"
                        : SystemErrorText("read", str_Path, i_Errno);
        ::close(i_Fd);
        i_Fd = -1;
        return false;
    }
    if (static_cast<std::uintmax_t>(obj_St.st_size) != str_Text.size()) {
        return true;
    }
    char a_Buf[65536];
    size_t i_At = 0;
    for (;;) {
        const ssize_t i_Got = ::read(i_Fd, a_Buf, sizeof a_Buf);
        if (i_Got < 0 && errno == EINTR) {
            continue;
        }
        if (i_Got < 0) {
            str_Error = SystemErrorText("read", str_Path, errno);
            ::close(i_Fd);
            i_Fd = -1;
            return false;
        }
        if (i_Got == 0) {
            bl_Holds = i_At == str_Text.size();
            return true;
        }
        const size_t i_Size = static_cast<size_t>(i_Got);
        if (i_Size > str_Text.size() - i_At ||
            std::memcmp(a_Buf, str_Text.data() + i_At, i_Size) != 0) {
            return true;
        }
        i_At += i_Size;
    }
}

// The previous text's second names that writers killed between their two renames left.
std::vector<std::string> LeftBackups(const FilePlace& obj_Prev) {
    return AbandonedNames(obj_Prev.obj_Dir.Get(), obj_Prev.str_Base, str_BackupMark);
}

// Whether a temporary file of a writer that is gone stands beside the place.
bool HasLeftovers(const FilePlace& obj_Place) {
    return !AbandonedNames(obj_Place.obj_Dir.Get(), obj_Place.str_Base, str_TempMark).empty();
}

}  // namespace

CompareReplace ReplaceIfStill(const FileEditLock& obj_Lock, std::string_view str_Expected,
                              std::string_view str_New, std::string& str_Error,
                              const std::string& str_PrevPath) {
    if (!obj_Lock.IsHeld()) {
        str_Error = "lock " + obj_Lock.Path() + ": not held";
        return CompareReplace::Failed;
    }
    // Compared as it is read, so that a long file is not held twice.
    bool bl_Holds = false;
    int i_Fd = -1;
    if (!FileHoldsText(obj_Lock.Path(), str_Expected, bl_Holds, i_Fd, str_Error)) {
        return CompareReplace::Failed;
    }
    FileHandle obj_File(i_Fd);
    if (!bl_Holds) {
        return CompareReplace::FileChanged;
    }
    const bool bl_Same = str_New == str_Expected;
    if (!WriteEdit(obj_Lock.Path(), i_Fd, str_Expected, str_New, str_PrevPath, str_Error)) {
        return CompareReplace::Failed;
    }
    return bl_Same ? CompareReplace::Unchanged : CompareReplace::Replaced;
}

bool EditTextFile(const std::string& str_Path,
                  const std::function<std::string(std::string_view)>& fn_Edit,
                  std::string& str_Error, const std::string& str_PrevPath, std::string* p_Text) {
    FileEditLock obj_Lock;
    if (!obj_Lock.Acquire(str_Path, str_Error)) {
        return false;
    }
    if (!str_PrevPath.empty()) {
        MendInterruptedReplace(str_Path, str_PrevPath);
    }
    // Opened for reading and writing, so that a file that cannot be written is reported before
    // anything else happens. A text that was only partly read is never written back.
    std::string str_Text;
    int i_Fd = -1;
    if (!ReadWholeFile(str_Path, str_Text, str_Error, O_RDWR, &i_Fd)) {
        return false;
    }
    FileHandle obj_File(i_Fd);
    std::string str_New = fn_Edit(str_Text);
    if (!WriteEdit(str_Path, i_Fd, str_Text, str_New, str_PrevPath, str_Error)) {
        return false;
    }
    if (p_Text != nullptr) {
        *p_Text = std::move(str_New);
    }
    return true;
}

bool MendInterruptedReplace(const std::string& str_Path, const std::string& str_PrevPath,
                            const std::vector<std::string>& sli_Copies) {
    std::string str_Ignored;
    FilePlace obj_File;
    if (!OpenPlace(str_Path, obj_File, str_Ignored)) {
        return false;
    }
    bool bl_Mended = false;
    FilePlace obj_Prev;
    if (!str_PrevPath.empty() && OpenPlace(str_PrevPath, obj_Prev, str_Ignored, false)) {
        const int i_Dir = obj_Prev.obj_Dir.Get();
        std::vector<std::string> sli_Backups = LeftBackups(obj_Prev);
        if (!sli_Backups.empty()) {
            // Killed between its renames, a writer leaves the previous text holding the file's
            // own text (the file was not replaced yet), and the previous text it let go under
            // its second name. Killed at any other moment, the previous text is right as it is.
            std::string str_Text;
            std::string str_PrevText;
            const bool bl_Between = ReadPlacedText(obj_File, str_Text) &&
                                    ReadPlacedText(obj_Prev, str_PrevText) &&
                                    str_Text == str_PrevText;
            // The newest second name, by the time it was made.
            size_t i_Newest = 0;
            struct timespec obj_Newest {};
            for (size_t i = 0; i < sli_Backups.size(); ++i) {
                struct stat obj_St {};
                if (::fstatat(i_Dir, sli_Backups[i].c_str(), &obj_St, AT_SYMLINK_NOFOLLOW) == 0 &&
                    (i == 0 || obj_St.st_ctim.tv_sec > obj_Newest.tv_sec ||
                     (obj_St.st_ctim.tv_sec == obj_Newest.tv_sec &&
                      obj_St.st_ctim.tv_nsec > obj_Newest.tv_nsec))) {
                    i_Newest = i;
                    obj_Newest = obj_St.st_ctim;
                }
            }
            struct stat obj_St {};
            if (bl_Between &&
                ::fstatat(i_Dir, sli_Backups[i_Newest].c_str(), &obj_St, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                S_ISREG(obj_St.st_mode) &&
                ::renameat(i_Dir, sli_Backups[i_Newest].c_str(), i_Dir,
                           obj_Prev.str_Base.c_str()) == 0) {
                (void)::fsync(i_Dir);
                bl_Mended = true;
            }
            // The rest, and one that was a second name of the previous text itself.
            for (const std::string& str_Name : sli_Backups) {
                RemoveIfAbandoned(i_Dir, str_Name.c_str());
            }
        }
        RemoveLeftovers(obj_Prev);
    }
    RemoveLeftovers(obj_File);
    for (const std::string& str_Copy : sli_Copies) {
        FilePlace obj_Copy;
        if (OpenPlace(str_Copy, obj_Copy, str_Ignored, false)) {
            RemoveLeftovers(obj_Copy);
        }
    }
    return bl_Mended;
}

InterruptedReplace FindInterruptedReplace(const std::string& str_Path,
                                          const std::string& str_PrevPath,
                                          const std::vector<std::string>& sli_Copies) {
    std::string str_Ignored;
    FilePlace obj_Prev;
    FilePlace obj_File;
    const bool bl_File = OpenPlace(str_Path, obj_File, str_Ignored);
    if (!str_PrevPath.empty() && OpenPlace(str_PrevPath, obj_Prev, str_Ignored, false) &&
        !LeftBackups(obj_Prev).empty()) {
        // Between the renames only when the previous text holds the file's own, as the mend
        // judges it; a writer killed after both left its second name behind and no more.
        std::string str_Text;
        std::string str_PrevText;
        return bl_File && ReadPlacedText(obj_File, str_Text) &&
                       ReadPlacedText(obj_Prev, str_PrevText) && str_Text == str_PrevText
                   ? InterruptedReplace::BetweenRenames
                   : InterruptedReplace::TemporaryLeft;
    }
    if (bl_File && HasLeftovers(obj_File)) {
        return InterruptedReplace::TemporaryLeft;
    }
    if (obj_Prev.obj_Dir.Get() >= 0 && HasLeftovers(obj_Prev)) {
        return InterruptedReplace::TemporaryLeft;
    }
    for (const std::string& str_Copy : sli_Copies) {
        FilePlace obj_Copy;
        if (OpenPlace(str_Copy, obj_Copy, str_Ignored, false) && HasLeftovers(obj_Copy)) {
            return InterruptedReplace::TemporaryLeft;
        }
    }
    return InterruptedReplace::None;
}
