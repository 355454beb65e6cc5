#include "config/SafeReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "config/EditLock.h"
#include "config/FileLooks.h"
#include "config/FilePlace.h"
#include "config/FileText.h"

namespace {

// The previous text's second name while a write replaces it: ".app.conf.prev.orvantaman-was-PID-
// XXXXXX". Left by a writer killed between its two renames, it holds the previous text that the
// next writer puts back.
constexpr std::string_view str_BackupMark = ".orvantaman-was-";

// A new file for the text in the directory: unnamed where the file system allows it (str_Name
// stays empty), so that nothing is left behind whenever the writer dies; otherwise under a
// temporary name. The writer's lock on it lasts until it is renamed. -1 with errno on failure.
int CreateTemporary(const FilePlace& obj_Place, std::string& str_Name) {
    const int i_Dir = obj_Place.obj_Dir.Get();
    str_Name.clear();
    int i_Fd = ::openat(i_Dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (i_Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int i_Try = 0; i_Try < 100; ++i_Try) {
            str_Name = TempName(obj_Place.str_Base);
            i_Fd = ::openat(i_Dir, str_Name.c_str(),
                            O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (i_Fd >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (i_Fd < 0) {
            str_Name.clear();
        }
    }
    if (i_Fd >= 0) {
        (void)::flock(i_Fd, LOCK_EX | LOCK_NB);
    }
    return i_Fd;
}

// Gives the unnamed file a temporary name, for the instant of the rename. 0 or an errno.
int NameTemporary(int i_Fd, const FilePlace& obj_Place, std::string& str_Name) {
    const int i_Dir = obj_Place.obj_Dir.Get();
    const std::string str_Proc = "/proc/self/fd/" + std::to_string(i_Fd);
    for (int i_Try = 0; i_Try < 100; ++i_Try) {
        str_Name = TempName(obj_Place.str_Base);
        if (::linkat(i_Fd, "", i_Dir, str_Name.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        // Linking a descriptor directly takes a capability; its /proc name does not.
        if ((errno == ENOENT || errno == EPERM) &&
            ::linkat(AT_FDCWD, str_Proc.c_str(), i_Dir, str_Name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    int i_Err = errno;
    str_Name.clear();
    return i_Err;
}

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

// The first half of the atomic replace: the text in a new file beside the old one, given
// p_Looks, or none (rw-r--r--) when that is null, and synced. InPlace when it turns out that a
// rename cannot keep the file what it is, unless bl_MustLook: then a file that cannot be given
// its looks is a failure. The new file is gone again on every outcome but Replaced.
ReplaceOutcome WriteTemporary(const std::string& str_Path, const FilePlace& obj_Place,
                              bool bl_HadFile, const FileLooks* p_Looks, bool bl_MustLook,
                              std::string_view str_Text, TemporaryText& obj_Temp,
                              std::string& str_Error) {
    obj_Temp.i_Dir = obj_Place.obj_Dir.Get();
    const int i_Fd = CreateTemporary(obj_Place, obj_Temp.str_Name);
    if (i_Fd < 0) {
        int i_Err = errno;
        str_Error = SystemErrorText("open", str_Path, i_Err);
        // A directory that refuses new files may still hold a file that can be written.
        if (i_Err == EACCES || i_Err == EPERM || i_Err == EROFS) {
            return bl_HadFile ? ReplaceOutcome::InPlace : ReplaceOutcome::NoNewFile;
        }
        return ReplaceOutcome::Failed;
    }
    obj_Temp.obj_File.Reset(i_Fd);
    auto fn_Fail = [&](const char* p_Op, int i_Err) {
        obj_Temp.Drop();
        str_Error = SystemErrorText(p_Op, str_Path, i_Err);
        return ReplaceOutcome::Failed;
    };

    if (!WriteAll(i_Fd, str_Text)) {
        return fn_Fail("write", errno);
    }
    if (p_Looks == nullptr) {
        if (::fchmod(i_Fd, 0644) != 0) {
            return fn_Fail("chmod", errno);
        }
    } else {
        const char* p_Op = "";
        if (int i_Err = GiveLooks(i_Fd, *p_Looks, p_Op)) {
            // A server that runs under its own account must still be able to read its file,
            // and its ACLs must go on saying who may: where a new file cannot be given them, the
            // old one is rewritten.
            const std::string_view str_Op = p_Op;
            bool bl_Refused =
                (str_Op == "chown" && i_Err == EPERM) ||
                (str_Op == "setxattr" && (i_Err == EPERM || i_Err == EACCES || i_Err == ENOTSUP));
            if (bl_Refused && bl_HadFile && !bl_MustLook) {
                obj_Temp.Drop();
                return ReplaceOutcome::InPlace;
            }
            return fn_Fail(p_Op, i_Err);
        }
    }
    if (::fsync(i_Fd) != 0) {
        return fn_Fail("sync", errno);
    }
    return ReplaceOutcome::Replaced;
}

// The second half: the new file is renamed over the old one, and the directory flushed.
// InPlace, the new file gone again, when a mount point that went unnoticed or a directory that
// keeps its names refuses the rename.
ReplaceOutcome RenameTemporary(const std::string& str_Path, const FilePlace& obj_Place,
                               bool bl_HadFile, TemporaryText& obj_Temp, std::string& str_Error) {
    const int i_Dir = obj_Place.obj_Dir.Get();
    auto fn_Fail = [&](int i_Err) {
        obj_Temp.Drop();
        str_Error = SystemErrorText("rename", str_Path, i_Err);
        return ReplaceOutcome::Failed;
    };
    if (obj_Temp.str_Name.empty()) {
        if (int i_Err = NameTemporary(obj_Temp.obj_File.Get(), obj_Place, obj_Temp.str_Name)) {
            return fn_Fail(i_Err);
        }
    }
    if (::renameat(i_Dir, obj_Temp.str_Name.c_str(), i_Dir, obj_Place.str_Base.c_str()) != 0) {
        int i_Err = errno;
        if (bl_HadFile && (i_Err == EBUSY || i_Err == EXDEV || i_Err == EPERM)) {
            obj_Temp.Drop();
            return ReplaceOutcome::InPlace;
        }
        return fn_Fail(i_Err);
    }
    obj_Temp.str_Name.clear();
    // The lock goes with the descriptor, once the file has its final name.
    obj_Temp.obj_File.Reset();
    // Best effort: on some file systems a directory cannot be synced, and by now the new file is
    // in place either way.
    (void)::fsync(i_Dir);
    return ReplaceOutcome::Replaced;
}

// Opens the file itself for a rewrite in place and claims the space that a longer text needs,
// so that a full disk is found before anything is overwritten.
bool OpenInPlace(const std::string& str_Path, const FilePlace& obj_Place, std::string_view str_Text,
                 FileHandle& obj_File, std::string& str_Error) {
    obj_File.Reset(::openat(
        obj_Place.obj_Dir.Get(), obj_Place.str_Base.c_str(),
        O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (obj_Place.bl_NoFollow ? O_NOFOLLOW : 0)));
    if (obj_File.Get() < 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    struct stat obj_St {};
    if (::fstat(obj_File.Get(), &obj_St) != 0) {
        str_Error = SystemErrorText("stat", str_Path, errno);
        obj_File.Reset();
        return false;
    }
    if (!S_ISREG(obj_St.st_mode)) {
        str_Error = "open " + str_Path + ": not a regular file";
        obj_File.Reset();
        return false;
    }
    const off_t i_Size = static_cast<off_t>(str_Text.size());
    if (i_Size > obj_St.st_size &&
        ::fallocate(obj_File.Get(), FALLOC_FL_KEEP_SIZE, 0, i_Size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        str_Error = SystemErrorText("write", str_Path, errno);
        obj_File.Reset();
        return false;
    }
    return true;
}

// Rewrites the file that OpenInPlace opened: the whole new text from the start, the file cut to
// its length, given p_Looks unless that is null, flushed. On failure bl_Touched tells whether
// any of the new text may have reached the file.
bool WriteInPlace(const std::string& str_Path, FileHandle& obj_File, std::string_view str_Text,
                  const FileLooks* p_Looks, std::string& str_Error, bool& bl_Touched) {
    bl_Touched = false;
    if (!WriteAll(obj_File.Get(), str_Text)) {
        const int i_Err = errno;
        // Nothing written where the file position never moved.
        bl_Touched = ::lseek(obj_File.Get(), 0, SEEK_CUR) != 0;
        str_Error = SystemErrorText("write", str_Path, i_Err);
        return false;
    }
    bl_Touched = true;
    if (::ftruncate(obj_File.Get(), static_cast<off_t>(str_Text.size())) != 0) {
        str_Error = SystemErrorText("truncate", str_Path, errno);
        return false;
    }
    const char* p_Op = "";
    if (int i_Err = p_Looks != nullptr ? GiveLooks(obj_File.Get(), *p_Looks, p_Op) : 0) {
        str_Error = SystemErrorText(p_Op, str_Path, i_Err);
        return false;
    }
    if (::fsync(obj_File.Get()) != 0) {
        str_Error = SystemErrorText("sync", str_Path, errno);
        return false;
    }
    if (::close(obj_File.Release()) != 0) {
        str_Error = SystemErrorText("close", str_Path, errno);
        return false;
    }
    return true;
}

// Rewrites the file itself, as OpenInPlace and WriteInPlace do.
bool RewriteInPlace(const std::string& str_Path, const FilePlace& obj_Place,
                    std::string_view str_Text, const FileLooks* p_Looks, std::string& str_Error) {
    FileHandle obj_File;
    bool bl_Touched = false;
    return OpenInPlace(str_Path, obj_Place, str_Text, obj_File, str_Error) &&
           WriteInPlace(str_Path, obj_File, str_Text, p_Looks, str_Error, bl_Touched);
}

// A file about to be replaced: where it is, and what stands under its name now.
struct Target {
    FilePlace obj_Place;
    bool bl_HadFile = false;
    struct statx obj_Old {};
};

// Finds the file's directory, clears the leftovers of earlier writers there, and looks at what
// stands under the name: a directory there is refused.
bool LookAtTarget(const std::string& str_Path, Target& obj_Target, std::string& str_Error,
                  bool bl_FollowLinks = true) {
    if (!OpenPlace(str_Path, obj_Target.obj_Place, str_Error, bl_FollowLinks)) {
        return false;
    }
    RemoveLeftovers(obj_Target.obj_Place);
    obj_Target.bl_HadFile =
        ::statx(obj_Target.obj_Place.obj_Dir.Get(), obj_Target.obj_Place.str_Base.c_str(),
                AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &obj_Target.obj_Old) == 0;
    if (obj_Target.bl_HadFile && S_ISDIR(obj_Target.obj_Old.stx_mode)) {
        str_Error = SystemErrorText("open", str_Path, EISDIR);
        return false;
    }
    return true;
}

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
    ReplaceOutcome Prepare(std::string& str_Error) {
        const FilePlace& obj_Place = obj_Target.obj_Place;
        const struct statx& obj_Old = obj_Target.obj_Old;
        const int i_Dir = obj_Place.obj_Dir.Get();
        const bool bl_HadFile = obj_Target.bl_HadFile;
        // A rename would leave the other names of the file, or the file under a mount, with the
        // old text; such a file is rewritten in place.
        bool bl_InPlace =
            bl_HadFile && ((bl_OwnLooks && obj_Old.stx_nlink > 1) || IsMountPoint(obj_Old, i_Dir) ||
                           DirectoryRefusesNames(i_Dir));
        if (!bl_HadFile && !bl_OwnLooks && DirectoryRefusesNames(i_Dir)) {
            str_Error = SystemErrorText("open", str_Path, EPERM);
            return ReplaceOutcome::NoNewFile;
        }
        if (!bl_InPlace) {
            ReplaceOutcome e_Outcome = WriteTemporary(str_Path, obj_Place, bl_HadFile, p_Looks,
                                                      !bl_OwnLooks, str_Text, obj_Temp, str_Error);
            if (e_Outcome != ReplaceOutcome::InPlace) {
                return e_Outcome;
            }
        }
        return OpenInPlace(str_Path, obj_Place, str_Text, obj_InPlace, str_Error)
                   ? ReplaceOutcome::Replaced
                   : ReplaceOutcome::Failed;
    }

    // After Prepare: the new text takes the file's place. On failure bl_Touched tells whether
    // the file may have been changed (a rewrite in place cut short) or is as it was. With
    // p_OldText, a file about to be rewritten in place has its text read there first, and
    // bl_OldTextRead says whether that worked.
    bool Commit(std::string& str_Error, bool& bl_Touched, std::string* p_OldText = nullptr,
                bool* p_OldTextRead = nullptr) {
        bl_Touched = false;
        if (obj_Temp.IsReady()) {
            ReplaceOutcome e_Outcome = RenameTemporary(str_Path, obj_Target.obj_Place,
                                                       obj_Target.bl_HadFile, obj_Temp, str_Error);
            if (e_Outcome != ReplaceOutcome::InPlace) {
                return e_Outcome == ReplaceOutcome::Replaced;
            }
            if (!OpenInPlace(str_Path, obj_Target.obj_Place, str_Text, obj_InPlace, str_Error)) {
                return false;
            }
        }
        bl_WentInPlace = true;
        if (p_OldText != nullptr && p_OldTextRead != nullptr) {
            *p_OldTextRead = ReadPlacedText(obj_Target.obj_Place, *p_OldText);
        }
        return WriteInPlace(str_Path, obj_InPlace, str_Text, bl_OwnLooks ? nullptr : p_Looks,
                            str_Error, bl_Touched);
    }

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
                             std::string& str_Error) {
    Replacement obj_Replacement(str_Path, obj_Target, str_Text, p_Looks);
    const ReplaceOutcome e_Outcome = obj_Replacement.Prepare(str_Error);
    if (e_Outcome != ReplaceOutcome::Replaced) {
        return e_Outcome;
    }
    bool bl_Touched = false;
    return obj_Replacement.Commit(str_Error, bl_Touched) ? ReplaceOutcome::Replaced
                                                         : ReplaceOutcome::Failed;
}

// Keeps str_Text as the file at str_CopyPath, given obj_Looks. Where no new file can be made
// there, none is kept, unless bl_MustKeep. The name is the console's own: a link put there is
// replaced, never followed to write elsewhere.
bool KeepCopy(const std::string& str_CopyPath, std::string_view str_Text,
              const FileLooks& obj_Looks, bool bl_MustKeep, std::string& str_Error) {
    Target obj_Copy;
    if (!LookAtTarget(str_CopyPath, obj_Copy, str_Error, false)) {
        return false;
    }
    const ReplaceOutcome e_Outcome =
        ReplaceTarget(str_CopyPath, obj_Copy, str_Text, &obj_Looks, str_Error);
    return e_Outcome == ReplaceOutcome::Replaced ||
           (e_Outcome == ReplaceOutcome::NoNewFile && !bl_MustKeep);
}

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

}  // namespace

bool SafeReplaceFile(const std::string& str_Path, std::string_view str_Text,
                     std::string& str_Error) {
    Target obj_Target;
    return LookAtTarget(str_Path, obj_Target, str_Error) &&
           ReplaceTarget(str_Path, obj_Target, str_Text, nullptr, str_Error) ==
               ReplaceOutcome::Replaced;
}

bool KeepTextAs(const std::string& str_CopyPath, std::string_view str_Text,
                const std::string& str_LooksOf, std::string& str_Error) {
    // Looked at through one descriptor, so that owner, mode and attributes are of one file.
    FileHandle obj_From(::open(str_LooksOf.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (obj_From.Get() < 0) {
        str_Error = SystemErrorText("open", str_LooksOf, errno);
        return false;
    }
    FileLooks obj_Looks;
    return LooksOfOpenFile(obj_From.Get(), str_LooksOf, obj_Looks, str_Error) &&
           KeepCopy(str_CopyPath, str_Text, obj_Looks, true, str_Error);
}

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

namespace {

// The previous text's second names that writers killed between their two renames left.
std::vector<std::string> LeftBackups(const FilePlace& obj_Prev) {
    return AbandonedNames(obj_Prev.obj_Dir.Get(), obj_Prev.str_Base, str_BackupMark);
}

// Whether a temporary file of a writer that is gone stands beside the place.
bool HasLeftovers(const FilePlace& obj_Place) {
    return !AbandonedNames(obj_Place.obj_Dir.Get(), obj_Place.str_Base, str_TempMark).empty();
}

}  // namespace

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
