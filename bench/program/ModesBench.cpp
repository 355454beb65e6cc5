// The command-line modes as a script runs them, whole processes on a demo install, beside -v
// (the banner alone): -check, -set of one port, -restore of one port, on conf/app.conf of about
// 100, 100,000 and 1,000,000 lines (the demo's settings, then lines of the server's own). Each
// figure is the median of RUNS runs (fewer for the largest file) with the peak resident memory
// of the process, beside its anchor: -v's time, the 100,000-line file's time, the file's size.
// Run as root (the modes refuse to run otherwise):
//
//   build/bench/program/modes_bench [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/Process.h"

extern char** environ;

namespace {

struct Run {
    double f_Ms = -1;
    long i_PeakKib = 0;
};

// One run from exec to exit, its output on the null device; a negative time when it failed.
Run TimedRun(const std::vector<std::string>& sli_Argv) {
    std::vector<char*> sli_Ptrs;
    for (const std::string& str_Arg : sli_Argv) {
        sli_Ptrs.push_back(const_cast<char*>(str_Arg.c_str()));
    }
    sli_Ptrs.push_back(nullptr);
    posix_spawn_file_actions_t obj_Actions;
    posix_spawn_file_actions_init(&obj_Actions);
    posix_spawn_file_actions_addopen(&obj_Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&obj_Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto t_Start = std::chrono::steady_clock::now();
    pid_t i_Pid = -1;
    const int i_Err =
        ::posix_spawn(&i_Pid, sli_Ptrs[0], &obj_Actions, nullptr, sli_Ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&obj_Actions);
    Run obj_Run;
    if (i_Err != 0) {
        return obj_Run;
    }
    int i_Status = 0;
    rusage obj_Usage{};
    if (::wait4(i_Pid, &i_Status, 0, &obj_Usage) != i_Pid || !WIFEXITED(i_Status) ||
        WEXITSTATUS(i_Status) != 0) {
        return obj_Run;
    }
    obj_Run.f_Ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_Start)
            .count();
    obj_Run.i_PeakKib = obj_Usage.ru_maxrss;
    return obj_Run;
}

// The median time and the largest peak of the runs.
Run Summary(std::vector<Run> sli_Runs) {
    std::sort(sli_Runs.begin(), sli_Runs.end(),
              [](const Run& a, const Run& b) { return a.f_Ms < b.f_Ms; });
    Run obj_Summary = sli_Runs[sli_Runs.size() / 2];
    for (const Run& obj_Run : sli_Runs) {
        obj_Summary.i_PeakKib = std::max(obj_Summary.i_PeakKib, obj_Run.i_PeakKib);
    }
    return obj_Summary;
}

// Writes the demo's conf/app.conf with lines of the server's own after it, i_Lines in all, a
// piece at a time: this process never holds a large file, so the peak that the system reports
// for a program it starts is that program's own, not this process's. Gives the size.
size_t WriteConf(const std::string& str_Path, const std::string& str_Demo, long i_Lines) {
    FILE* p_File = std::fopen(str_Path.c_str(), "w");
    if (p_File == nullptr) {
        return 0;
    }
    size_t i_Size = std::fwrite(str_Demo.data(), 1, str_Demo.size(), p_File);
    char a_Line[96];
    for (long i = static_cast<long>(std::count(str_Demo.begin(), str_Demo.end(), '\n'));
         i < i_Lines; ++i) {
        const int n = std::snprintf(a_Line, sizeof a_Line,
                                    "ServerOption%07ld = value %ld, more text\n", i, i);
        i_Size += std::fwrite(a_Line, 1, static_cast<size_t>(n), p_File);
    }
    std::fclose(p_File);
    return i_Size;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace testsupport;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run as root: the modes refuse to run otherwise\n");
        return 1;
    }
    const int i_Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    DemoInstall obj_Demo({}, std::chrono::seconds(60));
    if (!obj_Demo.Made()) {
        return 1;
    }
    const std::string str_Program = obj_Demo / "OrvantaMan";
    const std::string str_Conf = obj_Demo / "conf/app.conf";
    const std::string str_Demo = ReadFile(str_Conf);
    const std::string a_Ports[2] = {std::to_string(FreeTcpPort()), std::to_string(FreeTcpPort())};

