#include "config/SafeReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "config/FileText.h"

namespace {

// Temporary files that get a name are called ".app.conf.orvantaman-PID-XXXXXX": the writer's
// pid and six random letters or digits. The pid, and the lock that the writer holds on the file
// until it is renamed, tell a later writer whether the file is a leftover.
constexpr std::string_view str_TempMark = ".orvantaman-";
constexpr size_t i_TempRandomLen = 6;
constexpr std::string_view str_TempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A descriptor that is closed when it goes out of scope.
class FileHandle {
  public:
    explicit FileHandle(int i_Fd = -1) : i_Fd(i_Fd) {}
    ~FileHandle() { Reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return i_Fd; }
    int Release() { return std::exchange(i_Fd, -1); }
    void Reset(int i_New = -1) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
        i_Fd = i_New;
    }

  private:
    int i_Fd;
};

std::string BaseNameOf(const std::string& str_Path) {
    size_t i_Slash = str_Path.rfind('/');
    return i_Slash == std::string::npos ? str_Path : str_Path.substr(i_Slash + 1);
}

// Follows symbolic links until the path names something that is not a link, or nothing at all
// (a dangling link: the file it points to is then created, as an open for writing would).
bool ResolveLinks(const std::string& str_Path, std::string& str_Final, std::string& str_Error) {
    str_Final = str_Path;
    for (int i_Hops = 0; i_Hops < 40; ++i_Hops) {
        struct stat obj_St {};
        if (::lstat(str_Final.c_str(), &obj_St) != 0 || !S_ISLNK(obj_St.st_mode)) {
            return true;  // whatever is wrong here, the steps that follow report it
        }
        std::string str_Target(PATH_MAX, '\0');
        ssize_t i_Len = ::readlink(str_Final.c_str(), str_Target.data(), str_Target.size());
        if (i_Len < 0) {
            str_Error = SystemErrorText("readlink", str_Path, errno);
            return false;
        }
        str_Target.resize(static_cast<size_t>(i_Len));
        if (!str_Target.empty() && str_Target[0] == '/') {
            str_Final = str_Target;
        } else {
            str_Final = DirectoryOf(str_Final) + "/" + str_Target;
        }
    }
    str_Error = SystemErrorText("open", str_Path, ELOOP);
    return false;
}

// The file to replace: its path with links followed, its name, and its directory held open.
struct FilePlace {
    std::string str_Final;
    std::string str_Base;
    FileHandle obj_Dir;
};

