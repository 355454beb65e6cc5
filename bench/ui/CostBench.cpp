// The console's start-up and idle figures, each beside its anchor, in one run on demo installs
// (tools/demo/make-demo.sh):
//
// 1. First frame on a bare pseudo-terminal (fork to the last byte of the first complete frame,
//    median of the runs, the programs taking turns): whiptail's box as the floor; the server
//    stopped and started, in direct mode and in discovery mode with 1, 100 and 1000
//    registrations. Stopped, every registration names a dead address (a port on 127.0.0.1
//    where nothing listens); started, one of them is the running server's own.
// 2. Idle, from 60 s after start-up on (the health monitor's cycles have begun): wake-ups a
//    second (every context switch, threads that ended included), CPU in per cent of one core
//    and the threads at the end of the window, of Midnight Commander, the console stopped and
//    started in direct mode, started in discovery mode with its own registration alone and
//    beside 999 dead ones, and stopped with 1, 100 and 1000 dead registrations.
// 3. etcd comes back: two started consoles in discovery mode, measured in the idle window
//    beside the others; then their etcd is killed (-9) for 20 s and started again, once on its
//    data and once wiped (the server's registration then put again, as a server does), the
//    error box closed and Start pressed; wake-ups in three windows after that.
//
// Run as root (the console insists):
//   build/bench/ui/ui_cost_bench [--runs N] [--window SECONDS] [--console PATH]
// --console runs another build of the console in the demo installs (the simulated server and
// the demo programs stay this tree's), for a before-and-after comparison in the same setting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FirstFrame.h"
#include "ProcessWatch.h"
#include "support/DemoInstall.h"
#include "support/Etcd.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/Tmux.h"

using namespace testsupport;
using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

const std::string str_Prefix = "/Orvanta/Services/Main/1.0/";

// Ports on 127.0.0.1 held by sockets that never listen: a connection there is refused, and no
// other program can take one while the bench runs. The sockets stay open until it ends.
std::vector<std::string> ReserveDeadAddresses(std::size_t i_Count) {
    static std::vector<std::unique_ptr<LoopbackSocket>> sli_Held;
    std::vector<std::string> sli_Addresses;
    while (sli_Addresses.size() < i_Count) {
        sli_Held.push_back(std::make_unique<LoopbackSocket>(SOCK_STREAM, AF_INET, 0, false));
        if (!sli_Held.back()->Ok()) {
            return {};
        }
        sli_Addresses.push_back("127.0.0.1:" + sli_Held.back()->Port());
    }
    return sli_Addresses;
}

std::string Registration(const std::string& str_Address, const std::string& str_Id,
                         const std::string& str_Metadata = "{}") {
    return R"({"Address":")" + str_Address + R"(","InstanceId":")" + str_Id + R"(","Metadata":)" +
           str_Metadata + R"(,"Name":"Main","Version":"1.0"})";
}

bool EtcdPut(int i_Port, const std::string& str_Key, const std::string& str_Value) {
    std::string str_Reply;
    return HttpRequest(
               i_Port, "POST", "/v3/kv/put",
               "{\"key\":\"" + Base64(str_Key) + "\",\"value\":\"" + Base64(str_Value) + "\"}",
               str_Reply) == 200;
}

// A value of conf/app.conf, "key = value" as make-demo.sh writes it.
std::string ConfValue(const DemoInstall& obj_Demo, const std::string& str_Key) {
    std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    std::size_t i_At = str_Conf.find("\n" + str_Key + " = ");
    if (i_At == std::string::npos) {
        return "";
    }
    i_At += str_Key.size() + 4;
    return str_Conf.substr(i_At, str_Conf.find('\n', i_At) - i_At);
}

struct Setting {
    std::string str_Name;
    bool bl_Discovery = false;
    bool bl_Started = false;
    int i_Registrations = 0;  // discovery only: the server's own, when started, counts
};

