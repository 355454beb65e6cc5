// What an idle console costs the machine, beside Midnight Commander idling in the same run:
// wake-ups a second and CPU over a quiet window, in four demo installs at once:
//   stopped direct     the server stopped, direct connection (the monitor's reset and fetch
//                      meet a closed port every 5 s);
//   stopped discovery  the server and its etcd stopped, discovery mode;
//   started direct     the simulated server running, direct connection (three calls a cycle,
//                      each on a connection of its own);
//   started discovery  the server and its etcd running, discovery mode (the cached connection).
// The window opens 40 s after start-up, when the health monitor has begun its 5 s cycles.
// Columns: voluntary switches a second summed over /proc/PID/task/*/status (sampled every
// 100 ms, so a thread that lives less than that is missed), all switches a second from the
// kernel's counters (threads that ended included), CPU in per cent of one core, the threads
// seen in the window.
// Run as root (the console insists): build/bench/ui/ui_idle_bench [seconds] [runs]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ProcessWatch.h"
#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;
using namespace benchsupport;

namespace {

struct Subject {
    std::string str_Name;
    std::unique_ptr<DemoInstall> p_Install;  // null for mc
    std::string str_Exec;
    std::map<std::string, std::string> map_Env;
    std::string str_Ready;  // shows once the first frame is complete
    std::string str_State;  // must show too: the started state's running line
    TempDir obj_Run;        // the pid file
    Tmux obj_Tmux;
    int i_Pid = -1;
};

// A demo install (tools/demo/make-demo.sh) with the server running or not; null on failure.
// make-demo.sh starts the etcd of a discovery install; the watchdog stops it with the server,
// or starts the server beside it.
std::unique_ptr<DemoInstall> MakeDemo(bool bl_Etcd, bool bl_Started) {
    auto p_Demo = std::make_unique<DemoInstall>(
        bl_Etcd ? std::vector<std::string>{"--etcd"} : std::vector<std::string>{},
        std::chrono::seconds(60));
    if (!p_Demo->Made() || !p_Demo->Watchdog(bl_Started ? "-startvm" : "-stop")) {
        return nullptr;
    }
    return p_Demo;
}

}  // namespace

int main(int argc, char** argv) {
    int i_Seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    int i_Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run as root: the console refuses to start otherwise\n");
        return 1;
    }
    for (int r = 0; r < i_Runs; ++r) {
        std::vector<std::unique_ptr<Subject>> sli_Subjects;
        auto Add = [&](std::string str_Name, std::unique_ptr<DemoInstall> p_Install,
                       std::string str_Exec, std::string str_Ready, std::string str_State) {
            auto p = std::make_unique<Subject>();
            p->str_Name = std::move(str_Name);
            p->p_Install = std::move(p_Install);
            p->str_Exec = std::move(str_Exec);
            p->str_Ready = std::move(str_Ready);
            p->str_State = std::move(str_State);
            sli_Subjects.push_back(std::move(p));
            return sli_Subjects.back().get();
        };
        TempDir obj_Home;
        Add("mc", nullptr, "/usr/bin/mc -u", "Quit", "Left")->map_Env = {{"HOME", obj_Home.Path()}};
        struct {
            const char* p_Name;
            bool bl_Etcd, bl_Started;
        } a_States[] = {{"stopped direct", false, false},
                        {"stopped discovery", true, false},
                        {"started direct", false, true},
                        {"started discovery", true, true}};
        for (const auto& s : a_States) {
            auto p_Install = MakeDemo(s.bl_Etcd, s.bl_Started);
            if (!p_Install) {
                std::fprintf(stderr, "cannot prepare the demo install for %s\n", s.p_Name);
                return 1;
            }
            std::string str_Exec = *p_Install / "OrvantaMan";
            Add(std::string("OrvantaMan ") + s.p_Name, std::move(p_Install), str_Exec,
                "Version 1.1.0", s.bl_Started ? "Orvanta is running." : "Exit");
        }

        auto t_Launched = std::chrono::steady_clock::now();
        for (auto& p : sli_Subjects) {
            std::string str_Command =
                "sh -c 'echo $$ > " + (p->obj_Run / "pid") + "; exec " + p->str_Exec + "'";
            p->obj_Tmux.Start(str_Command, 80, 24, p->map_Env,
                              p->p_Install ? p->p_Install->Dir() : "");
        }
        bool bl_Ready = true;
        for (auto& p : sli_Subjects) {
            if (!p->obj_Tmux.WaitForText(p->str_Ready) || !p->obj_Tmux.WaitForText(p->str_State)) {
                std::fprintf(stderr, "%s did not come up as expected:\n%s\n", p->str_Name.c_str(),
                             p->obj_Tmux.Screen().c_str());
                bl_Ready = false;
            }
            p->i_Pid = std::atoi(ReadFile(p->obj_Run / "pid").c_str());
        }
        if (bl_Ready) {
            // The monitor's first cycle comes 35 s after start-up.
            std::this_thread::sleep_until(t_Launched + std::chrono::seconds(40));
            std::vector<std::unique_ptr<ThreadTally>> sli_Threads;
            std::vector<std::unique_ptr<PerfTally>> sli_Perf;
            for (auto& p : sli_Subjects) {
                sli_Threads.push_back(std::make_unique<ThreadTally>(p->i_Pid));
                sli_Perf.push_back(std::make_unique<PerfTally>(p->i_Pid));
            }
            auto t_Start = std::chrono::steady_clock::now();
            auto t_End = t_Start + std::chrono::seconds(i_Seconds);
            while (std::chrono::steady_clock::now() < t_End) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (auto& p_Tally : sli_Threads) {
                    p_Tally->Sample();
                }
            }
            double f_Window =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t_Start).count();
            std::printf("run %d of %d, %.0f s idle; load average at its end: %s", r + 1, i_Runs,
                        f_Window, ReadFile("/proc/loadavg").c_str());
            std::printf("%-30s %12s %12s %10s %8s\n", "program", "wakes/s", "perf cs/s", "CPU %",
                        "threads");
            for (size_t k = 0; k < sli_Subjects.size(); ++k) {
                Tally obj_Proc = sli_Threads[k]->Total();
                Tally obj_Perf = sli_Perf[k]->Total();
                std::printf("%-30s %12.2f ", sli_Subjects[k]->str_Name.c_str(),
                            obj_Proc.f_Wakeups / f_Window);
                if (sli_Perf[k]->Works()) {
                    std::printf("%12.2f %10.4f", obj_Perf.f_Wakeups / f_Window,
                                obj_Perf.f_CpuMs / (10.0 * f_Window));
                } else {
                    std::printf("%12s %10.4f", "n/a", obj_Proc.f_CpuMs / (10.0 * f_Window));
                }
                std::printf(" %8zu\n", sli_Threads[k]->ThreadsSeen());
                std::string str_Screen = sli_Subjects[k]->obj_Tmux.Screen();
                if (str_Screen.find("[ERROR]") != std::string::npos) {
                    std::printf("  (an error was logged during the run:)\n%s\n",
                                str_Screen.c_str());
                }
            }
            std::fflush(stdout);
        }
        // The demo installs stop with their subjects.
        if (!bl_Ready) {
            return 1;
        }
    }
    return 0;
}