bool OpenPlace(const std::string& str_Path, FilePlace& obj_Place, std::string& str_Error) {
    if (!ResolveLinks(str_Path, obj_Place.str_Final, str_Error)) {
        return false;
    }
    obj_Place.str_Base = BaseNameOf(obj_Place.str_Final);
    const std::string str_Dir = DirectoryOf(obj_Place.str_Final);
    int i_Fd = ::open(str_Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i_Fd < 0 && errno == EACCES) {
        // A directory that may be searched but not listed still holds a file that can be
        // written; only the clean-up of leftovers needs to list it.
        i_Fd = ::open(str_Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (i_Fd < 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    obj_Place.obj_Dir.Reset(i_Fd);
    return true;
}

std::string RandomLetters() {
    unsigned char a_Bytes[i_TempRandomLen];
    if (::getrandom(a_Bytes, sizeof a_Bytes, GRND_NONBLOCK) !=
        static_cast<ssize_t>(sizeof a_Bytes)) {
        // A name that is taken is simply tried again, so a weak source does no harm here.
        static std::uint64_t i_Calls = 0;
        struct timespec obj_Now {};
        ::clock_gettime(CLOCK_MONOTONIC, &obj_Now);
        std::uint64_t i_Mix = static_cast<std::uint64_t>(obj_Now.tv_nsec) ^
                              (static_cast<std::uint64_t>(obj_Now.tv_sec) << 30) ^
                              (++i_Calls * 0x9E3779B97F4A7C15ull);
        for (unsigned char& c_Byte : a_Bytes) {
            i_Mix = i_Mix * 6364136223846793005ull + 1442695040888963407ull;
            c_Byte = static_cast<unsigned char>(i_Mix >> 56);
        }
    }
    std::string str_Letters;
    for (unsigned char c_Byte : a_Bytes) {
        str_Letters += str_TempLetters[c_Byte % str_TempLetters.size()];
    }
    return str_Letters;
}

std::string TempName(const std::string& str_Base) {
    return "." + str_Base + std::string(str_TempMark) + std::to_string(::getpid()) + "-" +
           RandomLetters();
}

// The writer's pid in a name of exactly the form that TempName gives beside str_Base, or 0 for
// any other name.
pid_t TempWriterOf(std::string_view str_Name, const std::string& str_Base) {
    const std::string str_Head = "." + str_Base + std::string(str_TempMark);
    if (str_Name.substr(0, str_Head.size()) != str_Head) {
        return 0;
    }
    std::string_view str_Rest = str_Name.substr(str_Head.size());
    size_t i_Dash = str_Rest.find('-');
    if (i_Dash == std::string_view::npos || i_Dash == 0 || i_Dash > 9 || str_Rest[0] == '0' ||
        str_Rest.size() - i_Dash - 1 != i_TempRandomLen) {
        return 0;
    }
    pid_t i_Pid = 0;
    for (char c : str_Rest.substr(0, i_Dash)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        i_Pid = i_Pid * 10 + (c - '0');
    }
    for (char c : str_Rest.substr(i_Dash + 1)) {
        if (str_TempLetters.find(c) == std::string_view::npos) {
            return 0;
        }
    }
    return i_Pid;
}

// Removes one temporary file whose writer's pid is gone, unless it is not a plain file or some
// writer still holds its lock (one in another pid namespace can look gone by its pid).
void RemoveIfAbandoned(int i_DirFd, const char* p_Name) {
    struct stat obj_Named {};
    if (::fstatat(i_DirFd, p_Name, &obj_Named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(obj_Named.st_mode)) {
        return;
    }
    FileHandle obj_File(
        ::openat(i_DirFd, p_Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat obj_Open {};
    if (obj_File.Get() < 0 || ::fstat(obj_File.Get(), &obj_Open) != 0 ||
        obj_Open.st_dev != obj_Named.st_dev || obj_Open.st_ino != obj_Named.st_ino ||
        ::flock(obj_File.Get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    // Still the same file under that name, now that its lock is ours.
    if (::fstatat(i_DirFd, p_Name, &obj_Named, AT_SYMLINK_NOFOLLOW) == 0 &&
        obj_Open.st_dev == obj_Named.st_dev && obj_Open.st_ino == obj_Named.st_ino) {
        ::unlinkat(i_DirFd, p_Name, 0);
    }
}

// Removes the temporary files that writers of this file left beside it when they were killed,
// and nothing else. Best effort: a directory that cannot be listed is left as it is.
void RemoveLeftovers(const FilePlace& obj_Place) {
    int i_ListFd = ::openat(obj_Place.obj_Dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i_ListFd < 0) {
        return;
    }
    DIR* p_Dir = ::fdopendir(i_ListFd);
    if (p_Dir == nullptr) {
        ::close(i_ListFd);
        return;
    }
    std::vector<std::string> sli_Abandoned;
    while (const dirent* p_Entry = ::readdir(p_Dir)) {
        pid_t i_Writer = TempWriterOf(p_Entry->d_name, obj_Place.str_Base);
        if (i_Writer > 0 && ::kill(i_Writer, 0) != 0 && errno == ESRCH) {
            sli_Abandoned.emplace_back(p_Entry->d_name);
        }
    }
    ::closedir(p_Dir);
    for (const std::string& str_Name : sli_Abandoned) {
        RemoveIfAbandoned(obj_Place.obj_Dir.Get(), str_Name.c_str());
    }
}

// An immutable or append-only directory lets an existing file be written but refuses to create,
// rename or remove names in it.
bool DirectoryRefusesNames(int i_DirFd) {
    int i_Flags = 0;
    return ::ioctl(i_DirFd, FS_IOC_GETFLAGS, &i_Flags) == 0 &&
           (i_Flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// A file mounted over the name (as containers bind their configuration in) cannot be renamed
// over: the rename would fail, or replace the file underneath the mount.
bool IsMountPoint(const struct statx& obj_File, int i_DirFd) {
    if ((obj_File.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (obj_File.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct statx obj_Dir {};
    return ::statx(i_DirFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &obj_Dir) == 0 &&
           (obj_Dir.stx_dev_major != obj_File.stx_dev_major ||
            obj_Dir.stx_dev_minor != obj_File.stx_dev_minor);
}

// Reads a list or value whose size fn_Get(buffer, size) reports when called with size 0. The
// size can grow between the two calls; then it is asked again. False with errno on failure.
template <typename F>
bool ReadSized(F fn_Get, std::string& str_Out) {
    for (;;) {
        ssize_t i_Need = fn_Get(nullptr, 0);
        if (i_Need < 0) {
            return false;
        }
        str_Out.resize(static_cast<size_t>(i_Need));
        ssize_t i_Got = fn_Get(str_Out.data(), str_Out.size());
        if (i_Got >= 0) {
            str_Out.resize(static_cast<size_t>(i_Got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

std::vector<std::string> SplitNames(const std::string& str_List) {
    std::vector<std::string> sli_Names;
    for (size_t i = 0; i < str_List.size();) {
        size_t i_End = str_List.find('\0', i);
        if (i_End == std::string::npos) {
            i_End = str_List.size();
        }
        if (i_End > i) {
            sli_Names.push_back(str_List.substr(i, i_End - i));
        }
        i = i_End + 1;
    }
    return sli_Names;
}

// Gives the new file exactly the old file's extended attributes: its ACLs (which live in
// system.posix_acl_*), user, trusted and security attributes. One that the new file got from
// the directory (an inherited default ACL) and the old file lacks is removed. 0 or the errno of
// the first failure; a file system without attributes has none to copy.
int CopyAttributes(const std::string& str_From, int i_To) {
    std::string str_List;
    if (!ReadSized([&](char* p, size_t n) { return ::listxattr(str_From.c_str(), p, n); },
                   str_List)) {
        return errno == ENOTSUP ? 0 : errno;
    }
    const std::vector<std::string> sli_Old = SplitNames(str_List);
    std::string str_Value;
    for (const std::string& str_Name : sli_Old) {
        if (!ReadSized(
                [&](char* p, size_t n) {
                    return ::getxattr(str_From.c_str(), str_Name.c_str(), p, n);
                },
                str_Value)) {
            if (errno == ENODATA) {
                continue;  // removed meanwhile
            }
            return errno;
        }
        if (::fsetxattr(i_To, str_Name.c_str(), str_Value.data(), str_Value.size(), 0) != 0) {
            return errno;
        }
    }
    if (!ReadSized([&](char* p, size_t n) { return ::flistxattr(i_To, p, n); }, str_List)) {
        return errno == ENOTSUP ? 0 : errno;
    }
    for (const std::string& str_Name : SplitNames(str_List)) {
        if (std::find(sli_Old.begin(), sli_Old.end(), str_Name) == sli_Old.end() &&
            ::fremovexattr(i_To, str_Name.c_str()) != 0 && errno != ENODATA) {
            return errno;
        }
    }
    return 0;
}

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

enum class ReplaceOutcome { Replaced, Failed, InPlace };

// The atomic replace: a new file, renamed over the old one. InPlace when it turns out that a
// rename cannot keep the file what it is; the new file is then gone again.
ReplaceOutcome ReplaceByRename(const std::string& str_Path, const FilePlace& obj_Place,
                               const struct statx* p_Old, std::string_view str_Text,
                               std::string& str_Error) {
    const int i_Dir = obj_Place.obj_Dir.Get();
    std::string str_Name;
    FileHandle obj_Temp(CreateTemporary(obj_Place, str_Name));
    if (obj_Temp.Get() < 0) {
        int i_Err = errno;
        // A directory that refuses new files may still hold a file that can be written.
        if (p_Old != nullptr && (i_Err == EACCES || i_Err == EPERM || i_Err == EROFS)) {
            return ReplaceOutcome::InPlace;
        }
        str_Error = SystemErrorText("open", str_Path, i_Err);
        return ReplaceOutcome::Failed;
    }
    auto fn_Drop = [&] {
        if (!str_Name.empty()) {
            ::unlinkat(i_Dir, str_Name.c_str(), 0);
        }
    };
    auto fn_Fail = [&](const char* p_Op, int i_Err) {
        fn_Drop();
        str_Error = SystemErrorText(p_Op, str_Path, i_Err);
        return ReplaceOutcome::Failed;
    };

    if (!WriteAll(obj_Temp.Get(), str_Text)) {
        return fn_Fail("write", errno);
    }
    mode_t i_Mode = 0644;
    if (p_Old != nullptr) {
        i_Mode = p_Old->stx_mode & 07777;
        struct stat obj_New {};
        if (::fstat(obj_Temp.Get(), &obj_New) != 0) {
            return fn_Fail("stat", errno);
        }
        // A server that runs under its own account must still be able to read its file.
        if ((obj_New.st_uid != p_Old->stx_uid || obj_New.st_gid != p_Old->stx_gid) &&
            ::fchown(obj_Temp.Get(), p_Old->stx_uid, p_Old->stx_gid) != 0) {
            if (errno != EPERM) {
                return fn_Fail("chown", errno);
            }
            fn_Drop();
            return ReplaceOutcome::InPlace;
        }
        // After the chown, which clears a file capability.
        int i_Err = CopyAttributes(obj_Place.str_Final, obj_Temp.Get());
        if (i_Err == EPERM || i_Err == EACCES || i_Err == ENOTSUP) {
            fn_Drop();
            return ReplaceOutcome::InPlace;
        }
        if (i_Err != 0) {
            return fn_Fail("setxattr", i_Err);
        }
    }
    // After the chown, which clears set-id bits; an ACL's mask follows the group bits.
    if (::fchmod(obj_Temp.Get(), i_Mode) != 0) {
        return fn_Fail("chmod", errno);
    }
    if (::fsync(obj_Temp.Get()) != 0) {
        return fn_Fail("sync", errno);
    }
    if (str_Name.empty()) {
        int i_Err = NameTemporary(obj_Temp.Get(), obj_Place, str_Name);
        if (i_Err != 0) {
            return fn_Fail("rename", i_Err);
        }
    }
    if (::renameat(i_Dir, str_Name.c_str(), i_Dir, obj_Place.str_Base.c_str()) != 0) {
        int i_Err = errno;
        // A mount point that went unnoticed, or a directory that keeps its names.
        if (p_Old != nullptr && (i_Err == EBUSY || i_Err == EXDEV || i_Err == EPERM)) {
            fn_Drop();
            return ReplaceOutcome::InPlace;
        }
        return fn_Fail("rename", i_Err);
    }
    // The lock goes with the descriptor, once the file has its final name.
    obj_Temp.Reset();
    // Best effort: on some file systems a directory cannot be synced, and by now the new file is
    // in place either way.
    (void)::fsync(i_Dir);
    return ReplaceOutcome::Replaced;
}

// Rewrites the file itself: the whole new text from the start, the file cut to its length,
// flushed. The space that a longer text needs is claimed first, so that a full disk is found
// before anything is overwritten.
bool RewriteInPlace(const std::string& str_Path, const FilePlace& obj_Place,
                    std::string_view str_Text, std::string& str_Error) {
    FileHandle obj_File(::openat(obj_Place.obj_Dir.Get(), obj_Place.str_Base.c_str(),
                                 O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (obj_File.Get() < 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    struct stat obj_St {};
    if (::fstat(obj_File.Get(), &obj_St) != 0) {
        str_Error = SystemErrorText("stat", str_Path, errno);
        return false;
    }
    if (!S_ISREG(obj_St.st_mode)) {
        str_Error = "open " + str_Path + ": not a regular file";
        return false;
    }
    const off_t i_Size = static_cast<off_t>(str_Text.size());
    if (i_Size > obj_St.st_size &&
        ::fallocate(obj_File.Get(), FALLOC_FL_KEEP_SIZE, 0, i_Size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        str_Error = SystemErrorText("write", str_Path, errno);
        return false;
    }
    if (!WriteAll(obj_File.Get(), str_Text)) {
        str_Error = SystemErrorText("write", str_Path, errno);
        return false;
    }
    if (::ftruncate(obj_File.Get(), i_Size) != 0) {
        str_Error = SystemErrorText("truncate", str_Path, errno);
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

}  // namespace

bool SafeReplaceFile(const std::string& str_Path, std::string_view str_Text,
                     std::string& str_Error) {
    FilePlace obj_Place;
    if (!OpenPlace(str_Path, obj_Place, str_Error)) {
        return false;
    }
    RemoveLeftovers(obj_Place);

    const int i_Dir = obj_Place.obj_Dir.Get();
    struct statx obj_Old {};
    const bool bl_HadFile = ::statx(i_Dir, obj_Place.str_Base.c_str(), AT_SYMLINK_NOFOLLOW,
                                    STATX_BASIC_STATS, &obj_Old) == 0;
    if (bl_HadFile && S_ISDIR(obj_Old.stx_mode)) {
        str_Error = SystemErrorText("open", str_Path, EISDIR);
        return false;
    }
    // A rename would leave the other names of the file, or the file under a mount, with the old
    // text; such a file is rewritten in place.
    bool bl_InPlace = bl_HadFile && (obj_Old.stx_nlink > 1 || IsMountPoint(obj_Old, i_Dir) ||
                                     DirectoryRefusesNames(i_Dir));
    if (!bl_InPlace) {
        switch (ReplaceByRename(str_Path, obj_Place, bl_HadFile ? &obj_Old : nullptr, str_Text,
                                str_Error)) {
            case ReplaceOutcome::Replaced:
                return true;
            case ReplaceOutcome::Failed:
                return false;
            case ReplaceOutcome::InPlace:
                break;
        }
    }
    return RewriteInPlace(str_Path, obj_Place, str_Text, str_Error);
}

bool EditTextFile(const std::string& str_Path,
                  const std::function<std::string(std::string_view)>& fn_Edit,
                  std::string& str_Error) {
    // Opened for reading and writing, so that a file that cannot be written is reported before
    // anything else happens. A text that was only partly read is never written back.
    std::string str_Text;
    if (!ReadWholeFile(str_Path, str_Text, str_Error, O_RDWR)) {
        return false;
    }

    std::string str_New = fn_Edit(str_Text);
    if (str_New == str_Text) {
        FilePlace obj_Place;
        std::string str_Ignored;
        if (OpenPlace(str_Path, obj_Place, str_Ignored)) {
            RemoveLeftovers(obj_Place);
        }
        return true;
    }
    return SafeReplaceFile(str_Path, str_New, str_Error);
}
