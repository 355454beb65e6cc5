#pragma once
// What another process costs while it idles: wake-ups (voluntary context switches) and CPU
// time of all its threads, counted two ways.
//
// ThreadTally reads /proc/PID/task/*/status (through ReadThreads) and schedstat. A thread's
// counts vanish with the thread, so the tally is sampled often and keeps the last figures of
// every thread it saw; a thread that starts and ends between two samples is missed.
// PerfTally attaches the kernel's software counters (context switches of both kinds, task
// clock) to every thread with inheritance, so threads started later, and ended since, count
// as well. It needs root (or a permissive perf_event_paranoid).

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"

namespace benchsupport {

struct Tally {
    double f_Wakeups = 0;  // voluntary switches (ThreadTally) or all switches (PerfTally)
    double f_CpuMs = 0;
};

class ThreadTally {
  public:
    explicit ThreadTally(int i_Pid) : i_Pid(i_Pid) {
        Sample();
        map_First = map_Last;
    }
    // Reads every thread's figures now; call it often (every 100 ms or so).
    void Sample() {
        std::string str_Task = "/proc/" + std::to_string(i_Pid) + "/task/";
        for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads(i_Pid)) {
            long long i_CpuNs = -1;
            std::ifstream obj_In(str_Task + std::to_string(obj_Thread.i_Tid) + "/schedstat");
            if (obj_Thread.i_Switches < 0 || !(obj_In >> i_CpuNs)) {
                continue;  // ended meanwhile
            }
            map_Last[obj_Thread.i_Tid] = {static_cast<double>(obj_Thread.i_Switches),
                                          i_CpuNs / 1e6};
        }
    }
    // Since construction; a thread first seen later counts from zero.
    Tally Total() const {
        Tally obj_Sum;
        for (const auto& [i_Tid, obj_Last] : map_Last) {
            auto it = map_First.find(i_Tid);
            Tally obj_First = it == map_First.end() ? Tally{} : it->second;
            obj_Sum.f_Wakeups += obj_Last.f_Wakeups - obj_First.f_Wakeups;
            obj_Sum.f_CpuMs += obj_Last.f_CpuMs - obj_First.f_CpuMs;
        }
        return obj_Sum;
    }
    // Threads seen since construction.
    std::size_t ThreadsSeen() const { return map_Last.size(); }

  private:
    int i_Pid;
    std::map<int, Tally> map_First, map_Last;
};

class PerfTally {
  public:
    explicit PerfTally(int i_Pid) {
        for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads(i_Pid)) {
            Open(obj_Thread.i_Tid, PERF_COUNT_SW_CONTEXT_SWITCHES, sli_Switches);
            Open(obj_Thread.i_Tid, PERF_COUNT_SW_TASK_CLOCK, sli_Clock);
        }
    }
    ~PerfTally() {
        for (const auto* p_Fds : {&sli_Switches, &sli_Clock}) {
            for (int i_Fd : *p_Fds) {
                ::close(i_Fd);
            }
        }
    }
    PerfTally(const PerfTally&) = delete;
    PerfTally& operator=(const PerfTally&) = delete;

    bool Works() const { return !sli_Switches.empty() && !sli_Clock.empty(); }
    Tally Total() const { return {static_cast<double>(Sum(sli_Switches)), Sum(sli_Clock) / 1e6}; }

  private:
    static void Open(int i_Tid, unsigned long long i_Config, std::vector<int>& sli_Fds) {
        perf_event_attr obj_Attr{};
        obj_Attr.size = sizeof obj_Attr;
        obj_Attr.type = PERF_TYPE_SOFTWARE;
        obj_Attr.config = i_Config;
        obj_Attr.inherit = 1;
        long i_Fd = ::syscall(SYS_perf_event_open, &obj_Attr, i_Tid, -1, -1, 0);
        if (i_Fd >= 0) {
            sli_Fds.push_back(static_cast<int>(i_Fd));
        }
    }
    static long long Sum(const std::vector<int>& sli_Fds) {
        long long i_Total = 0;
        for (int i_Fd : sli_Fds) {
            long long i_Value = 0;
            if (::read(i_Fd, &i_Value, sizeof i_Value) == sizeof i_Value) {
                i_Total += i_Value;
            }
        }
        return i_Total;
    }

    std::vector<int> sli_Switches, sli_Clock;
};

}  // namespace benchsupport
