#include "config/SafeReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/FileText.h"

namespace {

// The directory part of a path, as open() would take it.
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

// Flushes a directory entry change to disk. Best effort: on some file systems a directory
// cannot be synced, and by now the new file is in place either way.
void SyncDirectory(const std::string& str_Dir) {
    int i_Fd = ::open(str_Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i_Fd >= 0) {
        (void)::fsync(i_Fd);
        ::close(i_Fd);
    }
}

}  // namespace

bool SafeReplaceFile(const std::string& str_Path, std::string_view str_Text,
                     std::string& str_Error) {
    std::string str_Final;
    if (!ResolveLinks(str_Path, str_Final, str_Error)) {
        return false;
    }
    const std::string str_Dir = DirectoryOf(str_Final);

    // The replacement keeps the old file's mode and owner; a vanished file comes back as
    // rw-r--r-- owned by whoever runs the console.
    mode_t i_Mode = 0644;
    bool bl_HadFile = false;
    struct stat obj_Old {};
    if (::stat(str_Final.c_str(), &obj_Old) == 0) {
        if (S_ISDIR(obj_Old.st_mode)) {
            str_Error = SystemErrorText("open", str_Path, EISDIR);
            return false;
        }
        bl_HadFile = true;
        i_Mode = obj_Old.st_mode & 07777;
    }

    std::string str_Temp = str_Dir + "/." + BaseNameOf(str_Final) + ".XXXXXX";
    int i_Fd = ::mkostemp(str_Temp.data(), O_CLOEXEC);
    if (i_Fd < 0) {
        str_Error = SystemErrorText("open", str_Temp, errno);
        return false;
    }
    auto fn_Fail = [&](const char* p_Op, int i_Errno) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
        ::unlink(str_Temp.c_str());
        str_Error = SystemErrorText(p_Op, str_Path, i_Errno);
        return false;
    };

    if (!WriteAll(i_Fd, str_Text)) {
        return fn_Fail("write", errno);
    }
    if (bl_HadFile) {
        struct stat obj_New {};
        if (::fstat(i_Fd, &obj_New) != 0) {
            return fn_Fail("stat", errno);
        }
        // A server that runs under its own account must still be able to read its file.
        if ((obj_New.st_uid != obj_Old.st_uid || obj_New.st_gid != obj_Old.st_gid) &&
            ::fchown(i_Fd, obj_Old.st_uid, obj_Old.st_gid) != 0) {
            return fn_Fail("chown", errno);
        }
    }
    // After the chown, which clears set-id bits.
    if (::fchmod(i_Fd, i_Mode) != 0) {
        return fn_Fail("chmod", errno);
    }
    if (::fsync(i_Fd) != 0) {
        return fn_Fail("sync", errno);
    }
    int i_CloseFd = i_Fd;
    i_Fd = -1;
    if (::close(i_CloseFd) != 0) {
        return fn_Fail("close", errno);
    }
    if (::rename(str_Temp.c_str(), str_Final.c_str()) != 0) {
        return fn_Fail("rename", errno);
    }
    SyncDirectory(str_Dir);
    return true;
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
        return true;
    }
    return SafeReplaceFile(str_Path, str_New, str_Error);
}
