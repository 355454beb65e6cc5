// The console beside Midnight Commander in real terminals (tmux panes, 80x24):
//   first frame: from the exec of the program to the first complete frame in the pane,
//                median of several starts (the pane is sampled as fast as tmux answers,
//                which bounds the resolution to a few milliseconds); beside it the same on a
//                bare pseudo-terminal: from the fork to the last byte of the first frame
//                (output quiet for 150 ms afterwards), which leaves tmux out;
//   idle CPU:    CPU time of all the process's threads over 30 s of idling, both programs
//                side by side, with the console's redraw task running;
//   memory:      resident set size after start-up.
// Run as root (the console insists): build/bench/ui/ui_terminal_bench [runs]

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;
using Clock = std::chrono::system_clock;

namespace {

struct Program {
    std::string str_Name;
    std::string str_Exec;  // the command line to exec
    std::map<std::string, std::string> map_Env;
    std::vector<std::string> sli_Complete;  // texts that show once the frame is complete
};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// CPU time in ns of every thread of the process.
long long CpuNs(int i_Pid) {
    long long i_Total = 0;
    std::string str_Dir = "/proc/" + std::to_string(i_Pid) + "/task";
    DIR* p_Dir = ::opendir(str_Dir.c_str());
    if (p_Dir == nullptr) {
        return -1;
    }
    while (dirent* p_Entry = ::readdir(p_Dir)) {
        if (p_Entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream obj_In(str_Dir + "/" + p_Entry->d_name + "/schedstat");
        long long i_Ns = 0;
        if (obj_In >> i_Ns) {
            i_Total += i_Ns;
        }
    }
    ::closedir(p_Dir);
    return i_Total;
}

long StatusKb(int i_Pid, const std::string& str_Key) {
    std::ifstream obj_In("/proc/" + std::to_string(i_Pid) + "/status");
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        if (str_Line.rfind(str_Key + ":", 0) == 0) {
            return std::stol(str_Line.substr(str_Key.size() + 1));
        }
    }
    return -1;
}

std::string Wrapper(const Program& p, const TempDir& obj_Dir) {
    return "sh -c 'echo $$ > " + (obj_Dir / "pid") + "; date +%s%N > " + (obj_Dir / "t0") +
           "; exec " + p.str_Exec + "'";
}

bool Complete(const std::string& str_Screen, const Program& p) {
    for (const auto& str_Text : p.sli_Complete) {
        if (str_Screen.find(str_Text) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// Milliseconds from exec to the complete first frame; negative on failure.
double FirstFrameMs(const Program& p) {
    TempDir obj_Dir;
    Tmux obj_Tmux;
    if (!obj_Tmux.Start(Wrapper(p, obj_Dir), 80, 24, p.map_Env)) {
        return -1;
    }
    auto t_Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < t_Limit) {
        std::string str_Screen = obj_Tmux.Screen();
        long long i_Seen = NowNs();
        if (Complete(str_Screen, p)) {
            std::string str_T0 = ReadFile(obj_Dir / "t0");
            if (str_T0.empty()) {
                return -1;
            }
            return static_cast<double>(i_Seen - std::stoll(str_T0)) / 1e6;
        }
    }
    return -1;
}

// Milliseconds from the fork to the last byte of the first frame on a bare pseudo-terminal.
double PtyFrameMs(const Program& p, const std::string& str_Cwd) {
    winsize obj_Size{};
    obj_Size.ws_row = 24;
    obj_Size.ws_col = 80;
    int i_Master = -1;
    long long i_Start = NowNs();
    pid_t i_Pid = ::forkpty(&i_Master, nullptr, nullptr, &obj_Size);
    if (i_Pid == 0) {
        if (::chdir(str_Cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("TERM", "screen", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        for (const auto& [k, v] : p.map_Env) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        ::execl("/bin/sh", "sh", "-c", ("exec " + p.str_Exec).c_str(), (char*)nullptr);
        ::_exit(127);
    }
    std::string str_Out;
    long long i_Last = 0;
    bool bl_Seen = false;
    auto t_Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < t_Limit) {
        pollfd obj_Fd{i_Master, POLLIN, 0};
        int i_Ready = ::poll(&obj_Fd, 1, bl_Seen ? 150 : 1000);
        if (i_Ready == 0 && bl_Seen) {
            break;  // quiet: the frame is complete
        }
        char a_Buf[65536];
        ssize_t n = ::read(i_Master, a_Buf, sizeof a_Buf);
        if (n <= 0) {
            break;
        }
        i_Last = NowNs();
        str_Out.append(a_Buf, static_cast<size_t>(n));
        bl_Seen = bl_Seen || Complete(str_Out, p);
    }
    ::kill(i_Pid, SIGKILL);
    ::waitpid(i_Pid, nullptr, 0);
    ::close(i_Master);
    return bl_Seen ? static_cast<double>(i_Last - i_Start) / 1e6 : -1;
}

double Median(std::vector<double> sli_Values) {
    std::sort(sli_Values.begin(), sli_Values.end());
    return sli_Values[sli_Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int i_Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    TempDir obj_Install;
    MakeDirs(obj_Install / "conf");
    WriteFile(obj_Install / "conf/app.conf", "LrpcPort=" + std::to_string(FreeTcpPort()) + "\n");
    std::string str_Link = obj_Install / "OrvantaMan";
    if (::symlink(BuildPath("OrvantaMan").c_str(), str_Link.c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }
    TempDir obj_Home;
    std::vector<Program> sli_Programs = {
        {"OrvantaMan", str_Link, {}, {"Version 1.1.0", "Exit", "└──────"}},
        {"mc", "/usr/bin/mc -u", {{"HOME", obj_Home.Path()}}, {"Quit", "Left", "Right"}},
    };

    std::printf("%-12s %14s %12s %12s %10s %12s\n", "program", "frame tmux ms", "frame pty ms",
                "idle CPU %", "RSS kB", "peak RSS kB");
    std::vector<std::vector<double>> sli_Frames(sli_Programs.size());
    std::vector<std::vector<double>> sli_PtyFrames(sli_Programs.size());
    for (int r = 0; r < i_Runs; ++r) {
        for (size_t k = 0; k < sli_Programs.size(); ++k) {
            sli_Frames[k].push_back(FirstFrameMs(sli_Programs[k]));
            sli_PtyFrames[k].push_back(PtyFrameMs(sli_Programs[k], obj_Install.Path()));
        }
    }

    // Both programs idle side by side for 30 s.
    std::vector<std::unique_ptr<TempDir>> sli_Dirs;
    std::vector<std::unique_ptr<Tmux>> sli_Panes;
    std::vector<int> sli_Pids;
    for (const Program& p : sli_Programs) {
        sli_Dirs.push_back(std::make_unique<TempDir>());
        sli_Panes.push_back(std::make_unique<Tmux>());
        sli_Panes.back()->Start(Wrapper(p, *sli_Dirs.back()), 80, 24, p.map_Env);
        sli_Panes.back()->WaitForText(p.sli_Complete.front());
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<long long> sli_Cpu0;
    for (auto& p_Dir : sli_Dirs) {
        sli_Pids.push_back(std::stoi(ReadFile(*p_Dir / "pid")));
        sli_Cpu0.push_back(CpuNs(sli_Pids.back()));
    }
    auto t_Start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    double f_Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t_Start).count();

    for (size_t k = 0; k < sli_Programs.size(); ++k) {
        long long i_Cpu = CpuNs(sli_Pids[k]) - sli_Cpu0[k];
        double f_CpuPct = 100.0 * static_cast<double>(i_Cpu) / (f_Seconds * 1e9);
        std::printf("%-12s %14.1f %12.1f %12.4f %10ld %12ld\n", sli_Programs[k].str_Name.c_str(),
                    Median(sli_Frames[k]), Median(sli_PtyFrames[k]), f_CpuPct,
                    StatusKb(sli_Pids[k], "VmRSS"), StatusKb(sli_Pids[k], "VmHWM"));
        for (const auto* p_Runs : {&sli_Frames[k], &sli_PtyFrames[k]}) {
            std::printf("%-12s %s:", "", p_Runs == &sli_Frames[k] ? "tmux" : "pty ");
            for (double f : *p_Runs) {
                std::printf(" %.1f", f);
            }
            std::printf("\n");
        }
    }
    return 0;
}
