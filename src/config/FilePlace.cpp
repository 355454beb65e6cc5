/*
 * Turns a path into an open directory and a name in it, and then works on files there through that
 * descriptor, so that a directory renamed meanwhile does not lead later steps elsewhere. OpenPlace
 * comes first: it fills the FilePlace whose descriptor RemoveLeftovers and ReadPlacedText use. The
 * rest names temporary files and finds those of dead writers. TempName and TempWriterOf share one
 * name format, AbandonedNames picks names by their pid, and RemoveIfAbandoned checks the file and
 * its lock before it unlinks.
 */
#include "config/FilePlace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/FileText.h"

namespace replace_detail {

namespace {

// RandomLetters makes this many characters and TempWriterOf accepts a name only with exactly as
// many, so after a change here leftovers with the old length are no longer recognised.
constexpr size_t i_TempRandomLen = 6;
constexpr std::string_view str_TempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "conf/app.conf" gives "app.conf"; a path without a slash is its own name, which matches
// DirectoryOf giving "." for it.
std::string BaseNameOf(const std::string& str_Path) {
    size_t i_Slash = str_Path.rfind('/');
    return i_Slash == std::string::npos ? str_Path : str_Path.substr(i_Slash + 1);
}

// Follows symbolic links until the path names something that is not a link, or nothing at all
// (a dangling link: the file it points to is then created, as an open for writing would).
bool ResolveLinks(const std::string& str_Path, std::string& str_Final, std::string& str_Error) {
    str_Final = str_Path;
    // The bound ends a ring of links that point at each other; running out of hops is reported as
    // ELOOP, the error an open would give.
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
            // A relative target counts from the directory of the link, not from the working
            // directory: conf/app.conf pointing to real.conf becomes conf/real.conf.
            str_Final = DirectoryOf(str_Final) + "/" + str_Target;
        }
    }
    str_Error = SystemErrorText("open", str_Path, ELOOP);
    return false;
}

std::string RandomLetters() {
    unsigned char a_Bytes[i_TempRandomLen];
    if (::getrandom(a_Bytes, sizeof a_Bytes, GRND_NONBLOCK) !=
        static_cast<ssize_t>(sizeof a_Bytes)) {
        // A name that is taken is simply tried again, so a weak source does no harm here.
        static std::uint64_t i_Calls = 0;
        struct timespec obj_Now {};
        ::clock_gettime(CLOCK_MONOTONIC, &obj_Now);
        // The clock differs between processes and moments, and the counter separates two calls
        // that read the same clock value.
        std::uint64_t i_Mix = static_cast<std::uint64_t>(obj_Now.tv_nsec) ^
                              (static_cast<std::uint64_t>(obj_Now.tv_sec) << 30) ^
                              (++i_Calls * 0x9E3779B97F4A7C15ull);
        for (unsigned char& c_Byte : a_Bytes) {
            i_Mix = i_Mix * 6364136223846793005ull + 1442695040888963407ull;
            // The top byte is taken because the low bits of such a multiply-and-add generator
            // repeat after short periods.
            c_Byte = static_cast<unsigned char>(i_Mix >> 56);
        }
    }
    std::string str_Letters;
    for (unsigned char c_Byte : a_Bytes) {
        // The remainder keeps the index inside the 62 letters: byte 200 gives 200 - 3 * 62 = 14,
        // the letter O.
        str_Letters += str_TempLetters[c_Byte % str_TempLetters.size()];
    }
    return str_Letters;
}

// The writer's pid in a name of exactly the form that TempName gives beside str_Base with
// str_Mark, or 0 for any other name.
pid_t TempWriterOf(std::string_view str_Name, const std::string& str_Base,
                   std::string_view str_Mark = str_TempMark) {
    // With the base app.conf, ".app.conf.orvantaman-412-aB3xY9" leaves "412-aB3xY9" after the
    // head: the dash is at 3, six characters follow it, and the result is 412.
    const std::string str_Head = "." + str_Base + std::string(str_Mark);
    if (str_Name.substr(0, str_Head.size()) != str_Head) {
        return 0;
    }
    std::string_view str_Rest = str_Name.substr(str_Head.size());
    size_t i_Dash = str_Rest.find('-');
    // At most nine digits are taken, so the sum below cannot overflow a 32-bit pid_t. A leading
    // zero is refused because std::to_string never writes one for a pid.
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

}  // namespace