    std::vector<Run> sli_Version;
    for (int i = 0; i < i_Runs; ++i) {
        sli_Version.push_back(TimedRun({str_Program, "-v"}));
    }
    const Run obj_Version = Summary(sli_Version);
    std::printf(
        "whole processes on a demo install, the server stopped; median of runs,\n"
        "peak resident memory of the largest run\n\n");
    std::printf("  %-34s %9.2f ms %9ld KiB\n", "-v (the banner alone)", obj_Version.f_Ms,
                obj_Version.i_PeakKib);

    double f_Check100k = 0;
    for (const long i_Lines : {100L, 100000L, 1000000L}) {
        const int i_These = i_Lines >= 1000000 ? std::max(3, i_Runs / 3) : i_Runs;
        const std::string str_Other = testsupport::WithLines(str_Demo, {{"HttpPort", a_Ports[1]}});
        const std::string str_Good = obj_Demo / "conf/app.conf.good";
        size_t i_Size = 0;
        std::vector<Run> sli_Check;
        std::vector<Run> sli_Set;
        std::vector<Run> sli_Restore;
        for (int i = 0; i < i_These; ++i) {
            ::unlink(str_Good.c_str());
            i_Size = WriteConf(str_Conf, str_Demo, i_Lines);
            sli_Check.push_back(TimedRun({str_Program, "-check"}));
            sli_Set.push_back(TimedRun({str_Program, "-set", "HttpPort=" + a_Ports[0]}));
            // .good holds another port, so that each restore writes one line.
            WriteConf(str_Good, str_Other, i_Lines);
            sli_Restore.push_back(TimedRun({str_Program, "-restore"}));
        }
        const double f_FileKib = static_cast<double>(i_Size) / 1024.0;
        std::printf("\n  conf/app.conf of %ld lines (%.0f KiB), %d runs:\n", i_Lines, f_FileKib,
                    i_These);
        for (const auto& [p_Name, sli_Runs] :
             {std::pair<const char*, std::vector<Run>*>{"-check", &sli_Check},
              {"-set HttpPort", &sli_Set},
              {"-restore (one port)", &sli_Restore}}) {
            if (std::any_of(sli_Runs->begin(), sli_Runs->end(),
                            [](const Run& r) { return r.f_Ms < 0; })) {
                // A .good over 1 MiB is refused: it is no conf/app.conf the console kept.
                std::printf("  %-34s %s\n", p_Name,
                            sli_Runs == &sli_Restore && i_Size > 1024 * 1024
                                ? "refused: .good is larger than 1 MiB"
                                : "failed");
                continue;
            }
            const Run obj_Run = Summary(*sli_Runs);
            std::printf("  %-34s %9.2f ms %9ld KiB   %5.2fx -v, peak %.2fx the file\n", p_Name,
                        obj_Run.f_Ms, obj_Run.i_PeakKib, obj_Run.f_Ms / obj_Version.f_Ms,
                        static_cast<double>(obj_Run.i_PeakKib) / f_FileKib);
            if (i_Lines == 100000L && sli_Runs == &sli_Check) {
                f_Check100k = obj_Run.f_Ms;
            }
            if (i_Lines == 1000000L && sli_Runs == &sli_Check && f_Check100k > 0) {
                std::printf("  %-34s %9.2fx (the goal: at most 10x)\n",
                            "-check, 1M lines / 100k lines", obj_Run.f_Ms / f_Check100k);
            }
        }
    }
    std::printf("\n  the goals: -check within 3x -v; peak memory within 2x the file's size\n");
    return 0;
}