std::string Describe(const Setting& s) {
    std::string str_Name = s.bl_Started ? "started " : "stopped ";
    if (!s.bl_Discovery) {
        return str_Name + "direct";
    }
    return str_Name + "discovery " + std::to_string(s.i_Registrations);
}

struct Demo {
    Setting obj_Setting;
    std::unique_ptr<DemoInstall> p_Install;
    int i_EtcdPort = 0;
};

// A demo install in the setting, the console replaced by str_Console when given; null on
// failure.
std::unique_ptr<Demo> MakeDemo(const Setting& s, const std::vector<std::string>& sli_Dead,
                               const std::string& str_Console) {
    auto p_Demo = std::make_unique<Demo>();
    p_Demo->obj_Setting = s;
    p_Demo->p_Install = std::make_unique<DemoInstall>(
        s.bl_Discovery ? std::vector<std::string>{"--etcd"} : std::vector<std::string>{},
        std::chrono::seconds(60));
    DemoInstall& obj_Install = *p_Demo->p_Install;
    if (!obj_Install.Made()) {
        return nullptr;
    }
    if (!str_Console.empty()) {
        std::string str_Link = obj_Install / "OrvantaMan";
        ::unlink(str_Link.c_str());
        if (::symlink(str_Console.c_str(), str_Link.c_str()) != 0) {
            return nullptr;
        }
    }
    if (s.bl_Started && !obj_Install.Watchdog("-startvm")) {
        return nullptr;
    }
    if (s.bl_Discovery) {
        p_Demo->i_EtcdPort = std::atoi(ConfValue(obj_Install, "etcdClientPort").c_str());
        int i_Dead = s.i_Registrations - (s.bl_Started ? 1 : 0);
        for (int i = 0; i < i_Dead; ++i) {
            if (!EtcdPut(p_Demo->i_EtcdPort, str_Prefix + "dead" + std::to_string(i),
                         Registration(sli_Dead[static_cast<std::size_t>(i)],
                                      "dead" + std::to_string(i)))) {
                return nullptr;
            }
        }
    }
    return p_Demo;
}

const std::vector<std::string> sli_Frame = {"Version 1.1.0", "Exit", "└──────"};

Program ConsoleProgram(const Demo& obj_Demo) {
    std::vector<std::string> sli_Complete = sli_Frame;
    if (obj_Demo.obj_Setting.bl_Started) {
        sli_Complete.push_back("Orvanta is running.");
    }
    return {Describe(obj_Demo.obj_Setting),
            *obj_Demo.p_Install / "OrvantaMan",
            obj_Demo.p_Install->Dir(),
            {},
            sli_Complete};
}

// One line of a table: the figure, its anchor's name and figure, their ratio and the goal.
void Row(const std::string& str_Name, double f_Value, const char* p_Format,
         const std::string& str_Anchor = "", double f_Anchor = 0, double f_Goal = 0) {
    std::printf("  %-28s ", str_Name.c_str());
    std::printf(p_Format, f_Value);
    if (!str_Anchor.empty()) {
        std::printf("   vs %-24s ", str_Anchor.c_str());
        std::printf(p_Format, f_Anchor);
        if (f_Anchor > 0) {
            std::printf("  = %5.2fx", f_Value / f_Anchor);
        }
        if (f_Goal > 0) {
            std::printf("  (goal %.1fx: %s)", f_Goal,
                        f_Anchor > 0 && f_Value <= f_Goal * f_Anchor ? "met" : "NOT met");
        }
    }
    std::printf("\n");
}

// The threads of a process by name, "name xCOUNT" each.
std::string ThreadNames(int i_Pid) {
    std::map<std::string, int> map_Count;
    for (const ThreadInfo& obj_Thread : ReadThreads(i_Pid)) {
        ++map_Count[obj_Thread.str_Name];
    }
    std::string str_Names;
    for (const auto& [str_Name, i_Count] : map_Count) {
        str_Names += (str_Names.empty() ? "" : ", ") + str_Name + " x" + std::to_string(i_Count);
    }
    return str_Names;
}

