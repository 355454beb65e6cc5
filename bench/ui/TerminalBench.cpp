// The console's first frame beside Midnight Commander and whiptail showing one message box (the
// floor for an ncurses dialog), in real terminals at 80x24:
//   tmux:   from the exec of the program to the first complete frame in a tmux pane, sampled as
//           fast as tmux answers (which bounds the resolution to a few milliseconds);
//   pty:    from the fork to the last byte of the first frame on a bare pseudo-terminal (output
//           quiet for 150 ms afterwards), which leaves tmux out;
//   RSS:    resident set size once the first frame is out (median).
// The console runs in two demo installs in direct mode (tools/demo/make-demo.sh): one with the
// simulated server stopped, one with it running, so the started state's running check makes
// its first connection during start-up. The programs take turns, run by run; one unmeasured
// start of each goes first. Idle costs are measured by ui_idle_bench.
// Run as root (the console insists): build/bench/ui/ui_terminal_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "FirstFrame.h"
#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;
using namespace benchsupport;

namespace {

// Milliseconds from exec to the complete first frame; negative on failure.
double FirstFrameMs(const Program& p) {
    TempDir obj_Dir;
    Tmux obj_Tmux;
    std::string str_Command =
        "sh -c 'date +%s%N > " + (obj_Dir / "t0") + "; exec " + p.str_Exec + "'";
    if (!obj_Tmux.Start(str_Command, 80, 24, p.map_Env, p.str_Cwd)) {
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

// A demo install in direct mode, its simulated server running or not; null on failure.
std::unique_ptr<DemoInstall> DirectDemo(bool bl_Started) {
    auto p_Demo =
        std::make_unique<DemoInstall>(std::vector<std::string>{}, std::chrono::seconds(60));
    if (!p_Demo->Made() || (bl_Started && !p_Demo->Watchdog("-startvm"))) {
        return nullptr;
    }
    return p_Demo;
}

}  // namespace

int main(int argc, char** argv) {
    int i_Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run as root: the console refuses to start otherwise\n");
        return 1;
    }
    std::unique_ptr<DemoInstall> p_Stopped = DirectDemo(false);
    std::unique_ptr<DemoInstall> p_Started = DirectDemo(true);
    if (!p_Stopped || !p_Started) {
        std::fprintf(stderr, "cannot prepare the demo installs\n");
        return 1;
    }
    TempDir obj_Home;
    std::vector<std::string> sli_Frame = {"Version 1.1.0", "Exit", "└──────"};
    std::vector<std::string> sli_Running = sli_Frame;
    sli_Running.push_back("Orvanta is running.");
    std::vector<Program> sli_Programs = {
        {"OrvantaMan stopped", *p_Stopped / "OrvantaMan", p_Stopped->Dir(), {}, sli_Frame},
        {"OrvantaMan started", *p_Started / "OrvantaMan", p_Started->Dir(), {}, sli_Running},
        {"mc",
         "/usr/bin/mc -u",
         obj_Home.Path(),
         {{"HOME", obj_Home.Path()}},
         {"Quit", "Left", "Right"}},
        {"whiptail box",
         "/usr/bin/whiptail --title Orvanta --msgbox \"Settings update successfully.\" 8 40",
         obj_Home.Path(),
         {},
         {"Settings update successfully.", "<Ok>"}},
    };

    // Warm-up: the first start of each program reads its files from disk and, for the
    // console, brings conf/app.conf up to date.
    for (const Program& p : sli_Programs) {
        PtyFrame(p);
    }
    std::vector<std::vector<double>> sli_Frames(sli_Programs.size());
    std::vector<std::vector<double>> sli_PtyFrames(sli_Programs.size());
    std::vector<std::vector<double>> sli_Rss(sli_Programs.size());
    for (int r = 0; r < i_Runs; ++r) {
        for (size_t k = 0; k < sli_Programs.size(); ++k) {
            sli_Frames[k].push_back(FirstFrameMs(sli_Programs[k]));
            PtyRun obj_Pty = PtyFrame(sli_Programs[k]);
            sli_PtyFrames[k].push_back(obj_Pty.f_Ms);
            sli_Rss[k].push_back(static_cast<double>(obj_Pty.i_RssKb));
        }
    }
    // The demo servers stop here, before the figures are printed.
    p_Stopped.reset();
    p_Started.reset();

    std::printf("%d runs; load average at the end: %s", i_Runs, ReadFile("/proc/loadavg").c_str());
    std::printf("%-20s %14s %12s %10s\n", "program", "frame tmux ms", "frame pty ms", "RSS kB");
    for (size_t k = 0; k < sli_Programs.size(); ++k) {
        std::printf("%-20s %14.1f %12.1f %10.0f\n", sli_Programs[k].str_Name.c_str(),
                    Median(sli_Frames[k]), Median(sli_PtyFrames[k]), Median(sli_Rss[k]));
    }
    for (size_t k = 0; k < sli_Programs.size(); ++k) {
        for (const auto* p_Runs : {&sli_Frames[k], &sli_PtyFrames[k]}) {
            std::printf("%-20s %s:", sli_Programs[k].str_Name.c_str(),
                        p_Runs == &sli_Frames[k] ? "tmux" : "pty ");
            for (double f : *p_Runs) {
                std::printf(" %.1f", f);
            }
            std::printf("\n");
        }
    }
    return 0;
}
