// -status and the Instances window with a thousand registrations under the prefix of a real etcd,
// mixed as a neglected etcd holds them:
//   live      simulated servers that answer (build/lrpcserver), each registered by itself;
//   hanging   servers that speak HTTP/2 and never answer a call (the 10 s bound);
//   silent    listeners that take the connection and say nothing at all;
//   dead      addresses where nothing listens (refused at once);
//   malformed values that are no registration: not JSON, not an object, no address, over
//             64 KiB, escape sequences in InstanceId and Name (with a dead address), and keys
//             that name the address of a live server once more.
// Measured:
//   -status   wall time of the whole command (several runs), the rows it printed, its exit
//             status and peak memory, beside -status with three registrations;
//   window    the console in a tmux pane: resident memory with the thousand registrations and
//             the window closed, then open through six rounds of checks; the time from a key
//             (Down) to the screen that shows its effect, many times, while the rounds run.
// Run as root (the console insists): build/bench/ui/instances_bench [status-runs] [keys]
// [one-arena]

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/Etcd.h"
#include "support/MisbehavingServers.h"
#include "support/Process.h"
#include "support/SimulatedServer.h"
#include "support/Sockets.h"
#include "support/Tmux.h"

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

const std::string str_Prefix = "/Orvanta/Services/Main/1.0";

constexpr int i_Live = 20;
constexpr int i_Hanging = 10;
constexpr int i_Silent = 20;
constexpr int i_Dead = 700;
constexpr int i_Total = 1000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double f_Min = 0, f_Median = 0, f_Max = 0;
};

Spread SpreadOf(std::vector<double> sli) {
    std::sort(sli.begin(), sli.end());
    if (sli.empty()) {
        return {};
    }
    return {sli.front(), sli[sli.size() / 2], sli.back()};
}

// Ports held by sockets that never listen: refused, and no other program takes them meanwhile.
struct DeadPorts {
    explicit DeadPorts(int n) {
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<LoopbackSocket>(SOCK_DGRAM, AF_INET);
            sli_Ports.push_back(p->Port());
            sli_Sockets.push_back(std::move(p));
        }
    }
    std::vector<std::string> sli_Ports;
    std::vector<std::unique_ptr<LoopbackSocket>> sli_Sockets;
};

std::string Value(const std::string& str_Id, const std::string& str_Address,
                  const std::string& str_Weight = "1") {
    return "{\"InstanceId\":\"" + str_Id +
           "\",\"Name\":\"Main\",\"Version\":\"1.0\",\"Address\":\"" + str_Address +
           "\",\"Metadata\":{\"weight\":[\"" + str_Weight + "\"]}}";
}

struct StatusRun {
    double f_Ms = 0;
    int i_Status = -1;
    int i_Rows = 0;
    long i_MaxRssKb = 0;
};

// One -status run in the install, timed as a whole process.
StatusRun RunStatus(const DemoInstall& obj_Demo) {
    TempDir obj_Out;
    std::fflush(stdout);
    auto t_Start = Clock::now();
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        std::FILE* p_Out = std::freopen((obj_Out / "out").c_str(), "w", stdout);
        (void)p_Out;
        const std::string str_Program = obj_Demo / "OrvantaMan";
        ::execl(str_Program.c_str(), str_Program.c_str(), "-status", (char*)nullptr);
        ::_exit(127);
    }
    int i_Wait = 0;
    rusage obj_Use{};
    ::wait4(i_Pid, &i_Wait, 0, &obj_Use);
    StatusRun obj_Run;
    obj_Run.f_Ms = Ms(Clock::now() - t_Start);
    obj_Run.i_Status = WIFEXITED(i_Wait) ? WEXITSTATUS(i_Wait) : -1;
    obj_Run.i_MaxRssKb = obj_Use.ru_maxrss;
    std::istringstream obj_In(ReadFile(obj_Out / "out"));
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        obj_Run.i_Rows += str_Line.starts_with("  " + str_Prefix) ||
                                  str_Line.starts_with("* " + str_Prefix) ||
                                  str_Line.starts_with("  (key deleted)")
                              ? 1
                              : 0;
    }
    if (obj_Run.i_Rows == 0) {
        std::fprintf(stderr, "-status printed no rows:\n%s", ReadFile(obj_Out / "out").c_str());
    }
    return obj_Run;
}

void PrintStatus(const char* p_Name, const DemoInstall& obj_Demo, int i_Runs) {
    std::vector<double> sli_Ms;
    StatusRun obj_Last;
    for (int r = 0; r < i_Runs; ++r) {
        obj_Last = RunStatus(obj_Demo);
        sli_Ms.push_back(obj_Last.f_Ms);
    }
    Spread s = SpreadOf(sli_Ms);
    std::printf("-status, %-22s %8.0f %8.0f %8.0f ms  rows %4d  status %d  peak rss %ld kB\n",
                p_Name, s.f_Min, s.f_Median, s.f_Max, obj_Last.i_Rows, obj_Last.i_Status,
                obj_Last.i_MaxRssKb);
    std::fflush(stdout);
}

