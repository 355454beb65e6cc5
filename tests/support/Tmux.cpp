#include "support/Tmux.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

std::map<std::string, std::string> ClientEnv() {
    // The client must believe in UTF-8 to pass wide characters through, and must not attach
    // to a tmux the tests themselves run in.
    return {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TMUX", ""}};
}

// Cells before a byte offset, counting one per character (no wide characters expected).
int Columns(const std::string& str_Line, size_t i_Bytes) {
    int i_Count = 0;
    for (size_t i = 0; i < i_Bytes && i < str_Line.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. In "│ OK" the text
        // "OK" starts at byte 4, but the bar's two continuation bytes drop out and the column is
        // 2.
        if ((static_cast<unsigned char>(str_Line[i]) & 0xC0) != 0x80) {
            ++i_Count;
        }
    }
    return i_Count;
}

std::string TmuxPath() {
    return "/usr/bin/tmux";
}

}  // namespace

bool SttyModeOn(const std::string& str_Stty, const std::string& str_Mode) {
    std::istringstream obj_In(str_Stty);
    for (std::string str_Word; obj_In >> str_Word;) {
        if (str_Word == str_Mode) {
            return true;
        }
    }
    return false;
}

Tmux::Tmux() {
    str_Socket = obj_Dir / "socket";
    str_Config = obj_Dir / "tmux.conf";
    // The file has to exist before the first command starts the server, which reads it then.
    // remain-on-exit is what lets WaitForExit and the last screen be read after the command ends;
    // escape-time 0 passes a lone Escape on without a delay.
    WriteFile(str_Config,
              "set -g remain-on-exit on\n"
              "set -g status off\n"
              "set -g history-limit 100\n"
              "set -g escape-time 0\n");
}

Tmux::~Tmux() {
    if (bl_Started) {
        // The members are destroyed after this body, so the socket in obj_Dir can still be used to
        // reach the server.
        Run({"kill-server"});
    }
}

RunResult Tmux::Call(const std::vector<std::string>& sli_Args) {
    std::vector<std::string> sli_Argv = {TmuxPath(), "-u", "-f", str_Config, "-S", str_Socket};
    sli_Argv.insert(sli_Argv.end(), sli_Args.begin(), sli_Args.end());
    RunOptions obj_Opt;
    obj_Opt.map_Env = ClientEnv();
    obj_Opt.obj_Timeout = std::chrono::seconds(20);
    return RunProcess(sli_Argv, obj_Opt);
}

std::string Tmux::Run(const std::vector<std::string>& sli_Args) {
    return Call(sli_Args).str_Stdout;
}

bool Tmux::Start(const std::string& str_Command, int i_Cols, int i_Rows,
                 const std::map<std::string, std::string>& map_Env, const std::string& str_Cwd) {
    std::vector<std::string> sli_Args = {
        "new-session",         "-d", "-s", "main", "-x", std::to_string(i_Cols), "-y",
        std::to_string(i_Rows)};
    // The default goes in first so that a LANG in map_Env replaces it.
    std::map<std::string, std::string> map_All = {{"LANG", "C.UTF-8"}};
    for (const auto& [k, v] : map_Env) {
        map_All[k] = v;
    }
    for (const auto& [k, v] : map_All) {
        sli_Args.push_back("-e");
        sli_Args.push_back(k + "=" + v);
    }
    if (!str_Cwd.empty()) {
        sli_Args.push_back("-c");
        sli_Args.push_back(str_Cwd);
    }
    sli_Args.push_back(str_Command);
    bl_Started = Call(sli_Args).i_ExitCode == 0;
    return bl_Started;
}

void Tmux::SendKeys(const std::vector<std::string>& sli_Keys) {
    std::vector<std::string> sli_Args = {"send-keys", "-t", "main"};
    sli_Args.insert(sli_Args.end(), sli_Keys.begin(), sli_Keys.end());
    Run(sli_Args);
}

void Tmux::SendText(const std::string& str_Text) {
    // With -l tmux does not look up key names: "Enter" is typed as five letters.
    Run({"send-keys", "-t", "main", "-l", str_Text});
}

