#include "config/SafeReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <cerrno>

#include "base/FileText.h"

using namespace replace_detail;

namespace {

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

}  // namespace

namespace replace_detail {

bool LookAtTarget(const std::string& str_Path, Target& obj_Target, std::string& str_Error,
                  bool bl_FollowLinks) {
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

ReplaceOutcome Replacement::Prepare(std::string& str_Error) {
    const FilePlace& obj_Place = obj_Target.obj_Place;
    const struct statx& obj_Old = obj_Target.obj_Old;
    const int i_Dir = obj_Place.obj_Dir.Get();
    const bool bl_HadFile = obj_Target.bl_HadFile;
    // A rename would leave the other names of the file, or the file under a mount, with the
    // old text; such a file is rewritten in place.
    bool bl_InPlace = bl_HadFile && ((bl_OwnLooks && obj_Old.stx_nlink > 1) ||
                                     IsMountPoint(obj_Old, i_Dir) || DirectoryRefusesNames(i_Dir));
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

bool Replacement::Commit(std::string& str_Error, bool& bl_Touched, std::string* p_OldText,
                         bool* p_OldTextRead) {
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
    return WriteInPlace(str_Path, obj_InPlace, str_Text, bl_OwnLooks ? nullptr : p_Looks, str_Error,
                        bl_Touched);
}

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

bool RewriteInPlace(const std::string& str_Path, const FilePlace& obj_Place,
                    std::string_view str_Text, const FileLooks* p_Looks, std::string& str_Error) {
    FileHandle obj_File;
    bool bl_Touched = false;
    return OpenInPlace(str_Path, obj_Place, str_Text, obj_File, str_Error) &&
           WriteInPlace(str_Path, obj_File, str_Text, p_Looks, str_Error, bl_Touched);
}

}  // namespace replace_detail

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
