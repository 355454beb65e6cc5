// The cost of stale registrations over time, in discovery mode beside one live server, with
// the health monitor's calls every 5 s. Prints this process's threads, resident memory, the
// memory malloc has handed out, CPU use (the share of one core since the previous line) and
// context switches a second (voluntary: wake-ups; involuntary: preemptions) at the start and
// then at each interval.
//
// Standing registrations: N registrations on closed ports, then the first and last figures.
//   build/bench/rpc/stale_registrations [COUNT=1000] [MINUTES=10] [INTERVAL_S=60]
// Churn: registrations put and deleted under the prefix, each put under a new key and each
// delete taking the oldest key, so that LIVE keys stand at any time; they are deleted at the end
// of the churn, so every put has its delete. "new" names a new closed port at every put,
// "reused" goes round a pool of 100 closed ports. The start line's rates are those of a 10 s
// warm-up after the first call. After MINUTES of churn, TAIL_MINUTES of quiet; figures at the
// end of the churn and of the tail, and the threads by name. The churn runs
// on a thread of its own whose switches and CPU time are left out of the figures.
//   build/bench/rpc/stale_registrations churn [PER_S=2] [new|reused] [MINUTES=20]
//                                       [TAIL_MINUTES=5] [INTERVAL_S=30] [LIVE=20]
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "support/Etcd.h"
#include "support/SimulatedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double d_Seconds = 0;
    long i_Threads = 0;
    long i_RssKib = 0;
    long i_AnonKib = 0;   // of which not backed by a file (the rest is mostly code)
    double d_HeapMb = 0;  // what malloc has handed out and not had back
    double d_CpuSeconds = 0;
    long i_Voluntary = 0;
    long i_Involuntary = 0;
};

double CpuSeconds(const rusage& obj_Use) {
    return obj_Use.ru_utime.tv_sec + obj_Use.ru_stime.tv_sec +
           (obj_Use.ru_utime.tv_usec + obj_Use.ru_stime.tv_usec) / 1e6;
}

// What the churn thread has cost so far, taken by that thread after each of its requests.
std::atomic<double> d_DriverCpu{0};
std::atomic<long> i_DriverVoluntary{0};
std::atomic<long> i_DriverInvoluntary{0};

// This process's figures less the churn thread's.
Sample Take(Clock::time_point t_Start) {
    Sample obj_Sample;
    obj_Sample.d_Seconds = std::chrono::duration<double>(Clock::now() - t_Start).count();
    testsupport::ProcessUsage obj_Usage = testsupport::ReadProcessUsage();
    obj_Sample.i_Threads = obj_Usage.i_Threads;
    obj_Sample.i_RssKib = obj_Usage.i_RssKib;
    obj_Sample.d_HeapMb = static_cast<double>(::mallinfo2().uordblks) / (1024 * 1024);
    std::ifstream obj_Status("/proc/self/status");
    std::string str_Line;
    while (std::getline(obj_Status, str_Line)) {
        if (str_Line.rfind("RssAnon:", 0) == 0) {
            obj_Sample.i_AnonKib = std::atol(str_Line.c_str() + 8);
        }
    }
    rusage obj_Use{};
    ::getrusage(RUSAGE_SELF, &obj_Use);
    obj_Sample.d_CpuSeconds = CpuSeconds(obj_Use) - d_DriverCpu.load();
    obj_Sample.i_Voluntary = obj_Use.ru_nvcsw - i_DriverVoluntary.load();
    obj_Sample.i_Involuntary = obj_Use.ru_nivcsw - i_DriverInvoluntary.load();
    return obj_Sample;
}

void Print(const Sample& obj_Now, const Sample& obj_Before, const char* p_Label = "") {
    double d_Span = obj_Now.d_Seconds - obj_Before.d_Seconds;
    auto Rate = [&](double d_Count) { return d_Span > 0 ? d_Count / d_Span : 0; };
    std::printf(
        "%7.0f s  threads %3ld  rss %5.1f MB (anon %4.2f)  heap %4.2f MB  cpu %5.2f %%  switches/s "
        "%6.1f + %5.1f%s\n",
        obj_Now.d_Seconds, obj_Now.i_Threads, obj_Now.i_RssKib / 1024.0, obj_Now.i_AnonKib / 1024.0,
        obj_Now.d_HeapMb, 100.0 * Rate(obj_Now.d_CpuSeconds - obj_Before.d_CpuSeconds),
        Rate(static_cast<double>(obj_Now.i_Voluntary - obj_Before.i_Voluntary)),
        Rate(static_cast<double>(obj_Now.i_Involuntary - obj_Before.i_Involuntary)), p_Label);
    std::fflush(stdout);
}

