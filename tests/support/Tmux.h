#pragma once
// Drives a program in a real terminal: a private tmux server (its own socket in a temporary
// directory, no user configuration) with one session of a chosen size. Keys are sent by
// their tmux names, the screen is read back as text.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

// Whether `stty -a` output shows the mode on ("echo", not "-echo").
bool SttyModeOn(const std::string& str_Stty, const std::string& str_Mode);

class Tmux {
  public:
    Tmux();
    // Ends the session and the server.
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Runs the shell command line in an i_Cols x i_Rows pane (no status line). The pane stays
    // after the command ends, so its last screen and its exit status can be read. map_Env is
    // added to the command's environment (except TERM, which tmux sets: set it in the command
    // line); LANG is C.UTF-8 unless given.
    bool Start(const std::string& str_Command, int i_Cols = 80, int i_Rows = 24,
               const std::map<std::string, std::string>& map_Env = {},
               const std::string& str_Cwd = "");

    // Keys by tmux name: "Enter", "Tab", "BTab", "Escape", "Up", "C-c", "a" ...
    void SendKeys(const std::vector<std::string>& sli_Keys);
    // Text typed as it is.
    void SendText(const std::string& str_Text);
    // Bytes written to the terminal's input as they are.
    void SendBytes(const std::string& str_Bytes);
    // Pastes the text as a terminal does: wrapped in the bracketed-paste marks while the program
    // has that mode on, bare otherwise; line feeds arrive as carriage returns.
    void Paste(const std::string& str_Text);
    // A left click (press and release) at column x, row y, counted from 0, in the terminal's
    // normal mouse encoding (the program must have turned mouse reporting on).
    void Click(int x, int y);
    // Only the press of a click. A program that acts on the press and ends has turned mouse
    // reporting off before a real release would come; a release sent anyway would reach the
    // shell after it as stray input.
    void Press(int x, int y);
    // Only the release, for a click whose press went a moment before, as a hand makes it.
    void Release(int x, int y);
    void Resize(int i_Cols, int i_Rows);

    // The visible screen, one string per row, trailing blanks removed.
    std::vector<std::string> Lines();
    std::string Screen();
    // The screen with its colours as escape sequences (capture-pane -e).
    std::string ScreenWithColours();
    // Row and column of the first place the text shows, if it does (columns count characters:
    // right for everything but East Asian wide ones).
    std::optional<std::pair<int, int>> Find(const std::string& str_Text);

    bool WaitForText(const std::string& str_Text,
                     std::chrono::milliseconds obj_Limit = std::chrono::seconds(30));
    bool WaitForTextGone(const std::string& str_Text,
                         std::chrono::milliseconds obj_Limit = std::chrono::seconds(30));
    // Waits for the command to end; its exit status, or nothing when it is still running
    // (or died by a signal: then 128 + the signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds obj_Limit = std::chrono::seconds(30));
    // The pid of the pane's command.
    int PanePid();

    // Runs one tmux command against this server; its standard output.
    std::string Run(const std::vector<std::string>& sli_Args);

  private:
    RunResult Call(const std::vector<std::string>& sli_Args);

    TempDir obj_Dir;
    std::string str_Socket;
    std::string str_Config;
    bool bl_Started = false;
};

}  // namespace testsupport