void Tmux::SendBytes(const std::string& str_Bytes) {
    std::vector<std::string> sli_Args = {"send-keys", "-t", "main", "-H"};
    // The unsigned type keeps a byte such as 0xff from being sign-extended; it prints as "ff", two
    // digits and the terminator, which just fill a_Hex.
    for (unsigned char c : str_Bytes) {
        char a_Hex[3];
        std::snprintf(a_Hex, sizeof a_Hex, "%02x", c);
        sli_Args.push_back(a_Hex);
    }
    Run(sli_Args);
}

void Tmux::Paste(const std::string& str_Text) {
    Run({"set-buffer", "-b", "paste", "--", str_Text});
    Run({"paste-buffer", "-p", "-d", "-b", "paste", "-t", "main"});
}

namespace {

// X10 encoding: ESC [ M, then button, column and row, each plus 32 (columns from 1).
std::string MouseReport(int i_Button, int x, int y) {
    // A press at x 4, y 2 gives the bytes 32, 37 and 35 after the prefix. Each value must fit one
    // byte, so x and y can go up to 222.
    std::string str_Seq = "\x1b[M";
    str_Seq += static_cast<char>(32 + i_Button);
    str_Seq += static_cast<char>(33 + x);
    str_Seq += static_cast<char>(33 + y);
    return str_Seq;
}

}  // namespace

void Tmux::Click(int x, int y) {
    SendBytes(MouseReport(0, x, y) + MouseReport(3, x, y));
}

void Tmux::Press(int x, int y) {
    SendBytes(MouseReport(0, x, y));
}

void Tmux::Release(int x, int y) {
    SendBytes(MouseReport(3, x, y));
}

void Tmux::Resize(int i_Cols, int i_Rows) {
    Run({"resize-window", "-t", "main", "-x", std::to_string(i_Cols), "-y",
         std::to_string(i_Rows)});
}

std::vector<std::string> Tmux::Lines() {
    std::vector<std::string> sli_Lines;
    std::istringstream obj_In(Run({"capture-pane", "-p", "-t", "main"}));
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        sli_Lines.push_back(str_Line);
    }
    return sli_Lines;
}

std::string Tmux::Screen() {
    std::string str_Text;
    for (const std::string& str_Line : Lines()) {
        str_Text += str_Line + "\n";
    }
    return str_Text;
}

std::string Tmux::ScreenWithColours() {
    return Run({"capture-pane", "-p", "-e", "-t", "main"});
}

std::optional<std::pair<int, int>> Tmux::Find(const std::string& str_Text) {
    auto sli_Lines = Lines();
    for (size_t y = 0; y < sli_Lines.size(); ++y) {
        size_t i_At = sli_Lines[y].find(str_Text);
        if (i_At != std::string::npos) {
            int x = Columns(sli_Lines[y], i_At);
            // Row first, then column: the reverse of the order that Click and Press take.
            return std::make_pair(static_cast<int>(y), x);
        }
    }
    return std::nullopt;
}

bool Tmux::WaitForText(const std::string& str_Text, std::chrono::milliseconds obj_Limit) {
    return WaitUntil([&] { return Screen().find(str_Text) != std::string::npos; }, obj_Limit);
}

bool Tmux::WaitForTextGone(const std::string& str_Text, std::chrono::milliseconds obj_Limit) {
    // Text that was never shown counts as gone, and so does an empty capture.
    return WaitUntil([&] { return Screen().find(str_Text) == std::string::npos; }, obj_Limit);
}

std::optional<int> Tmux::WaitForExit(std::chrono::milliseconds obj_Limit) {
    std::optional<int> obj_Status;
    WaitUntil(
        [&] {
            std::string str_Out =
                Run({"display-message", "-p", "-t", "main", "#{pane_dead} #{pane_dead_status}"});
            // The output starts with "1 " once the pane is dead: "1 3" gives status 3. If no
            // number follows, stoi throws and the status becomes -1, which ends the wait as well.
            if (str_Out.rfind("1 ", 0) != 0) {
                return false;
            }
            try {
                obj_Status = std::stoi(str_Out.substr(2));
            } catch (...) {
                obj_Status = -1;
            }
            return true;
        },
        obj_Limit);
    return obj_Status;
}

int Tmux::PanePid() {
    try {
        // Empty output, as without a session, makes stoi throw and gives -1.
        return std::stoi(Run({"display-message", "-p", "-t", "main", "#{pane_pid}"}));
    } catch (...) {
        return -1;
    }
}

}  // namespace testsupport
