#include "support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

bool ReadyForManyConsoles() {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run as root: the console refuses to start otherwise\n");
        return false;
    }
    rlimit obj_Files{};
    ::getrlimit(RLIMIT_NOFILE, &obj_Files);
    obj_Files.rlim_cur = obj_Files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &obj_Files);
    return true;
}

std::string BuildPath(const std::string& str_Relative) {
    return std::string(ORV_BINARY_DIR) + "/" + str_Relative;
}

std::string SourcePath(const std::string& str_Relative) {
    return std::string(ORV_SOURCE_DIR) + "/" + str_Relative;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char a_Template[] = "/tmp/orvtest.XXXXXX";
    if (::mkdtemp(a_Template) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    str_Path = a_Template;
}

TempDir::~TempDir() {
    RemoveAll(str_Path);
}

// The chmod comes last because the umask cuts the mode of a new file and an existing file keeps
// its old one.
void WriteFile(const std::string& str_Path, const std::string& str_Text, mode_t i_Mode) {
    std::ofstream obj_Out(str_Path, std::ios::binary | std::ios::trunc);
    obj_Out << str_Text;
    obj_Out.close();
    ::chmod(str_Path.c_str(), i_Mode);
}

// Reads to the end of the stream instead of asking for a size, which /proc files report as 0.
std::string ReadFile(const std::string& str_Path) {
    std::ifstream obj_In(str_Path, std::ios::binary);
    std::ostringstream obj_Text;
    obj_Text << obj_In.rdbuf();
    return obj_Text.str();
}

void MakeDirs(const std::string& str_Path) {
    std::filesystem::create_directories(str_Path);
}

// Errors go to obj_Ec and are dropped, so a path that is already gone does not make the TempDir
// destructor throw.
void RemoveAll(const std::string& str_Path) {
    std::error_code obj_Ec;
    // Give back write permission first, so that tests that take it away still clean up.
    std::filesystem::permissions(str_Path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, obj_Ec);
    std::filesystem::remove_all(str_Path, obj_Ec);
}

namespace {

// /proc/self, or /proc/PID for another process.
std::string ProcDir(pid_t i_Pid) {
    return i_Pid == 0 ? "/proc/self" : "/proc/" + std::to_string(i_Pid);
}

}  // namespace

ProcessUsage ReadProcessUsage(pid_t i_Pid) {
    ProcessUsage obj_Usage;
    std::istringstream obj_In(ReadFile(ProcDir(i_Pid) + "/status"));
    std::string str_Key;
    // Goes word by word: "VmRSS: 5120 kB" stores 5120, and "kB" is then read as a key that matches
    // nothing.
    while (obj_In >> str_Key) {
        if (str_Key == "Threads:") {
            obj_In >> obj_Usage.i_Threads;
        } else if (str_Key == "VmRSS:") {
            obj_In >> obj_Usage.i_RssKib;
        }
    }
    return obj_Usage;
}

std::vector<ThreadInfo> ReadThreads(pid_t i_Pid) {
    std::vector<ThreadInfo> sli_Threads;
    std::error_code obj_Error;
    // With obj_Error passed, a process that is already gone gives an empty range here instead of
    // an exception.
    for (const auto& obj_Entry :
         std::filesystem::directory_iterator(ProcDir(i_Pid) + "/task", obj_Error)) {
        std::string str_Dir = obj_Entry.path().string();
        ThreadInfo obj_Thread;
        obj_Thread.i_Tid = std::stoi(obj_Entry.path().filename().string());
        obj_Thread.str_Name = ReadFile(str_Dir + "/comm");
        if (obj_Thread.str_Name.empty()) {
            continue;  // ended meanwhile
        }
        obj_Thread.str_Name.pop_back();  // the line feed
        std::istringstream obj_In(ReadFile(str_Dir + "/status"));
        for (std::string str_Key; obj_In >> str_Key;) {
            if (str_Key == "State:") {
                obj_In >> obj_Thread.c_State;
            } else if (str_Key == "voluntary_ctxt_switches:") {
                obj_In >> obj_Thread.i_Switches;
            }
        }
        sli_Threads.push_back(obj_Thread);
    }
    return sli_Threads;
}

bool RpcRuntimeRuns(pid_t i_Pid) {
    for (const ThreadInfo& obj_Thread : ReadThreads(i_Pid)) {
        // Linux keeps at most 15 characters of a thread name, hence cut forms such as
        // "default-executo". Only the start is compared, so a longer name matches too.
        for (const char* p_Prefix :
             {"grpc", "default-executo", "resolver-execut", "event_engine", "timer_manager"}) {
            if (obj_Thread.str_Name.rfind(p_Prefix, 0) == 0) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Whether nothing holds the port on any address, for the protocol given.
bool PortIsFree(int i_Type, int i_Port) {
    int i_Fd = ::socket(AF_INET, i_Type | SOCK_CLOEXEC, 0);
    if (i_Fd < 0) {
        return false;
    }
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_addr.s_addr = htonl(INADDR_ANY);
    obj_Addr.sin_port = htons(static_cast<uint16_t>(i_Port));
    // A bind to the wildcard address fails when another socket holds the port on any one IPv4
    // address, so a single bind tests them all. The answer holds only for this moment, as the
    // socket is closed again.
    bool bl_Free = ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) == 0;
    ::close(i_Fd);
    return bl_Free;
}

// The first port of the range the system takes its own ports from, for outgoing connections
// and for a bind to port 0.
int EphemeralLow() {
    std::ifstream obj_In("/proc/sys/net/ipv4/ip_local_port_range");
    int i_Low = 0;
    int i_High = 0;
    if (obj_In >> i_Low >> i_High) {
        return i_Low;
    }
    return 32768;
}

}  // namespace

int FreeTcpPort() {
    // Ports are drawn below the system's own range: a port the system hands out may be taken
    // at any moment by an outgoing connection of a test running beside this one. Every test
    // process draws in its own order, and a process never gets the same port twice.
    static std::mutex obj_Mutex;
    // Needed besides the bind test: a port given earlier still looks free until its caller binds
    // it.
    static std::set<int> set_Given;
    static std::mt19937 obj_Random(static_cast<unsigned>(::getpid()) * 2654435761u ^
                                   static_cast<unsigned>(::time(nullptr)));
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    const int i_Low = 10000;
    const int i_High = std::min(EphemeralLow(), 65536) - 1;
    // With a system range from 32768, ports are drawn from 10000 to 32767. With one from 1024,
    // i_High is 1023, the difference is negative and the system chooses below.
    if (i_High - i_Low >= 1000) {
        std::uniform_int_distribution<int> obj_Pick(i_Low, i_High);
        for (int i_Try = 0; i_Try < 10000; ++i_Try) {
            int i_Port = obj_Pick(obj_Random);
            if (set_Given.count(i_Port) == 0 && PortIsFree(SOCK_STREAM, i_Port) &&
                PortIsFree(SOCK_DGRAM, i_Port)) {
                set_Given.insert(i_Port);
                return i_Port;
            }
        }
    }
    // No room below the system's range: let the system choose.
    int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick; getsockname then tells which port it was.
    obj_Addr.sin_port = 0;
    ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr);
    socklen_t i_Len = sizeof obj_Addr;
    ::getsockname(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), &i_Len);
    int i_Port = ntohs(obj_Addr.sin_port);
    ::close(i_Fd);
    set_Given.insert(i_Port);
    return i_Port;
}

