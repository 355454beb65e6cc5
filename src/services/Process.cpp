#include "services/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/Thread.h"

extern char** environ;

namespace {

// Where the child's standard output goes: the null device, the console's own, or this descriptor.
constexpr int kStdoutNull = -1;
constexpr int kStdoutInherit = -2;

// Starts str_Program (through the search path when bl_Search) with the arguments that follow
// its name, standard input and error on the null device, no other descriptor beyond those
// three, a fresh signal mask and default dispositions whatever the console's threads block.
// Gives the pid, or -1 with i_Errno set.
pid_t Spawn(const std::string& str_Program, bool bl_Search,
            const std::vector<std::string>& sli_Args, const std::string& str_Cwd, int i_StdoutFd,
            int& i_Errno, bool bl_OwnSession = false) {
    posix_spawn_file_actions_t obj_Actions;
    posix_spawn_file_actions_init(&obj_Actions);
    posix_spawn_file_actions_addopen(&obj_Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (i_StdoutFd == kStdoutNull) {
        posix_spawn_file_actions_addopen(&obj_Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (i_StdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&obj_Actions, i_StdoutFd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&obj_Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!str_Cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&obj_Actions, str_Cwd.c_str());
    }
    // Nothing of the console's beyond the three standard ones reaches the program, whatever its
    // close-on-exec flag: no library's descriptor, and no lock, which a watchdog would otherwise
    // hold for as long as the server runs. After the dup2 above, which needs the pipe still open.
    posix_spawn_file_actions_addclosefrom_np(&obj_Actions, STDERR_FILENO + 1);
    posix_spawnattr_t obj_Attr;
    posix_spawnattr_init(&obj_Attr);
    sigset_t obj_Empty, obj_All;
    sigemptyset(&obj_Empty);
    sigfillset(&obj_All);
    posix_spawnattr_setsigmask(&obj_Attr, &obj_Empty);
    posix_spawnattr_setsigdefault(&obj_Attr, &obj_All);
    // The server's programs run in a session of their own, without the console's terminal: what
    // one writes to /dev/tty can never reach the screen that the text UI draws.
    posix_spawnattr_setflags(&obj_Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                            (bl_OwnSession ? POSIX_SPAWN_SETSID : 0));

    std::vector<char*> sli_Ptrs;
    sli_Ptrs.push_back(const_cast<char*>(str_Program.c_str()));
    for (const auto& str_Arg : sli_Args) {
        sli_Ptrs.push_back(const_cast<char*>(str_Arg.c_str()));
    }
    sli_Ptrs.push_back(nullptr);
    pid_t i_Pid = -1;
    i_Errno = bl_Search ? ::posix_spawnp(&i_Pid, str_Program.c_str(), &obj_Actions, &obj_Attr,
                                         sli_Ptrs.data(), environ)
                        : ::posix_spawn(&i_Pid, str_Program.c_str(), &obj_Actions, &obj_Attr,
                                        sli_Ptrs.data(), environ);
    posix_spawnattr_destroy(&obj_Attr);
    posix_spawn_file_actions_destroy(&obj_Actions);
    return i_Errno == 0 ? i_Pid : -1;
}

// Waits for the process to end; its wait status, or -1 when it cannot be had.
int WaitStatus(pid_t i_Pid) {
    int i_Status = 0;
    while (::waitpid(i_Pid, &i_Status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return i_Status;
}

}  // namespace

void OutputCapture::Start(const std::vector<std::string>& sli_Argv) {
    if (sli_Argv.empty() || i_Pid >= 0) {
        return;
    }
    int a_Pipe[2];
    if (::pipe2(a_Pipe, O_CLOEXEC) != 0) {
        return;
    }
    int i_Errno = 0;
    i_Pid =
        Spawn(sli_Argv[0], true, {sli_Argv.begin() + 1, sli_Argv.end()}, "", a_Pipe[1], i_Errno);
    ::close(a_Pipe[1]);
    if (i_Pid < 0) {
        ::close(a_Pipe[0]);
        return;
    }
    i_ReadFd = a_Pipe[0];
}

CaptureResult OutputCapture::Finish() {
    CaptureResult obj_Result;
    if (i_Pid < 0) {
        return obj_Result;
    }
    obj_Result.bl_Started = true;
    char a_Buf[4096];
    for (;;) {
        ssize_t i_Got = ::read(i_ReadFd, a_Buf, sizeof a_Buf);
        if (i_Got > 0) {
            obj_Result.str_Stdout.append(a_Buf, static_cast<size_t>(i_Got));
        } else if (i_Got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(i_ReadFd);
    i_ReadFd = -1;
    int i_Status = WaitStatus(i_Pid);
    i_Pid = -1;
    obj_Result.bl_Success = i_Status >= 0 && WIFEXITED(i_Status) && WEXITSTATUS(i_Status) == 0;
    return obj_Result;
}

OutputCapture::~OutputCapture() {
    if (i_Pid >= 0) {
        Finish();
    }
}

CaptureResult CaptureOutput(const std::vector<std::string>& sli_Argv) {
    OutputCapture obj_Capture;
    obj_Capture.Start(sli_Argv);
    return obj_Capture.Finish();
}

pid_t SpawnProgram(const std::string& str_Path, const std::vector<std::string>& sli_Args,
                   const std::string& str_Cwd, ChildStdout e_Stdout, int& i_Errno) {
    return Spawn(str_Path, false, sli_Args, str_Cwd,
                 e_Stdout == ChildStdout::Null ? kStdoutNull : kStdoutInherit, i_Errno, true);
}

bool RunRelayingOutput(const std::string& str_Path, const std::vector<std::string>& sli_Args,
                       const std::string& str_Cwd, std::chrono::milliseconds obj_Limit,
                       const std::function<void(std::string_view)>& fn_Line, bool& bl_Ended,
                       int& i_Errno) {
    bl_Ended = false;
    int a_Pipe[2];
    if (::pipe2(a_Pipe, O_CLOEXEC) != 0) {
        i_Errno = errno;
        return false;
    }
    const pid_t i_Pid = Spawn(str_Path, false, sli_Args, str_Cwd, a_Pipe[1], i_Errno, true);
    ::close(a_Pipe[1]);
    if (i_Pid < 0) {
        ::close(a_Pipe[0]);
        return false;
    }
    (void)::fcntl(a_Pipe[0], F_SETFL, O_NONBLOCK);
    const int i_PidFd = static_cast<int>(::syscall(SYS_pidfd_open, i_Pid, 0));
    const auto t_End = std::chrono::steady_clock::now() + obj_Limit;
    std::string str_Pending;
    bool bl_Open = true;  // the pipe may still bring something
    auto fn_Drain = [&] {
        char a_Buf[4096];
        for (;;) {
            ssize_t i_Got = ::read(a_Pipe[0], a_Buf, sizeof a_Buf);
            if (i_Got > 0) {
                str_Pending.append(a_Buf, static_cast<size_t>(i_Got));
                for (size_t i_Lf; (i_Lf = str_Pending.find('\n')) != std::string::npos;) {
                    fn_Line(std::string_view(str_Pending).substr(0, i_Lf));
                    str_Pending.erase(0, i_Lf + 1);
                }
                continue;
            }
            if (i_Got == 0) {
                bl_Open = false;
            } else if (errno == EINTR) {
                continue;
            }
            return;
        }
    };
    while (!bl_Ended) {
        const long long i_Left =
            std::chrono::ceil<std::chrono::milliseconds>(t_End - std::chrono::steady_clock::now())
                .count();
        if (i_Left <= 0) {
            break;
        }
        pollfd a_Poll[2] = {{bl_Open ? a_Pipe[0] : -1, POLLIN, 0}, {i_PidFd, POLLIN, 0}};
        // Without a process descriptor (an old kernel) its end is looked for every 10 ms.
        const int i_Wait = i_PidFd >= 0 ? static_cast<int>(std::min<long long>(i_Left, 1000))
                                        : static_cast<int>(std::min<long long>(i_Left, 10));
        if (::poll(a_Poll, 2, i_Wait) < 0 && errno != EINTR) {
            break;
        }
        fn_Drain();
        int i_Status = 0;
        bl_Ended = ::waitpid(i_Pid, &i_Status, WNOHANG) == i_Pid;
    }
    // What it wrote before it ended; a child of its own that holds the pipe is not waited for.
    fn_Drain();
    if (!str_Pending.empty()) {
        fn_Line(str_Pending);
    }
    ::close(a_Pipe[0]);
    if (i_PidFd >= 0) {
        ::close(i_PidFd);
    }
    if (!bl_Ended) {
        ReapInBackground(i_Pid);
    }
    return true;
}

void WaitForExit(pid_t i_Pid) {
    WaitStatus(i_Pid);
}

bool WaitForExitWithin(pid_t i_Pid, std::chrono::milliseconds obj_Limit) {
    const auto t_End = std::chrono::steady_clock::now() + obj_Limit;
    auto MsLeft = [&] {
        return std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                          t_End - std::chrono::steady_clock::now())
                                          .count());
    };
    // A descriptor that becomes readable when the process ends: the wait sleeps until then.
    int i_PidFd = static_cast<int>(::syscall(SYS_pidfd_open, i_Pid, 0));
    if (i_PidFd >= 0) {
        for (;;) {
            pollfd obj_Poll{i_PidFd, POLLIN, 0};
            int i_Ready = ::poll(&obj_Poll, 1, static_cast<int>(MsLeft()));
            if (i_Ready < 0 && errno == EINTR) {
                continue;
            }
            ::close(i_PidFd);
            if (i_Ready <= 0) {
                return false;
            }
            WaitStatus(i_Pid);  // it has ended: collected at once
            return true;
        }
    }
    // Without one (an old kernel), asked every 10 ms.
    for (;;) {
        int i_Status = 0;
        pid_t i_Got = ::waitpid(i_Pid, &i_Status, WNOHANG);
        if (i_Got == i_Pid || (i_Got < 0 && errno != EINTR)) {
            return true;
        }
        if (MsLeft() == 0) {
            return false;
        }
        ::usleep(10000);
    }
}

void ReapInBackground(pid_t i_Pid) {
    // Detached: it only waits for the process, however long that runs (a watchdog may run as
    // long as the server), and touches nothing of the console's. Without a thread of its own
    // the process is left to become a zombie until the console ends.
    StartThread("ReapChild", [i_Pid] { WaitForExit(i_Pid); }).detach();
}
