// OrvantaMan -set of one port beside OrvantaMan -check, as a script runs them, on the same demo
// install (the server stopped, the internal database): the whole process each time, from
// exec to exit. Each -set moves HttpPort between two free ports, so the file is really
// rewritten, kept as .prev and audited. Median of RUNS (default 30) runs each, alternating.
// Run as root (both modes refuse to run otherwise):
//
//   build/bench/setup/setup_set_bench [RUNS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/DemoInstall.h"
#include "support/Process.h"

namespace {

double Median(std::vector<double> sli_Ms) {
    std::sort(sli_Ms.begin(), sli_Ms.end());
    return sli_Ms[sli_Ms.size() / 2];
}

// Runs the program once; its time in milliseconds, or a negative number when it failed.
double TimedRun(const std::vector<std::string>& sli_Argv) {
    auto t_Start = std::chrono::steady_clock::now();
    testsupport::RunResult r = testsupport::RunProcess(sli_Argv);
    double f_Ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_Start)
            .count();
    if (r.i_ExitCode != 0) {
        std::fprintf(stderr, "%s%s", r.str_Stdout.c_str(), r.str_Stderr.c_str());
        return -1;
    }
    return f_Ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run as root: -check and -set refuse to run otherwise\n");
        return 1;
    }
    const int i_Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    testsupport::DemoInstall obj_Demo({}, std::chrono::seconds(60));
    if (!obj_Demo.Made()) {
        return 1;
    }
    const std::string str_Program = obj_Demo / "OrvantaMan";
    const std::string a_Ports[2] = {std::to_string(testsupport::FreeTcpPort()),
                                    std::to_string(testsupport::FreeTcpPort())};
    std::vector<double> sli_Check;
    std::vector<double> sli_Set;
    for (int i = 0; i < i_Runs; ++i) {
        double f_Check = TimedRun({str_Program, "-check"});
        double f_Set = TimedRun({str_Program, "-set", "HttpPort=" + a_Ports[i % 2]});
        if (f_Check < 0 || f_Set < 0) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        sli_Check.push_back(f_Check);
        sli_Set.push_back(f_Set);
    }
    const double f_Check = Median(sli_Check);
    const double f_Set = Median(sli_Set);
    std::printf("on a demo install, median of %d runs, whole process:\n", i_Runs);
    std::printf("  -check (13 bind tests, TLS pair):                      %.2f ms\n", f_Check);
    std::printf("  -set HttpPort (1 bind test, TLS pair, write, audit):   %.2f ms\n", f_Set);
    std::printf("  -set / -check: %.2f (the goal: at most 2)\n", f_Set / f_Check);
    return 0;
}
