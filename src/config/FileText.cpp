/*
 * Reads whole files into strings, writes whole strings to descriptors, and builds the error texts
 * and directory names that go with them. ReadWholeFile opens and checks the file, hands the
 * descriptor to ReadOpenFile for the loop, and closes it itself on every path. Both report
 * failures through SystemErrorText, while WriteAll leaves the reason in errno for its caller.
 */
#include "config/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Reads from the open descriptor to its end and leaves it open. On failure clears str_Text.
bool ReadOpenFile(int i_Fd, const std::string& str_Path, std::string& str_Text,
                  std::string& str_Error) {
    char a_Buf[65536];
    for (;;) {
        ssize_t i_Got = ::read(i_Fd, a_Buf, sizeof a_Buf);
        if (i_Got > 0) {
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
        str_Error = SystemErrorText("read", str_Path, errno);
        str_Text.clear();
        return false;
    }
}

}  // namespace

bool ReadWholeFile(const std::string& str_Path, std::string& str_Text, std::string& str_Error,
                   int i_OpenMode) {
    str_Text.clear();
    // Non-blocking open so that a FIFO in place of the file cannot hang the console.
    int i_Fd = ::open(str_Path.c_str(), i_OpenMode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (i_Fd < 0) {
        str_Error = SystemErrorText("open", str_Path, errno);
        return false;
    }
    struct stat obj_St {};
    if (::fstat(i_Fd, &obj_St) != 0) {
        // The errno is saved first, since close may overwrite it.
        int i_Err = errno;
        ::close(i_Fd);
        str_Error = SystemErrorText("read", str_Path, i_Err);
        return false;
    }
    // A directory opens without error for reading only, so it has to be caught here; opened for
    // writing, it already fails in the open above.
    if (S_ISDIR(obj_St.st_mode)) {
        ::close(i_Fd);
        str_Error = SystemErrorText("read", str_Path, EISDIR);
        return false;
    }
    if (!S_ISREG(obj_St.st_mode)) {
        // A device or FIFO would be read forever or not at all.
        ::close(i_Fd);
        str_Error = "read " + str_Path + ": not a regular file";
        return false;
    }
    // The size only saves reallocations. The loop reads to the end of the file, so one that grows
    // meanwhile is still read whole.
    str_Text.reserve(static_cast<size_t>(obj_St.st_size));
    bool bl_Read = ReadOpenFile(i_Fd, str_Path, str_Text, str_Error);
    ::close(i_Fd);
    return bl_Read;
}

bool WriteAll(int i_Fd, std::string_view str_Text) {
    while (!str_Text.empty()) {
        ssize_t i_Done = ::write(i_Fd, str_Text.data(), str_Text.size());
        if (i_Done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may take only part of the text: if 4 of 10 bytes went out, the next round offers
        // the other 6. An empty text succeeds without a write.
        str_Text.remove_prefix(static_cast<size_t>(i_Done));
    }
    return true;
}

std::string DirectoryOf(const std::string& str_Path) {
    size_t i_Slash = str_Path.rfind('/');
    // "app.conf" gives "." and "/app.conf" gives "/", because the plain cut at the slash would
    // leave an empty string there, which names no directory.
    if (i_Slash == std::string::npos) {
        return ".";
    }
    if (i_Slash == 0) {
        return "/";
    }
    return str_Path.substr(0, i_Slash);
}
