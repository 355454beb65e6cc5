#pragma once
// Standard output of a command-line mode that writes (-set, -restore), which a script may have
// closed or stopped reading: the first failure is kept, and nothing more is written there after
// it, so that the mode still finishes and can tell standard error.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/FileText.h"
#include "config/ConfigEdit.h"
#include "program/CommandLine.h"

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

// A line of an edit as a command-line mode prints it, in English and escaped for the terminal
// (a value from the file may hold anything): a note begins with "Note: ".
inline std::string ModeLineText(const EditLine& obj_Line) {
    const std::string str_Text = obj_Line.Text();
    return EscapeForTerminal(!obj_Line.bl_Problem && !obj_Line.bl_Said ? "Note: " + str_Text
                                                                       : str_Text);
}

// What a mode says while another program holds conf/app.conf's edit lock.
inline void SayWaitingForEditor() {
    WriteAll(STDERR_FILENO, "Waiting for another program editing conf/app.conf...\n");
}