// A program running in a tmux pane of its own.
struct Subject {
    std::string str_Name;
    Demo* p_Demo = nullptr;  // null for mc
    TempDir obj_Run;
    Tmux obj_Tmux;
    int i_Pid = -1;
};

struct Idle {
    double f_Wakeups = 0;  // a second
    double f_Cpu = 0;      // per cent of one core
    long i_Threads = 0;    // at the end
    std::string str_Threads;
};

// Wake-ups and CPU of every subject over the same window.
std::vector<Idle> MeasureIdle(const std::vector<Subject*>& sli_Subjects,
                              std::chrono::seconds obj_Window) {
    std::vector<std::unique_ptr<ThreadTally>> sli_Threads;
    std::vector<std::unique_ptr<PerfTally>> sli_Perf;
    for (Subject* p : sli_Subjects) {
        sli_Threads.push_back(std::make_unique<ThreadTally>(p->i_Pid));
        sli_Perf.push_back(std::make_unique<PerfTally>(p->i_Pid));
    }
    auto t_Start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < t_Start + obj_Window) {
        std::this_thread::sleep_for(100ms);
        for (auto& p_Tally : sli_Threads) {
            p_Tally->Sample();
        }
    }
    double f_Span =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t_Start).count();
    std::vector<Idle> sli_Idle;
    for (std::size_t k = 0; k < sli_Subjects.size(); ++k) {
        Tally obj_Tally = sli_Perf[k]->Works() ? sli_Perf[k]->Total() : sli_Threads[k]->Total();
        Idle obj_Idle;
        obj_Idle.f_Wakeups = obj_Tally.f_Wakeups / f_Span;
        obj_Idle.f_Cpu = obj_Tally.f_CpuMs / (10.0 * f_Span);
        obj_Idle.i_Threads = ReadProcessUsage(sli_Subjects[k]->i_Pid).i_Threads;
        obj_Idle.str_Threads = ThreadNames(sli_Subjects[k]->i_Pid);
        sli_Idle.push_back(obj_Idle);
    }
    return sli_Idle;
}

bool Launch(Subject& obj_Subject, const std::string& str_Exec, const std::string& str_Cwd,
            const std::map<std::string, std::string>& map_Env) {
    std::string str_Command =
        "sh -c 'echo $$ > " + (obj_Subject.obj_Run / "pid") + "; exec " + str_Exec + "'";
    return obj_Subject.obj_Tmux.Start(str_Command, 80, 24, map_Env, str_Cwd);
}

// Kills the demo's etcd for good (as -9 does), keeping or removing its data.
void KillEtcd(const DemoInstall& obj_Demo) {
    int i_Pid = std::atoi(ReadFile(obj_Demo / "etcd.pid").c_str());
    if (i_Pid > 0) {
        ::kill(i_Pid, SIGKILL);
        WaitUntil([&] { return ::kill(i_Pid, 0) != 0; }, 10s);
    }
}

