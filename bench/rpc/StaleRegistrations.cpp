// The cost of stale registrations over time: N registrations on closed ports beside one live
// server, in discovery mode, with the health monitor's calls every 5 s. Prints this process's
// threads, resident memory and CPU use (the share of one core since the previous line) at the
// start and then at each interval, and the first and last figures at the end.
//
// Run: build/bench/rpc/stale_registrations [COUNT=1000] [MINUTES=10] [INTERVAL_S=60]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "support/Etcd.h"
#include "support/SimulatedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One snapshot of this process. The CPU figure is a running total since the process began, so a
// rate always needs two snapshots: main keeps the previous one for the interval lines and the one
// after the first call for the summary.
struct Sample {
    double d_Seconds = 0;
    long i_Threads = 0;
    long i_RssKib = 0;
    double d_CpuSeconds = 0;
};

Sample Take(Clock::time_point t_Start) {
    Sample obj_Sample;
    obj_Sample.d_Seconds = std::chrono::duration<double>(Clock::now() - t_Start).count();
    testsupport::ProcessUsage obj_Usage = testsupport::ReadProcessUsage();
    obj_Sample.i_Threads = obj_Usage.i_Threads;
    obj_Sample.i_RssKib = obj_Usage.i_RssKib;
    // RUSAGE_SELF covers all threads of this process but no child processes.
    rusage obj_Cpu{};
    ::getrusage(RUSAGE_SELF, &obj_Cpu);
    // User and system time are added, whole seconds first and then microseconds: 2 s + 1 s and
    // 300000 us + 200000 us give 3.5.
    obj_Sample.d_CpuSeconds = obj_Cpu.ru_utime.tv_sec + obj_Cpu.ru_stime.tv_sec +
                              (obj_Cpu.ru_utime.tv_usec + obj_Cpu.ru_stime.tv_usec) / 1e6;
    return obj_Sample;
}

void Print(const Sample& obj_Now, const Sample& obj_Before) {
    double d_Span = obj_Now.d_Seconds - obj_Before.d_Seconds;
    // 3 CPU seconds over a span of 60 s give 5.0; several busy threads can exceed 100. An empty
    // span gives 0 instead of a division by zero.
    double d_Cpu =
        d_Span > 0 ? 100.0 * (obj_Now.d_CpuSeconds - obj_Before.d_CpuSeconds) / d_Span : 0;
    std::printf("%7.0f s  threads %3ld  rss %7.1f MB  cpu %5.1f %%\n", obj_Now.d_Seconds,
                obj_Now.i_Threads, obj_Now.i_RssKib / 1024.0, d_Cpu);
    // Shows each line at once even when the output goes to a file or pipe, which matters in a run
    // of minutes.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    int i_Count = argc > 1 ? std::atoi(argv[1]) : 1000;
    double d_Minutes = argc > 2 ? std::atof(argv[2]) : 10;
    int i_Interval = argc > 3 ? std::atoi(argv[3]) : 60;

    testsupport::EtcdServer obj_Etcd;
    std::set<int> set_Ports;
    // The set drops a port handed out twice, so the loop runs until i_Count distinct ones are
    // held.
    while (static_cast<int>(set_Ports.size()) < i_Count) {
        set_Ports.insert(testsupport::FreeTcpPort());
    }
    int i = 0;
    for (int i_Port : set_Ports) {
        obj_Etcd.Put("/Orvanta/Services/Main/1.0/stale" + std::to_string(i++),
                     testsupport::RegistrationValue("127.0.0.1:" + std::to_string(i_Port)));
    }
    // The text "live" is what the loop below expects back from GetOrvantaLastError.
    testsupport::SimulatedServer obj_Server(
        {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--last-error", "live"});
    SetEnv(0, obj_Etcd.ClientPort());

    Clock::time_point t_Start = Clock::now();
    Sample obj_First = Take(t_Start);
    bool bl_Up = IsOrvantaStart(0);
    Sample obj_AfterFirst = Take(t_Start);
    std::printf("%d stale registrations and one live server; first call %s after %.0f ms\n",
                i_Count, bl_Up ? "answered" : "FAILED",
                (obj_AfterFirst.d_Seconds - obj_First.d_Seconds) * 1000);
    Print(obj_AfterFirst, obj_First);

    int i_Failed = 0;
    // The first interval line counts from here, which keeps the cost of the first call out of it.
    Sample obj_Last = obj_AfterFirst;
    auto t_End = t_Start + std::chrono::duration<double>(d_Minutes * 60);
    auto t_NextPrint = t_Start + std::chrono::seconds(i_Interval);
    while (Clock::now() < t_End) {
        // The end time is tested only before the sleep, so the run can pass it by one cycle.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // One monitor cycle with the window showing the server started.
        if (!IsOrvantaStart(0)) {
            ++i_Failed;
        }
        (void)ResetOrvantaLastError(0);
        // Counted apart from the start check, so one cycle can add two failures.
        if (GetOrvantaLastError(0) != "live") {
            ++i_Failed;
        }
        if (Clock::now() >= t_NextPrint) {
            Sample obj_Now = Take(t_Start);
            Print(obj_Now, obj_Last);
            obj_Last = obj_Now;
            // Steps from the due time, not from now, so a late line does not delay the following
            // ones.
            t_NextPrint += std::chrono::seconds(i_Interval);
        }
    }
    Sample obj_Final = Take(t_Start);
    std::printf(
        "start: threads %ld, rss %.1f MB; end: threads %ld, rss %.1f MB; cpu over the "
        "run %.1f %% of a core; failed calls %d\n",
        obj_AfterFirst.i_Threads, obj_AfterFirst.i_RssKib / 1024.0, obj_Final.i_Threads,
        obj_Final.i_RssKib / 1024.0,
        100.0 * (obj_Final.d_CpuSeconds - obj_AfterFirst.d_CpuSeconds) /
            (obj_Final.d_Seconds - obj_AfterFirst.d_Seconds),
        i_Failed);
    return 0;
}
