/*
 * Reads whole regular files into memory, writes buffers out in full, and builds error texts and
 * directory names from paths. ReadWholeFile wraps ReadFileText, which opens and vets the file,
 * then hands the descriptor to ReadOpenFile for the read loop. A failed read leaves the text
 * empty, and the descriptor outlives the call only after a full read for a caller that asked to
 * keep it.
 */
#include "base/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

std::string SystemErrorText(const char* p_Op, const std::string& str_Path, int i_Errno) {
    std::string str_Msg = p_Op;
    str_Msg += ' ';
    str_Msg += str_Path;
    str_Msg += ": ";
    str_Msg += std::strerror(i_Errno);
    return str_Msg;
}

namespace {

// Reads from the open descriptor to its end, at most i_MaxSize bytes, and leaves it open.
// On failure clears str_Text.
bool ReadOpenFile(int i_Fd, std::string& str_Text, std::string& str_Reason, size_t i_MaxSize) {
    char a_Buf[65536];
    for (;;) {
        ssize_t i_Got = ::read(i_Fd, a_Buf, sizeof a_Buf);
        if (i_Got > 0) {
            // The text starts empty and never exceeds the limit, so this subtraction cannot wrap.
            // With a limit of 100 and 90 bytes held, 10 more are taken and 11 are refused.
            if (static_cast<size_t>(i_Got) > i_MaxSize - str_Text.size()) {
                str_Reason = std::strerror(EFBIG);  // the file grew while it was read
                str_Text.clear();
                return false;
            }
            str_Text.append(a_Buf, static_cast<size_t>(i_Got));
            continue;
        }
        if (i_Got == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            return true;  // a FIFO without a writer: nothing more to read
        }
        str_Reason = std::strerror(errno);
        str_Text.clear();
        return false;
    }
}

}  // namespace

bool ReadFileText(const std::string& str_Path, std::string& str_Text, const char*& p_Op,
                  std::string& str_Reason, int i_OpenMode, size_t i_MaxSize, int* p_KeepFd) {
    str_Text.clear();
    if (p_KeepFd != nullptr) {
        *p_KeepFd = -1;
    }
    // Set ahead of each stage, so that any early return already names the step that failed.
    p_Op = "open";
    // Non-blocking open so that a FIFO in place of the file cannot hang the console.
    int i_Fd = ::open(str_Path.c_str(), i_OpenMode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (i_Fd < 0) {
        str_Reason = std::strerror(errno);
        return false;
    }
    p_Op = "read";
    struct stat obj_St {};
    if (::fstat(i_Fd, &obj_St) != 0) {
        // The reason is taken before the close, which may overwrite errno.
        str_Reason = std::strerror(errno);
        ::close(i_Fd);
        return false;
    }
    if (S_ISDIR(obj_St.st_mode)) {
        ::close(i_Fd);
        str_Reason = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(obj_St.st_mode)) {
        // A device or FIFO would be read forever or not at all.
        ::close(i_Fd);
        str_Reason = "not a regular file";
        return false;
    }
    // Checked before the reserve below, so an oversized file costs no allocation.
    if (static_cast<std::uintmax_t>(obj_St.st_size) > i_MaxSize) {
        ::close(i_Fd);
        str_Reason = std::strerror(EFBIG);
        return false;
    }
    // The size is only a hint for the allocation; the loop reads until the end, whatever the
    // file's length by then.
    str_Text.reserve(static_cast<size_t>(obj_St.st_size));
    bool bl_Read = ReadOpenFile(i_Fd, str_Text, str_Reason, i_MaxSize);
    // A kept descriptor stands at the end of the file, so a caller must seek before reading it
    // again.
    if (bl_Read && p_KeepFd != nullptr) {
        *p_KeepFd = i_Fd;
    } else {
        ::close(i_Fd);
    }
    return bl_Read;
}

bool ReadWholeFile(const std::string& str_Path, std::string& str_Text, std::string& str_Error,
                   int i_OpenMode, int* p_KeepFd) {
    const char* p_Op = "";
    std::string str_Reason;
    if (!ReadFileText(str_Path, str_Text, p_Op, str_Reason, i_OpenMode, SIZE_MAX, p_KeepFd)) {
        str_Error = std::string(p_Op) + " " + str_Path + ": " + str_Reason;
        return false;
    }
    return true;
}

bool WriteAll(int i_Fd, std::string_view str_Text) {
    while (!str_Text.empty()) {
        ssize_t i_Done = ::write(i_Fd, str_Text.data(), str_Text.size());
        if (i_Done < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Part of the text may already be written here; errno still holds the reason.
            return false;
        }
        str_Text.remove_prefix(static_cast<size_t>(i_Done));
    }
    return true;
}

// Purely textual: "a/b.ini" gives "a", "/b.ini" gives "/", and "a/" gives "a".
std::string DirectoryOf(const std::string& str_Path) {
    size_t i_Slash = str_Path.rfind('/');
    if (i_Slash == std::string::npos) {
        return ".";
    }
    if (i_Slash == 0) {
        return "/";
    }
    return str_Path.substr(0, i_Slash);
}