bool OpenPlace(const std::string& str_Path, FilePlace& obj_Place, std::string& str_Error,
               bool bl_FollowLinks) {
    obj_Place.bl_NoFollow = !bl_FollowLinks;
    obj_Place.str_Final = str_Path;
    if (bl_FollowLinks && !ResolveLinks(str_Path, obj_Place.str_Final, str_Error)) {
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
    // Reset closes a directory that the place held from an earlier call. The descriptor may be an
    // O_PATH one, which serves openat and fstatat but not reading, locking or ioctl.
    obj_Place.obj_Dir.Reset(i_Fd);
    return true;
}

std::string TempName(const std::string& str_Base, std::string_view str_Mark) {
    return "." + str_Base + std::string(str_Mark) + std::to_string(::getpid()) + "-" +
           RandomLetters();
}

void RemoveIfAbandoned(int i_DirFd, const char* p_Name) {
    struct stat obj_Named {};
    // The type is checked before the open, because opening a device can have effects of its own.
    // The name can change hands between the two calls, hence the comparison of device and inode
    // after the open.
    if (::fstatat(i_DirFd, p_Name, &obj_Named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(obj_Named.st_mode)) {
        return;
    }
    // O_NOFOLLOW refuses a link put under the name since the check, and O_NONBLOCK keeps a FIFO
    // from stalling the open. The handle's close at the end of the function also drops the lock.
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

std::vector<std::string> AbandonedNames(int i_DirFd, const std::string& str_Base,
                                        std::string_view str_Mark) {
    std::vector<std::string> sli_Names;
    // Opening "." again gives a descriptor with a read position of its own, which a dup of i_DirFd
    // would share. It also turns an O_PATH directory into a listable one where permissions allow;
    // otherwise the result is empty.
    int i_ListFd = ::openat(i_DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i_ListFd < 0) {
        return sli_Names;
    }
    // On success the stream owns i_ListFd and closedir closes it, so only the failure path closes
    // it by hand.
    DIR* p_Dir = ::fdopendir(i_ListFd);
    if (p_Dir == nullptr) {
        ::close(i_ListFd);
        return sli_Names;
    }
    while (const dirent* p_Entry = ::readdir(p_Dir)) {
        pid_t i_Writer = TempWriterOf(p_Entry->d_name, str_Base, str_Mark);
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means that
        // it is gone; EPERM comes from a live process of another user, whose file must stay.
        if (i_Writer > 0 && ::kill(i_Writer, 0) != 0 && errno == ESRCH) {
            sli_Names.emplace_back(p_Entry->d_name);
        }
    }
    ::closedir(p_Dir);
    return sli_Names;
}

void RemoveLeftovers(const FilePlace& obj_Place) {
    for (const std::string& str_Name :
         AbandonedNames(obj_Place.obj_Dir.Get(), obj_Place.str_Base, str_TempMark)) {
        RemoveIfAbandoned(obj_Place.obj_Dir.Get(), str_Name.c_str());
    }
}

bool DirectoryRefusesNames(int i_DirFd) {
    // When the flags cannot be read, as on a file system without them or through an O_PATH
    // descriptor, the answer is false and the caller goes on as with an ordinary directory.
    int i_Flags = 0;
    return ::ioctl(i_DirFd, FS_IOC_GETFLAGS, &i_Flags) == 0 &&
           (i_Flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool ReadPlacedText(const FilePlace& obj_Place, std::string& str_Text) {
    // With bl_NoFollow a link under the name makes the open fail, so the text of the file it
    // points to is not taken for the text of the place.
    FileHandle obj_File(::openat(
        obj_Place.obj_Dir.Get(), obj_Place.str_Base.c_str(),
        O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (obj_Place.bl_NoFollow ? O_NOFOLLOW : 0)));
    if (obj_File.Get() < 0) {
        return false;
    }
    // The text is cleared only once the file is open, and a read that fails later leaves the part
    // read so far, so the text counts only when the result is true.
    str_Text.clear();
    char a_Buf[65536];
    for (;;) {
        ssize_t i_Got = ::read(obj_File.Get(), a_Buf, sizeof a_Buf);
        if (i_Got == 0) {
            return true;
        }
        if (i_Got > 0) {
            str_Text.append(a_Buf, static_cast<size_t>(i_Got));
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace replace_detail
