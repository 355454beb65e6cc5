#pragma once
// Running other programs: by path or through the search path, never through a shell. A program
// gets standard input, output and error, and no other descriptor of the console.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CaptureResult {
    bool bl_Started = false;  // the program could be run at all
    bool bl_Success = false;  // it ended normally with exit status 0
    std::string str_Stdout;   // everything it wrote on standard output
};

// Runs sli_Argv[0], found through the search path, with the rest as arguments, standard input
// and standard error on the null device, and collects its standard output until it ends.
CaptureResult CaptureOutput(const std::vector<std::string>& sli_Argv);

// The same in two halves, so that the caller works while the program runs: Start starts it,
// Finish collects its output and its end (at once when it could not be started).
class OutputCapture {
  public:
    OutputCapture() = default;
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    void Start(const std::vector<std::string>& sli_Argv);
    CaptureResult Finish();

  private:
    pid_t i_Pid = -1;
    int i_ReadFd = -1;
};

// Where a started program's standard output goes; standard input and error are the null device.
enum class ChildStdout { Null, Inherit };

// Starts the program at str_Path (no search, no shell) with the arguments that follow its
// name, in the working directory str_Cwd (unchanged when empty), in a session of its own
// without a controlling terminal. Gives the new process's id,
// or -1 with i_Errno set to the reason it could not be started.
pid_t SpawnProgram(const std::string& str_Path, const std::vector<std::string>& sli_Args,
                   const std::string& str_Cwd, ChildStdout e_Stdout, int& i_Errno);

// Starts the program at str_Path as SpawnProgram does, its standard output a pipe that this call
// reads while it waits for the program's end, at most obj_Limit: each line the program prints
// goes to fn_Line as it comes, without its LF (a last line without one too). Once the wait ends
// the pipe is closed, so that a program that goes on never writes into the caller's output and
// never holds it open; one that goes on is collected when it ends. False with i_Errno when the
// program cannot be started; bl_Ended tells whether it ended within the limit.
bool RunRelayingOutput(const std::string& str_Path, const std::vector<std::string>& sli_Args,
                       const std::string& str_Cwd, std::chrono::milliseconds obj_Limit,
                       const std::function<void(std::string_view)>& fn_Line, bool& bl_Ended,
                       int& i_Errno);

// Waits until the process has ended; its exit status is not looked at.
void WaitForExit(pid_t i_Pid);
// Waits until the process has ended, at most obj_Limit: true when it ended (and was collected),
// false when it still runs.
bool WaitForExitWithin(pid_t i_Pid, std::chrono::milliseconds obj_Limit);

// Collects the process's exit in the background, so that it never stays a zombie and the
// caller never waits.
void ReapInBackground(pid_t i_Pid);
