#pragma once
// The first frame of a program on a bare pseudo-terminal at 80x24: from the fork to the last
// byte of the first complete frame (the output quiet for 150 ms afterwards), and the resident
// set size at that moment. The program is killed afterwards.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"

namespace benchsupport {

struct Program {
    std::string str_Name;
    std::string str_Exec;  // the command line to exec
    std::string str_Cwd;
    std::map<std::string, std::string> map_Env;
    std::vector<std::string> sli_Complete;  // texts that show once the frame is complete
};

inline long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline bool Complete(const std::string& str_Screen, const Program& p) {
    for (const auto& str_Text : p.sli_Complete) {
        if (str_Screen.find(str_Text) == std::string::npos) {
            return false;
        }
    }
    return true;
}

struct PtyRun {
    double f_Ms = -1;  // fork to the last byte of the first frame; negative on failure
    long i_RssKb = -1;
};

inline PtyRun PtyFrame(const Program& p) {
    winsize obj_Size{};
    obj_Size.ws_row = 24;
    obj_Size.ws_col = 80;
    int i_Master = -1;
    long long i_Start = NowNs();
    pid_t i_Pid = ::forkpty(&i_Master, nullptr, nullptr, &obj_Size);
    if (i_Pid == 0) {
        if (!p.str_Cwd.empty() && ::chdir(p.str_Cwd.c_str()) != 0) {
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
    PtyRun obj_Run;
    if (bl_Seen) {
        obj_Run.f_Ms = static_cast<double>(i_Last - i_Start) / 1e6;
        obj_Run.i_RssKb = testsupport::ReadProcessUsage(i_Pid).i_RssKib;
    }
    ::kill(i_Pid, SIGKILL);
    ::waitpid(i_Pid, nullptr, 0);
    ::close(i_Master);
    return obj_Run;
}

inline double Median(std::vector<double> sli_Values) {
    if (sli_Values.empty()) {
        return -1;
    }
    std::sort(sli_Values.begin(), sli_Values.end());
    return sli_Values[sli_Values.size() / 2];
}

}  // namespace benchsupport
