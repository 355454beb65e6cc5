#pragma once
// Test helpers: temporary directories, files, free ports and child processes.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Path of something in the build tree, e.g. BuildPath("OrvantaMan").
std::string BuildPath(const std::string& str_Relative);
// For a benchmark that runs the console against a thousand sockets: false, with a line on
// standard error, without root (the console refuses to start then); otherwise the soft limit
// of open files raised to the hard one.
bool ReadyForManyConsoles();
std::string SourcePath(const std::string& str_Relative);

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return str_Path; }
    std::string operator/(const std::string& str_Name) const { return str_Path + "/" + str_Name; }

  private:
    std::string str_Path;
};

void WriteFile(const std::string& str_Path, const std::string& str_Text, mode_t i_Mode = 0644);
std::string ReadFile(const std::string& str_Path);
void MakeDirs(const std::string& str_Path);
void RemoveAll(const std::string& str_Path);

// A port that was free a moment ago for TCP and UDP on every address, below the range the
// system hands out itself; never the same twice in one process.
int FreeTcpPort();

struct RunOptions {
    std::string str_Cwd;                           // empty: inherit
    std::map<std::string, std::string> map_Env;    // added to (or replacing) the environment
    std::string str_Stdin;                         // fed to standard input
    std::optional<uid_t> i_Uid;                    // run as this user (and its group)
    std::chrono::milliseconds obj_Timeout{20000};  // killed after this
};

struct RunResult {
    int i_ExitCode = -1;  // exit status, or -1 when killed by a signal
    int i_Signal = 0;     // the terminating signal
    bool bl_TimedOut = false;
    std::string str_Stdout;
    std::string str_Stderr;
};

// Runs argv[0] (a path, no search) with the arguments and collects both outputs.
RunResult RunProcess(const std::vector<std::string>& sli_Argv, const RunOptions& obj_Opt = {});

// Starts a process in the background with its outputs sent to the given file (or /dev/null).
pid_t SpawnBackground(const std::vector<std::string>& sli_Argv, const std::string& str_LogFile = "",
                      const std::map<std::string, std::string>& map_Env = {});
// Sends SIGTERM, waits up to obj_Wait, then SIGKILL, and reaps.
void StopProcess(pid_t i_Pid, std::chrono::milliseconds obj_Wait = std::chrono::milliseconds(3000));

// A process's thread count and resident memory, read from /proc/PID/status; this process's
// with 0. Zeros when the process is gone.
struct ProcessUsage {
    long i_Threads = 0;
    long i_RssKib = 0;
};
ProcessUsage ReadProcessUsage(pid_t i_Pid = 0);

// One thread of a process, from /proc/PID/task: its id, its name, its state letter ('S' while
// it sleeps) and its voluntary context switches (wake-ups) so far.
struct ThreadInfo {
    pid_t i_Tid = 0;
    std::string str_Name;
    char c_State = 0;
    long i_Switches = -1;
};
// The threads of the process i_Pid, of this one with 0.
std::vector<ThreadInfo> ReadThreads(pid_t i_Pid = 0);
// Whether any of gRPC's own threads (its runtime) runs in the process, in this one with 0.
bool RpcRuntimeRuns(pid_t i_Pid = 0);

// Polls fn every 20 ms until it is true or the time is up; returns the last answer.
template <typename F>
bool WaitUntil(F fn, std::chrono::milliseconds obj_Limit) {
    auto t_End = std::chrono::steady_clock::now() + obj_Limit;
    for (;;) {
        if (fn()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= t_End) {
            return false;
        }
        struct timespec obj_Ts {
            0, 20 * 1000 * 1000
        };
        nanosleep(&obj_Ts, nullptr);
    }
}

}  // namespace testsupport