bool StartEtcd(const DemoInstall& obj_Demo) {
    RunOptions obj_Opt;
    obj_Opt.obj_Timeout = 30s;
    return RunProcess({obj_Demo / "sim/etcd.sh"}, obj_Opt).i_ExitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i_Runs = 5;
    int i_Window = 30;
    std::string str_Console;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string str_Arg = argv[i];
        if (str_Arg == "--runs") {
            i_Runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (str_Arg == "--window") {
            i_Window = std::max(5, std::atoi(argv[i + 1]));
        } else if (str_Arg == "--console") {
            str_Console = argv[i + 1];
        }
    }
    if (!testsupport::ReadyForManyConsoles()) {
        return 1;
    }
    std::vector<std::string> sli_Dead = ReserveDeadAddresses(1000);
    if (sli_Dead.size() != 1000) {
        std::fprintf(stderr, "cannot hold 1000 ports on 127.0.0.1\n");
        return 1;
    }

    // The settings of the first frame; the idle part uses them too.
    const std::vector<Setting> sli_Settings = {
        {"", false, false, 0},  {"", false, true, 0},    {"", true, false, 1},
        {"", true, false, 100}, {"", true, false, 1000}, {"", true, true, 1},
        {"", true, true, 100},  {"", true, true, 1000},
    };
    std::map<std::string, std::unique_ptr<Demo>> map_Demos;
    for (const Setting& s : sli_Settings) {
        auto p_Demo = MakeDemo(s, sli_Dead, str_Console);
        if (!p_Demo) {
            std::fprintf(stderr, "cannot prepare the demo install for %s\n", Describe(s).c_str());
            return 1;
        }
        map_Demos[Describe(s)] = std::move(p_Demo);
    }
    std::printf("console: %s\n", str_Console.empty() ? "this tree's" : str_Console.c_str());

    // 1. First frame.
    TempDir obj_Home;
    std::vector<Program> sli_Programs = {
        {"whiptail box",
         "/usr/bin/whiptail --title Orvanta --msgbox \"Settings update successfully.\" 8 40",
         obj_Home.Path(),
         {},
         {"Settings update successfully.", "<Ok>"}}};
    for (const Setting& s : sli_Settings) {
        sli_Programs.push_back(ConsoleProgram(*map_Demos[Describe(s)]));
    }
    for (const Program& p : sli_Programs) {
        PtyFrame(p);  // the first start reads the files from disk and upgrades conf/app.conf
    }
    std::map<std::string, std::vector<double>> map_Frames;
    for (int r = 0; r < i_Runs; ++r) {
        for (const Program& p : sli_Programs) {
            map_Frames[p.str_Name].push_back(PtyFrame(p).f_Ms);
        }
    }
    auto Frame = [&](const std::string& str_Name) { return Median(map_Frames[str_Name]); };
    std::printf(
        "\nFirst frame, fork to its last byte on a pseudo-terminal, median of %d runs "
        "(ms); load average: %s",
        i_Runs, ReadFile("/proc/loadavg").c_str());
    Row("whiptail box", Frame("whiptail box"), "%8.1f");
    Row("stopped direct", Frame("stopped direct"), "%8.1f", "whiptail box", Frame("whiptail box"));
    Row("started direct", Frame("started direct"), "%8.1f", "stopped direct",
        Frame("stopped direct"));
    for (const char* p_State : {"stopped", "started"}) {
        std::string str_State = p_State;
        std::string str_One = str_State + " discovery 1";
        Row(str_One, Frame(str_One), "%8.1f", str_State + " direct", Frame(str_State + " direct"));
        for (const char* p_Count : {"100", "1000"}) {
            std::string str_Name = str_State + " discovery " + p_Count;
            Row(str_Name, Frame(str_Name), "%8.1f", str_One, Frame(str_One),
                std::string(p_Count) == "1000" ? 2.0 : 0.0);
        }
    }
    for (const Program& p : sli_Programs) {
        std::printf("  runs of %-24s:", p.str_Name.c_str());
        for (double f : map_Frames[p.str_Name]) {
            std::printf(" %.1f", f);
        }
        std::printf("\n");
    }
    std::fflush(stdout);

    // 2 and 3. Idle, every subject at once.
    Setting obj_Back{"", true, true, 1};
    std::unique_ptr<Demo> p_SameData = MakeDemo(obj_Back, sli_Dead, str_Console);
    std::unique_ptr<Demo> p_Wiped = MakeDemo(obj_Back, sli_Dead, str_Console);
    if (!p_SameData || !p_Wiped) {
        std::fprintf(stderr, "cannot prepare the demo installs for etcd's return\n");
        return 1;
    }
    std::vector<std::unique_ptr<Subject>> sli_Owned;
    std::vector<Subject*> sli_Subjects;
    auto Add = [&](const std::string& str_Name, Demo* p_Demo) {
        sli_Owned.push_back(std::make_unique<Subject>());
        Subject* p = sli_Owned.back().get();
        p->str_Name = str_Name;
        p->p_Demo = p_Demo;
        sli_Subjects.push_back(p);
        return p;
    };
    Add("mc", nullptr);
    for (const char* p_Name :
         {"stopped direct", "started direct", "started discovery 1", "started discovery 1000",
          "stopped discovery 1", "stopped discovery 100", "stopped discovery 1000"}) {
        Add(p_Name, map_Demos[p_Name].get());
    }
    Subject* p_BackSame = Add("etcd back, same data", p_SameData.get());
    Subject* p_BackWiped = Add("etcd back, wiped", p_Wiped.get());
    auto t_Launched = std::chrono::steady_clock::now();
    for (Subject* p : sli_Subjects) {
        bool bl_Up =
            p->p_Demo == nullptr
                ? Launch(*p, "/usr/bin/mc -u", obj_Home.Path(), {{"HOME", obj_Home.Path()}})
                : Launch(*p, *p->p_Demo->p_Install / "OrvantaMan", p->p_Demo->p_Install->Dir(), {});
        if (!bl_Up) {
            std::fprintf(stderr, "cannot start %s\n", p->str_Name.c_str());
            return 1;
        }
    }
    for (Subject* p : sli_Subjects) {
        bool bl_Started = p->p_Demo != nullptr && p->p_Demo->obj_Setting.bl_Started;
        const char* p_Ready = p->p_Demo == nullptr ? "Quit" : "Version 1.1.0";
        if (!p->obj_Tmux.WaitForText(p_Ready) ||
            (bl_Started && !p->obj_Tmux.WaitForText("Orvanta is running."))) {
            std::fprintf(stderr, "%s did not come up as expected:\n%s\n", p->str_Name.c_str(),
                         p->obj_Tmux.Screen().c_str());
            return 1;
        }
        p->i_Pid = std::atoi(ReadFile(p->obj_Run / "pid").c_str());
    }
    std::this_thread::sleep_until(t_Launched + 60s);
    std::vector<Idle> sli_Idle = MeasureIdle(sli_Subjects, std::chrono::seconds(i_Window));
    std::map<std::string, Idle> map_Idle;
    for (std::size_t k = 0; k < sli_Subjects.size(); ++k) {
        map_Idle[sli_Subjects[k]->str_Name] = sli_Idle[k];
    }
    std::printf(
        "\nIdle from 60 s after start-up, %d s: wake-ups a second (CPU %% of one core, "
        "threads at the end); load average: %s",
        i_Window, ReadFile("/proc/loadavg").c_str());
    auto IdleRow = [&](const std::string& str_Name, const std::string& str_Anchor = "",
                       double f_Goal = 0) {
        const Idle& obj = map_Idle[str_Name];
        Row(str_Name, obj.f_Wakeups, "%7.2f", str_Anchor,
            str_Anchor.empty() ? 0 : map_Idle[str_Anchor].f_Wakeups, f_Goal);
        std::printf("  %-28s CPU %.3f %%, %ld threads: %s\n", "", obj.f_Cpu, obj.i_Threads,
                    obj.str_Threads.c_str());
    };
    IdleRow("mc");
    IdleRow("stopped direct", "mc");
    IdleRow("started direct", "mc");
    IdleRow("started discovery 1", "started direct", 1.5);
    IdleRow("started discovery 1000", "started discovery 1");
    IdleRow("stopped discovery 1", "stopped direct");
    IdleRow("stopped discovery 100", "stopped discovery 1");
    IdleRow("stopped discovery 1000", "stopped discovery 1", 2.0);
    IdleRow("etcd back, same data", "started discovery 1");
    IdleRow("etcd back, wiped", "started discovery 1");
    std::fflush(stdout);

    // 3. etcd goes for 20 s and comes back.
    for (Subject* p : {p_BackSame, p_BackWiped}) {
        KillEtcd(*p->p_Demo->p_Install);
    }
    for (Subject* p : {p_BackSame, p_BackWiped}) {
        // The monitor's next cycle finds etcd gone, says so and shows the server stopped.
        if (!p->obj_Tmux.WaitForText("Orvanta was stoped due to an error!", 30s)) {
            std::fprintf(stderr, "%s did not see etcd go:\n%s\n", p->str_Name.c_str(),
                         p->obj_Tmux.Screen().c_str());
        }
    }
    std::this_thread::sleep_for(20s);
    RemoveAll(*p_BackWiped->p_Demo->p_Install / "etcd");
    for (Subject* p : {p_BackSame, p_BackWiped}) {
        if (!StartEtcd(*p->p_Demo->p_Install)) {
            std::fprintf(stderr, "cannot start etcd again for %s\n", p->str_Name.c_str());
            return 1;
        }
    }
    // A server whose store was wiped registers again.
    std::string str_Server = "127.0.0.1:" + ConfValue(*p_Wiped->p_Install, "LrpcPort");
    if (!EtcdPut(p_Wiped->i_EtcdPort, str_Prefix + "demo",
                 Registration(str_Server, "demo", R"({"weight":["1"]})"))) {
        std::fprintf(stderr, "cannot register the server again\n");
        return 1;
    }
    for (Subject* p : {p_BackSame, p_BackWiped}) {
        p->obj_Tmux.SendKeys({"Enter"});  // the error box's OK
        if (!p->obj_Tmux.WaitForTextGone(" Error ", 10s)) {
            std::fprintf(stderr, "%s kept its box:\n%s\n", p->str_Name.c_str(),
                         p->obj_Tmux.Screen().c_str());
        }
        p->obj_Tmux.SendKeys({"Enter"});  // Start, which has the focus in the stopped state
    }
    for (Subject* p : {p_BackSame, p_BackWiped}) {
        if (!p->obj_Tmux.WaitForText("Orvanta Start.....", 10s)) {
            std::fprintf(stderr, "%s did not start:\n%s\n", p->str_Name.c_str(),
                         p->obj_Tmux.Screen().c_str());
        }
    }
    std::printf(
        "\netcd killed, back after 20 s, Start pressed: wake-ups a second in the "
        "windows after the press, against the same console before\n");
    std::vector<Subject*> sli_Back = {p_BackSame, p_BackWiped};
    for (int w = 0; w < 3; ++w) {
        std::vector<Idle> sli_After = MeasureIdle(sli_Back, 30s);
        for (std::size_t k = 0; k < sli_Back.size(); ++k) {
            std::string str_Name = sli_Back[k]->str_Name + ", " + std::to_string(30 * w) + "-" +
                                   std::to_string(30 * w + 30) + " s";
            Row(str_Name, sli_After[k].f_Wakeups, "%7.2f", "before",
                map_Idle[sli_Back[k]->str_Name].f_Wakeups, w == 2 ? 1.2 : 0.0);
            std::printf("  %-28s CPU %.3f %%, %ld threads: %s\n", "", sli_After[k].f_Cpu,
                        sli_After[k].i_Threads, sli_After[k].str_Threads.c_str());
        }
        std::fflush(stdout);
    }
    for (Subject* p : sli_Subjects) {
        if (p->p_Demo != nullptr && p->obj_Tmux.Screen().find("[ERROR]") != std::string::npos &&
            p != p_BackSame && p != p_BackWiped) {
            std::printf("  (%s logged an error:)\n%s\n", p->str_Name.c_str(),
                        p->obj_Tmux.Screen().c_str());
        }
    }
    return 0;
}