namespace {

// Entries of map_Extra replace inherited ones of the same name. The split is at the first '=', so
// "A=b=c" becomes the name A with the value "b=c".
std::vector<std::string> BuildEnv(const std::map<std::string, std::string>& map_Extra) {
    std::map<std::string, std::string> map_Env;
    for (char** p = environ; *p != nullptr; ++p) {
        std::string str_Entry = *p;
        size_t i_Eq = str_Entry.find('=');
        if (i_Eq != std::string::npos) {
            map_Env[str_Entry.substr(0, i_Eq)] = str_Entry.substr(i_Eq + 1);
        }
    }
    for (const auto& [k, v] : map_Extra) {
        map_Env[k] = v;
    }
    std::vector<std::string> sli_Env;
    for (const auto& [k, v] : map_Env) {
        sli_Env.push_back(k + "=" + v);
    }
    return sli_Env;
}

// The pointers lead into the caller's strings, which must stay unchanged while the array is in
// use. The closing null marks the end of the list for exec.
std::vector<char*> CStrings(std::vector<std::string>& sli_Strings) {
    std::vector<char*> sli_Ptrs;
    for (auto& s : sli_Strings) {
        sli_Ptrs.push_back(s.data());
    }
    sli_Ptrs.push_back(nullptr);
    return sli_Ptrs;
}

}  // namespace

