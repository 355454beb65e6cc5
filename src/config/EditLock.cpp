#include "config/EditLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "base/FileText.h"
#include "config/FilePlace.h"

using namespace replace_detail;

namespace {

// The directories whose edit lock this thread holds, by device and inode: a second Acquire of
// one would wait for itself.
thread_local std::vector<std::pair<dev_t, ino_t>> sli_LockedHere;

}  // namespace

FileEditLock::~FileEditLock() {
    Release();
}

bool FileEditLock::Acquire(const std::string& str_Path, std::string& str_Error,
                           std::chrono::milliseconds obj_Wait) {
    Release();
    // The directory as the path names it, whatever a link there leads to: the one that editors
    // lock by hand ("flock conf ...").
    FileHandle obj_Dir(::open(DirectoryOf(str_Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (obj_Dir.Get() < 0 && errno != EACCES) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    str_LockedPath = str_Path;
    if (obj_Dir.Get() < 0) {
        // Searched but not read: no lock can be had on it, and the file is still edited.
        bl_Held = true;
        return true;
    }
    struct stat obj_St {};
    if (::fstat(obj_Dir.Get(), &obj_St) != 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    const std::pair<dev_t, ino_t> obj_Id{obj_St.st_dev, obj_St.st_ino};
    if (std::find(sli_LockedHere.begin(), sli_LockedHere.end(), obj_Id) != sli_LockedHere.end()) {
        str_Error = SystemErrorText("lock", str_Path, EDEADLK);
        return false;
    }
    const auto obj_End = std::chrono::steady_clock::now() + obj_Wait;
    auto obj_Pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(obj_Dir.Get(), LOCK_EX | LOCK_NB) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            // A file system that keeps no locks: the file is still edited.
            bl_Held = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= obj_End) {
            str_Error = "lock " + str_Path + ": another program is still editing it";
            return false;
        }
        std::this_thread::sleep_for(obj_Pause);
        obj_Pause = std::min(obj_Pause * 2, std::chrono::milliseconds(16));
    }
    i_DirFd = obj_Dir.Release();
    i_Dev = obj_St.st_dev;
    i_Ino = obj_St.st_ino;
    sli_LockedHere.push_back(obj_Id);
    bl_Held = true;
    return true;
}

bool FileEditLock::AcquireSaying(const std::string& str_Path,
                                 const std::function<void()>& fn_Waiting, std::string& str_Error) {
    if (Acquire(str_Path, str_Error, std::chrono::milliseconds(0))) {
        return true;
    }
    if (str_Error != "lock " + str_Path + ": another program is still editing it") {
        return false;  // no wait would help
    }
    if (fn_Waiting) {
        fn_Waiting();
    }
    return Acquire(str_Path, str_Error);
}

void FileEditLock::Release() {
    if (i_DirFd >= 0) {
        // Unlocked before the close, for any copy of the descriptor that a fork made.
        (void)::flock(i_DirFd, LOCK_UN);
        ::close(i_DirFd);
        i_DirFd = -1;
        auto it = std::find(sli_LockedHere.begin(), sli_LockedHere.end(),
                            std::pair<dev_t, ino_t>{i_Dev, i_Ino});
        if (it != sli_LockedHere.end()) {
            sli_LockedHere.erase(it);
        }
    }
    bl_Held = false;
}

bool ReadLockedText(const FileEditLock& obj_Lock, std::string& str_Text, std::string& str_Error) {
    str_Text.clear();
    if (!obj_Lock.IsHeld()) {
        str_Error = "lock " + obj_Lock.Path() + ": not held";
        return false;
    }
    return ReadWholeFile(obj_Lock.Path(), str_Text, str_Error, O_RDWR);
}