// This process's threads by name, "name xCOUNT" each.
std::string ThreadNames() {
    std::map<std::string, int> map_Count;
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads(::getpid())) {
        ++map_Count[obj_Thread.str_Name];
    }
    std::string str_Names;
    for (const auto& [str_Name, i_Count] : map_Count) {
        str_Names += (str_Names.empty() ? "" : ", ") + str_Name + " x" + std::to_string(i_Count);
    }
    return str_Names;
}

// One monitor cycle with the window showing the server started; the failed calls.
int MonitorCycle() {
    int i_Failed = 0;
    if (!IsOrvantaStart(0)) {
        ++i_Failed;
    }
    (void)ResetOrvantaLastError(0);
    if (GetOrvantaLastError(0) != "live") {
        ++i_Failed;
    }
    return i_Failed;
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::string ClosedAddress() {
    return "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
}

int RunChurn(int argc, char** argv) {
    double d_PerSecond = argc > 2 ? std::atof(argv[2]) : 2;
    bool bl_Reused = argc > 3 && std::string(argv[3]) == "reused";
    double d_Minutes = argc > 4 ? std::atof(argv[4]) : 20;
    double d_TailMinutes = argc > 5 ? std::atof(argv[5]) : 5;
    int i_Interval = argc > 6 ? std::atoi(argv[6]) : 30;
    std::size_t i_Live = argc > 7 ? static_cast<std::size_t>(std::atoi(argv[7])) : 20;
    if (d_PerSecond <= 0 || i_Interval <= 0) {
        std::fprintf(stderr, "PER_S and INTERVAL_S must be above 0\n");
        return 2;
    }

    testsupport::EtcdServer obj_Etcd;
    testsupport::SimulatedServer obj_Server(
        {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--last-error", "live"});
    SetEnv(0, obj_Etcd.ClientPort());
    std::vector<std::string> sli_Pool;
    for (int i = 0; bl_Reused && i < 100; ++i) {
        sli_Pool.push_back(ClosedAddress());
    }

    Clock::time_point t_Start = Clock::now();
    bool bl_Up = IsOrvantaStart(0);
    // The start line's rates are those of a short warm-up after the first call, before the
    // churn: a line's rates need a span to divide by.
    Sample obj_WarmUp = Take(t_Start);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    int i_Failed = MonitorCycle() + (bl_Up ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Sample obj_First = Take(t_Start);
    std::printf(
        "churn: %.1f puts and deletes a second, %s ports, %zu keys standing, %g min, "
        "then %g min quiet; one live server\n",
        d_PerSecond, bl_Reused ? "100 reused" : "new", i_Live, d_Minutes, d_TailMinutes);
    Print(obj_First, obj_WarmUp, "  start");
    std::printf("threads at the start: %s\n", ThreadNames().c_str());

    auto Span = [](double d_Minutes) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(d_Minutes * 60));
    };
    Clock::time_point t_ChurnEnd = Clock::now() + Span(d_Minutes);
    std::atomic<long> i_Puts{0}, i_Refused{0};
    std::thread obj_Churn([&] {
        std::deque<std::string> sli_Keys;
        auto obj_Step = std::chrono::duration<double>(1.0 / d_PerSecond);
        auto t_Next = Clock::now();
        for (long i = 0; Clock::now() < t_ChurnEnd; ++i) {
            std::string str_Key = "/Orvanta/Services/Main/1.0/churn" + std::to_string(i);
            std::string str_Address = bl_Reused
                                          ? sli_Pool[static_cast<std::size_t>(i) % sli_Pool.size()]
                                          : ClosedAddress();
            if (!obj_Etcd.Put(str_Key, testsupport::RegistrationValue(str_Address))) {
                ++i_Refused;
            }
            sli_Keys.push_back(str_Key);
            if (sli_Keys.size() > i_Live) {
                if (!obj_Etcd.Delete(sli_Keys.front())) {
                    ++i_Refused;
                }
                sli_Keys.pop_front();
            }
            ++i_Puts;
            rusage obj_Use{};
            ::getrusage(RUSAGE_THREAD, &obj_Use);
            d_DriverCpu = CpuSeconds(obj_Use);
            i_DriverVoluntary = obj_Use.ru_nvcsw;
            i_DriverInvoluntary = obj_Use.ru_nivcsw;
            t_Next += std::chrono::duration_cast<Clock::duration>(obj_Step);
            std::this_thread::sleep_until(t_Next);
        }
        // Every put has its delete: the last registrations go with the end of the churn.
        for (const std::string& str_Key : sli_Keys) {
            if (!obj_Etcd.Delete(str_Key)) {
                ++i_Refused;
            }
        }
    });

    Sample obj_Last = obj_First;
    Sample obj_ChurnEnd;
    bool bl_ChurnDone = false;
    Clock::time_point t_End = t_ChurnEnd + Span(d_TailMinutes);
    auto t_NextPrint = Clock::now() + std::chrono::seconds(i_Interval);
    auto t_NextCycle = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < t_End) {
        auto t_Wake = std::min(t_NextCycle, t_NextPrint);
        if (!bl_ChurnDone) {
            t_Wake = std::min(t_Wake, t_ChurnEnd);
        }
        std::this_thread::sleep_until(t_Wake);
        auto t_Now = Clock::now();
        if (!bl_ChurnDone && t_Now >= t_ChurnEnd) {
            obj_Churn.join();
            bl_ChurnDone = true;
            obj_ChurnEnd = Take(t_Start);
            Print(obj_ChurnEnd, obj_Last, "  end of the churn");
            std::printf("threads at the end of the churn: %s\n", ThreadNames().c_str());
            obj_Last = obj_ChurnEnd;
            if (t_NextPrint < t_Now + std::chrono::seconds(1)) {
                t_NextPrint += std::chrono::seconds(i_Interval);  // that line was this one
            }
        }
        if (t_Now >= t_NextCycle) {
            i_Failed += MonitorCycle();
            t_NextCycle += std::chrono::seconds(5);
        }
        // (The line at the end of the tail covers the last interval.)
        if (t_Now >= t_NextPrint) {
            if (t_End - t_Now > std::chrono::seconds(1)) {
                Sample obj_Now = Take(t_Start);
                Print(obj_Now, obj_Last);
                obj_Last = obj_Now;
            }
            t_NextPrint += std::chrono::seconds(i_Interval);
        }
    }
    if (!bl_ChurnDone) {
        obj_Churn.join();
        obj_ChurnEnd = Take(t_Start);
    }
    Sample obj_Final = Take(t_Start);
    Print(obj_Final, obj_Last, "  end of the tail");
    std::printf("threads at the end of the tail: %s\n", ThreadNames().c_str());
    std::printf("%ld puts (%ld requests refused); failed monitor calls %d\n", i_Puts.load(),
                i_Refused.load(), i_Failed);
    std::printf("start:            threads %3ld, rss %6.1f MB\n", obj_First.i_Threads,
                obj_First.i_RssKib / 1024.0);
    std::printf("end of the churn: threads %3ld, rss %6.1f MB (%+.0f kB), over the churn ",
                obj_ChurnEnd.i_Threads, obj_ChurnEnd.i_RssKib / 1024.0,
                static_cast<double>(obj_ChurnEnd.i_RssKib - obj_First.i_RssKib));
    Print(obj_ChurnEnd, obj_First);
    std::printf(
        "end of the tail:  threads %3ld, rss %6.1f MB (%+.0f kB in the tail), over the "
        "tail ",
        obj_Final.i_Threads, obj_Final.i_RssKib / 1024.0,
        static_cast<double>(obj_Final.i_RssKib - obj_ChurnEnd.i_RssKib));
    Print(obj_Final, obj_ChurnEnd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    if (argc > 1 && std::string(argv[1]) == "churn") {
        return RunChurn(argc, argv);
    }
    int i_Count = argc > 1 ? std::atoi(argv[1]) : 1000;
    double d_Minutes = argc > 2 ? std::atof(argv[2]) : 10;
    int i_Interval = argc > 3 ? std::atoi(argv[3]) : 60;

    testsupport::EtcdServer obj_Etcd;
    std::set<int> set_Ports;
    while (static_cast<int>(set_Ports.size()) < i_Count) {
        set_Ports.insert(testsupport::FreeTcpPort());
    }
    int i = 0;
    for (int i_Port : set_Ports) {
        obj_Etcd.Put("/Orvanta/Services/Main/1.0/stale" + std::to_string(i++),
                     testsupport::RegistrationValue("127.0.0.1:" + std::to_string(i_Port)));
    }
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
    Sample obj_Last = obj_AfterFirst;
    auto t_End = t_Start + std::chrono::duration<double>(d_Minutes * 60);
    auto t_NextPrint = t_Start + std::chrono::seconds(i_Interval);
    while (Clock::now() < t_End) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        i_Failed += MonitorCycle();
        if (Clock::now() >= t_NextPrint) {
            Sample obj_Now = Take(t_Start);
            Print(obj_Now, obj_Last);
            obj_Last = obj_Now;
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