RunResult RunProcess(const std::vector<std::string>& sli_Argv, const RunOptions& obj_Opt) {
    RunResult obj_Result;
    int a_Out[2], a_Err[2], a_In[2];
    if (::pipe2(a_Out, O_CLOEXEC) != 0 || ::pipe2(a_Err, O_CLOEXEC) != 0 ||
        ::pipe2(a_In, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> sli_Args = sli_Argv;
    std::vector<std::string> sli_Env = BuildEnv(obj_Opt.map_Env);
    // A fork with a child-side set-up is needed for the working directory and the user;
    // the tests run single-threaded at this point or only call async-signal-safe functions.
    auto p_Args = CStrings(sli_Args);
    auto p_Env = CStrings(sli_Env);
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        ::dup2(a_In[0], 0);
        ::dup2(a_Out[1], 1);
        ::dup2(a_Err[1], 2);
        if (!obj_Opt.str_Cwd.empty() && ::chdir(obj_Opt.str_Cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (obj_Opt.i_Uid) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(*obj_Opt.i_Uid) != 0 ||
                ::setuid(*obj_Opt.i_Uid) != 0) {
                ::_exit(126);
            }
        }
        ::execve(p_Args[0], p_Args.data(), p_Env.data());
        ::_exit(127);
    }
    ::close(a_In[0]);
    ::close(a_Out[1]);
    ::close(a_Err[1]);
    size_t i_InDone = 0;
    int i_InFd = a_In[1];
    if (obj_Opt.str_Stdin.empty()) {
        ::close(i_InFd);
        i_InFd = -1;
    } else {
        ::fcntl(i_InFd, F_SETFL, O_NONBLOCK);
    }
    // A program that reads only part of its input and ends is no failure of the test: the rest
    // of the input meets a closed pipe, whose SIGPIPE is held back here and taken away.
    sigset_t obj_Pipe, obj_SavedMask;
    sigemptyset(&obj_Pipe);
    sigaddset(&obj_Pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &obj_Pipe, &obj_SavedMask);
    auto t_End = std::chrono::steady_clock::now() + obj_Opt.obj_Timeout;
    bool bl_OutOpen = true, bl_ErrOpen = true;
    while (bl_OutOpen || bl_ErrOpen) {
        pollfd a_Fds[3];
        int n = 0;
        if (bl_OutOpen)
            a_Fds[n++] = {a_Out[0], POLLIN, 0};
        if (bl_ErrOpen)
            a_Fds[n++] = {a_Err[0], POLLIN, 0};
        if (i_InFd >= 0)
            a_Fds[n++] = {i_InFd, POLLOUT, 0};
        auto t_Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            t_End - std::chrono::steady_clock::now());
        if (t_Left.count() <= 0) {
            obj_Result.bl_TimedOut = true;
            ::kill(i_Pid, SIGKILL);
            break;
        }
        if (::poll(a_Fds, n, static_cast<int>(t_Left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (a_Fds[k].revents == 0)
                continue;
            if (a_Fds[k].fd == i_InFd) {
                ssize_t w = ::write(i_InFd, obj_Opt.str_Stdin.data() + i_InDone,
                                    obj_Opt.str_Stdin.size() - i_InDone);
                if (w > 0)
                    i_InDone += static_cast<size_t>(w);
                if (w < 0 && errno == EPIPE) {
                    struct timespec obj_Now {};
                    ::sigtimedwait(&obj_Pipe, nullptr, &obj_Now);
                }
                if (w < 0 || i_InDone == obj_Opt.str_Stdin.size()) {
                    ::close(i_InFd);
                    i_InFd = -1;
                }
                continue;
            }
            char a_Buf[65536];
            ssize_t r = ::read(a_Fds[k].fd, a_Buf, sizeof a_Buf);
            bool bl_IsOut = a_Fds[k].fd == a_Out[0];
            if (r > 0) {
                (bl_IsOut ? obj_Result.str_Stdout : obj_Result.str_Stderr).append(a_Buf, r);
            } else if (r == 0 || errno != EINTR) {
                (bl_IsOut ? bl_OutOpen : bl_ErrOpen) = false;
            }
        }
    }
    if (i_InFd >= 0)
        ::close(i_InFd);
    ::close(a_Out[0]);
    ::close(a_Err[0]);
    ::pthread_sigmask(SIG_SETMASK, &obj_SavedMask, nullptr);
    int i_Status = 0;
    while (::waitpid(i_Pid, &i_Status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(i_Status)) {
        obj_Result.i_ExitCode = WEXITSTATUS(i_Status);
    } else if (WIFSIGNALED(i_Status)) {
        obj_Result.i_Signal = WTERMSIG(i_Status);
    }
    return obj_Result;
}

pid_t SpawnBackground(const std::vector<std::string>& sli_Argv, const std::string& str_LogFile,
                      const std::map<std::string, std::string>& map_Env) {
    std::vector<std::string> sli_Args = sli_Argv;
    std::vector<std::string> sli_Env = BuildEnv(map_Env);
    auto p_Args = CStrings(sli_Args);
    auto p_Env = CStrings(sli_Env);
    posix_spawn_file_actions_t obj_Actions;
    posix_spawn_file_actions_init(&obj_Actions);
    std::string str_Out = str_LogFile.empty() ? "/dev/null" : str_LogFile;
    posix_spawn_file_actions_addopen(&obj_Actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps earlier output when a log is used again, as when SimulatedServer restarts.
    // The actions run in order, so 1 must be open before it is copied to 2.
    posix_spawn_file_actions_addopen(&obj_Actions, 1, str_Out.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&obj_Actions, 1, 2);
    pid_t i_Pid = -1;
    int i_Err =
        ::posix_spawn(&i_Pid, p_Args[0], &obj_Actions, nullptr, p_Args.data(), p_Env.data());
    posix_spawn_file_actions_destroy(&obj_Actions);
    // posix_spawn returns the error number instead of setting errno.
    if (i_Err != 0) {
        throw std::runtime_error("cannot start " + sli_Argv[0] + ": " + std::strerror(i_Err));
    }
    return i_Pid;
}

void StopProcess(pid_t i_Pid, std::chrono::milliseconds obj_Wait) {
    // kill takes 0 or a negative number as a process group, or as every process it may signal for
    // -1, the value SimulatedServer uses for no process.
    if (i_Pid <= 0) {
        return;
    }
    ::kill(i_Pid, SIGTERM);
    auto t_End = std::chrono::steady_clock::now() + obj_Wait;
    int i_Status = 0;
    // Polls instead of blocking, so that SIGKILL can follow on time: 3000 ms allows about 300
    // checks.
    while (std::chrono::steady_clock::now() < t_End) {
        pid_t r = ::waitpid(i_Pid, &i_Status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for example because it was reaped
        // elsewhere.
        if (r == i_Pid || (r < 0 && errno == ECHILD)) {
            return;
        }
        struct timespec obj_Ts {
            0, 10 * 1000 * 1000
        };
        nanosleep(&obj_Ts, nullptr);
    }
    ::kill(i_Pid, SIGKILL);
    ::waitpid(i_Pid, &i_Status, 0);
}

}  // namespace testsupport
