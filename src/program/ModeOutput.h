#pragma once
// Standard output of a command-line mode that writes (-set, -restore), which a script may have
// closed or stopped reading: the first failure is kept, and nothing more is written there after
// it, so that the mode still finishes and can tell standard error.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "config/FileText.h"

class ModeOutput {
  public:
    explicit ModeOutput(bool bl_Closed) : i_Errno(bl_Closed ? EBADF : 0) {}
    void Line(std::string_view str_Text) {
        if (i_Errno == 0 && !WriteAll(STDOUT_FILENO, std::string(str_Text) + "\n")) {
            i_Errno = errno != 0 ? errno : EIO;
        }
    }
    int Errno() const { return i_Errno; }

  private:
    int i_Errno;
};
