#include "config/FileLooks.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/FileText.h"

namespace {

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

// Gives the new file exactly the extended attributes of another: its ACLs (which live in
// system.posix_acl_*), user, trusted and security attributes. One that the new file got from
// the directory (an inherited default ACL) and the other lacks is removed. The other file is
// i_FromFd when that is open, else the file at str_From. 0 or the errno of the first failure; a
// file system without attributes has none to copy.
int CopyAttributes(int i_FromFd, const std::string& str_From, int i_To) {
    auto fn_List = [&](char* p, size_t n) {
        return i_FromFd >= 0 ? ::flistxattr(i_FromFd, p, n) : ::listxattr(str_From.c_str(), p, n);
    };
    std::string str_List;
    if (!ReadSized(fn_List, str_List)) {
        return errno == ENOTSUP ? 0 : errno;
    }
    const std::vector<std::string> sli_Old = SplitNames(str_List);
    std::string str_Value;
    for (const std::string& str_Name : sli_Old) {
        auto fn_Get = [&](char* p, size_t n) {
            return i_FromFd >= 0 ? ::fgetxattr(i_FromFd, str_Name.c_str(), p, n)
                                 : ::getxattr(str_From.c_str(), str_Name.c_str(), p, n);
        };
        if (!ReadSized(fn_Get, str_Value)) {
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

}  // namespace

int GiveLooks(int i_Fd, const FileLooks& obj_Looks, const char*& p_Op) {
    struct stat obj_Now {};
    p_Op = "stat";
    if (::fstat(i_Fd, &obj_Now) != 0) {
        return errno;
    }
    p_Op = "chown";
    if ((obj_Now.st_uid != obj_Looks.i_Uid || obj_Now.st_gid != obj_Looks.i_Gid) &&
        ::fchown(i_Fd, obj_Looks.i_Uid, obj_Looks.i_Gid) != 0) {
        return errno;
    }
    p_Op = "setxattr";
    if (int i_Err = CopyAttributes(obj_Looks.i_AttrFd, obj_Looks.str_AttrPath, i_Fd)) {
        return i_Err;
    }
    p_Op = "chmod";
    return ::fchmod(i_Fd, obj_Looks.i_Mode) == 0 ? 0 : errno;
}

bool LooksOfOpenFile(int i_FileFd, const std::string& str_Path, FileLooks& obj_Looks,
                     std::string& str_Error) {
    struct stat obj_File {};
    if (::fstat(i_FileFd, &obj_File) != 0) {
        str_Error = SystemErrorText("stat", str_Path, errno);
        return false;
    }
    obj_Looks = FileLooks{obj_File.st_uid, obj_File.st_gid,
                          static_cast<mode_t>(obj_File.st_mode & 07777), i_FileFd, ""};
    return true;
}

bool IsMountPoint(const struct statx& obj_File, int i_DirFd) {
    if ((obj_File.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (obj_File.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct statx obj_Dir {};
    return ::statx(i_DirFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &obj_Dir) == 0 &&
           (obj_Dir.stx_dev_major != obj_File.stx_dev_major ||
            obj_Dir.stx_dev_minor != obj_File.stx_dev_minor);
}