// A demo install that finds its servers through the given etcd, with this host's LrpcPort that
// of the given server.
std::unique_ptr<DemoInstall> InstallOn(int i_EtcdPort, int i_LrpcPort) {
    auto p_Demo = std::make_unique<DemoInstall>();
    if (!p_Demo->Made()) {
        return nullptr;
    }
    std::string str_Conf = ReadFile(*p_Demo / "conf/app.conf");
    WriteFile(*p_Demo / "conf/app.conf",
              WithLines(str_Conf, {{"gRPCServiceDiscover", "0"},
                                   {"etcdClientPort", std::to_string(i_EtcdPort)},
                                   {"LrpcPort", std::to_string(i_LrpcPort)}}));
    return p_Demo;
}

long RssKb(int i_Pid) {
    return ReadProcessUsage(i_Pid).i_RssKib;
}

}  // namespace

int main(int argc, char** argv) {
    const int i_StatusRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int i_Keys = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const bool bl_OneArena = argc > 3 && std::string(argv[3]) == "one-arena";
    if (!testsupport::ReadyForManyConsoles()) {
        return 1;
    }

    // Three registrations, for the figure to compare with.
    {
        EtcdServer obj_Etcd;
        SimulatedServer obj_Server(
            {"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--id", "live"});
        DeadPorts obj_Dead(1);
        obj_Etcd.Put(str_Prefix + "/dead", Value("dead", "127.0.0.1:" + obj_Dead.sli_Ports[0]));
        obj_Etcd.Put(str_Prefix + "/bad", "not json");
        auto p_Demo = InstallOn(obj_Etcd.ClientPort(), obj_Server.Port());
        if (!p_Demo) {
            return 1;
        }
        PrintStatus("3 registrations", *p_Demo, i_StatusRuns);
    }

    EtcdServer obj_Etcd;
    const std::string str_EtcdPort = std::to_string(obj_Etcd.ClientPort());
    std::vector<std::unique_ptr<SimulatedServer>> sli_Live;
    for (int i = 0; i < i_Live; ++i) {
        sli_Live.push_back(std::make_unique<SimulatedServer>(std::vector<std::string>{
            "--etcd-port", str_EtcdPort, "--id", "live-" + std::to_string(i), "--weight", "2"}));
    }
    auto p_Demo = InstallOn(obj_Etcd.ClientPort(), sli_Live.front()->Port());
    if (!p_Demo) {
        return 1;
    }
    // The console comes up with only the live servers registered, so that what the rest adds
    // to the discovery connection and to the window can be told apart.
    Tmux obj_Tmux;
    TempDir obj_Run;
    // With "one-arena" the console's allocator keeps a single arena, so that memory freed by the
    // window's background work is not held in the arenas of threads that have ended.
    std::map<std::string, std::string> map_Env;
    if (bl_OneArena) {
        map_Env["MALLOC_ARENA_MAX"] = "1";
    }
    obj_Tmux.Start("sh -c 'echo $$ > " + (obj_Run / "pid") + "; exec ./OrvantaMan'", 200, 60,
                   map_Env, p_Demo->Dir());
    if (!obj_Tmux.WaitForText("Orvanta is running.")) {
        std::fprintf(stderr, "the console did not come up:\n%s\n", obj_Tmux.Screen().c_str());
        return 1;
    }
    const int i_Pid = std::atoi(ReadFile(obj_Run / "pid").c_str());
    // The stopped state: the health monitor then asks no running check, which the rotation may
    // hand to a hanging server and whose stop box would take the keys measured below.
    obj_Tmux.SendKeys({"Enter"});
    if (!obj_Tmux.WaitForText("Orvanta Stop.....")) {
        std::fprintf(stderr, "the console did not stop:\n%s\n", obj_Tmux.Screen().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long i_RssLive = RssKb(i_Pid);

    std::vector<std::unique_ptr<HangingServer>> sli_Hanging;
    for (int i = 0; i < i_Hanging; ++i) {
        sli_Hanging.push_back(std::make_unique<HangingServer>());
        obj_Etcd.Put(str_Prefix + "/hanging-" + std::to_string(i),
                     Value("hanging-" + std::to_string(i), sli_Hanging.back()->Address()));
    }
    std::vector<std::unique_ptr<LoopbackSocket>> sli_Silent;
    for (int i = 0; i < i_Silent; ++i) {
        sli_Silent.push_back(std::make_unique<LoopbackSocket>(SOCK_STREAM, AF_INET));
        obj_Etcd.Put(
            str_Prefix + "/silent-" + std::to_string(i),
            Value("silent-" + std::to_string(i), "127.0.0.1:" + sli_Silent.back()->Port()));
    }
    DeadPorts obj_Dead(i_Dead);
    for (int i = 0; i < i_Dead; ++i) {
        obj_Etcd.Put(str_Prefix + "/dead-" + std::to_string(i),
                     Value("dead-" + std::to_string(i), "127.0.0.1:" + obj_Dead.sli_Ports[i],
                           i % 7 == 0    ? "-3"
                           : i % 11 == 0 ? "12345678901234567890"
                                         : "1"));
    }
    int i_Malformed = i_Total - i_Live - i_Hanging - i_Silent - i_Dead;
    for (int i = 0; i < i_Malformed; ++i) {
        std::string str_Key = str_Prefix + "/malformed-" + std::to_string(i);
        switch (i % 6) {
            case 0:
                obj_Etcd.Put(str_Key, "not json {" + std::to_string(i));
                break;
            case 1:
                obj_Etcd.Put(str_Key, "[" + std::to_string(i) + "]");
                break;
            case 2:
                obj_Etcd.Put(str_Key, "{\"InstanceId\":\"no-address\"}");
                break;
            case 3:
                obj_Etcd.Put(str_Key,
                             i < 30 ? "{\"Address\":\"" + std::string(70000, 'h') + "\"}" : "{}");
                break;
            case 4:
                obj_Etcd.Put(str_Key,
                             "{\"InstanceId\":\"\\u001b[31mred\\u001b]0;title\\u0007\",\"Name\":"
                             "\"\\u001b[2J\",\"Address\":\"127.0.0.1:" +
                                 obj_Dead.sli_Ports[static_cast<std::size_t>(i)] + "\"}");
                break;
            default:
                obj_Etcd.Put(
                    str_Key,
                    Value("again",
                          sli_Live[static_cast<std::size_t>(i) % sli_Live.size()]->Address()));
                break;
        }
    }
    std::printf("%d registrations: %d live, %d hanging, %d silent, %d dead, %d malformed\n",
                i_Total, i_Live, i_Hanging, i_Silent, i_Dead, i_Malformed);
    PrintStatus("1000 registrations", *p_Demo, i_StatusRuns);

    // The window. The console's discovery connection has taken the registrations in meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long i_RssAll = RssKb(i_Pid);
    obj_Tmux.SendKeys({"i"});
    if (!obj_Tmux.WaitForText("1000 registration(s)")) {
        std::fprintf(stderr, "the window did not show the rows:\n%s\n", obj_Tmux.Screen().c_str());
        return 1;
    }
    auto t_Open = Clock::now();
    // The key's effect: the selected row's key on the detail line.
    std::vector<double> sli_KeyMs;
    std::string str_Before = obj_Tmux.Screen();
    for (int k = 0; k < i_Keys; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        auto t_Key = Clock::now();
        obj_Tmux.SendKeys({k % 2 == 0 ? "Down" : "Up"});
        auto t_Limit = t_Key + std::chrono::seconds(5);
        std::string str_Now;
        while (Clock::now() < t_Limit) {
            str_Now = obj_Tmux.Screen();
            if (str_Now != str_Before) {
                break;
            }
        }
        sli_KeyMs.push_back(Ms(Clock::now() - t_Key));
        if (std::getenv("INSTANCES_BENCH_TRACE") != nullptr) {
            std::fprintf(stderr, "key %d: %.1f ms at %.1f s\n", k, sli_KeyMs.back(),
                         Ms(t_Key - t_Open) / 1000);
        }
        // A refresh may have changed the screen too; the next key starts from what is there.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        str_Before = obj_Tmux.Screen();
    }
    if (obj_Tmux.Find("Error")) {
        std::fprintf(stderr, "a box came up while the keys were measured:\n%s\n",
                     obj_Tmux.Screen().c_str());
    }
    std::this_thread::sleep_until(t_Open + std::chrono::seconds(31));
    const long i_RssOpen = RssKb(i_Pid);
    Spread s = SpreadOf(sli_KeyMs);
    std::printf(
        "window: key to screen over %d keys during the rounds: %.1f / %.1f / %.1f ms "
        "(min / median / max; tmux's own answer included)\n",
        i_Keys, s.f_Min, s.f_Median, s.f_Max);
    std::printf(
        "console rss: %ld kB with the live servers, %ld kB with all %d registrations "
        "(%.2f kB each), %ld kB with the window open 30 s (%.2f kB each)\n",
        i_RssLive, i_RssAll, i_Total,
        static_cast<double>(i_RssAll - i_RssLive) / (i_Total - i_Live), i_RssOpen,
        static_cast<double>(i_RssOpen - i_RssAll) / i_Total);
    obj_Tmux.SendKeys({"Escape"});
    std::this_thread::sleep_for(std::chrono::seconds(6));
    std::printf("console rss 6 s after the window closed: %ld kB\n", RssKb(i_Pid));
    return 0;
}
