// The upgrade and the writer on configuration files of 1,000, 100,000 and 1,000,000 lines, in
// memory and on disk, beside `sed -E -i` running the writer's 32 substitutions on the same files.
//
//   build/bench/config/config_bench [--benchmark_filter=...]
//
// The files live in a fresh directory under $TMPDIR (default /tmp). The on-disk runs include
// the temporary file, fsync and rename of the atomic replace; sed -i does not fsync.
// BM_WriteSettingDemo is one commit on the demo install's conf/app.conf (about 70 lines),
// replaced by rename (/0) or, with a second name for the file, rewritten in place (/1).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Settings.h"
#include "config/Upgrade.h"
#include "config/Writer.h"

extern char** environ;

namespace {

// A shipped file that lacks the upgrade's newer half, followed by lines the console does not
// know until the file has i_Lines lines.
std::string MakeConfText(int i_Lines) {
    std::string str_Text =
        "RunAsService = true\n"
        "OutboundIP = 0.0.0.0\n"
        "TimeSeriesDBPort = 8088\n"
        "TimeSeriesHttpPort = 8086\n"
        "HttpPort = 80\n"
        "HTTPSPort = 443\n"
        "EnableHTTP = true\n"
        "EnableHTTPS = false\n"
        "HTTPSCertFile = \"cert/server.crt\"\n"
        "HTTPSKeyFile = \"cert/server.key\"\n"
        "EnableSMNPTrap = true\n"
        "SMNPTrapPort = 162\n"
        "EnableNetworkFlow = false\n"
        "LrpcPort = 26216\n"
        "NsqServer = localhost:4150\n"
        "GrafanaServerPort = 3000\n"
        "GrafanaServerHttpsPort = 3443\n"
        "SFlowEnabled = false\n"
        "SFlowPort = 6343\n"
        "SFlowSamplingRate = 400\n"
        "SFlowCounterSamplingInterval = 30\n"
        "IPFIXEnabled = false\n"
        "IPFIXPort = 4739\n"
        "IPFIXActiveTimeout = 300\n"
        "IPFIXInactiveTimeout = 15\n"
        "SyslogEnabled = true\n"
        "SyslogPort = 514\n"
        "SyslogRetentionDays = 30\n"
        "SyslogDbType = 0\n"
        "SyslogDbServerAddr = \n"
        "SyslogDbUsername = \n"
        "SyslogDbPassword = \n"
        "etcdClientPort = 2379\n"
        "etcdPeerPort = 2380\n"
        "# ORM settings\n"
        "ORMDriver = sqlite3\n";
    int i_Have = 36;
    char a_Line[96];
    for (int i = i_Have; i < i_Lines; ++i) {
        if (i % 10 == 0) {
            std::snprintf(a_Line, sizeof a_Line, "# option group %d of the server\n", i / 10);
        } else {
            std::snprintf(a_Line, sizeof a_Line, "ServerOption%07d = value %d, more text\n", i, i);
        }
        str_Text += a_Line;
    }
    return str_Text;
}

// conf/app.conf of the demo install (tools/demo/make-demo.sh), with its ports filled in.
std::string DemoConfText() {
    std::string str_Text =
        "# Orvanta server configuration (demo install)\n"
        "AppName = Orvanta\n";
    std::string str_Body = MakeConfText(36);
    str_Body.erase(str_Body.rfind("# ORM settings\n"));
    str_Text += str_Body;
    for (const char* p_Line : {"WindowsFilewallRules = false",
                               "gRPCServiceDiscover = 1",
                               "ZelmornFlowCollectorVerbose = false",
                               "ZelmornFlowCollectorLogType = rpc",
                               "SFlowUDPSize =1500",
                               "SFlowWorkers =200",
                               "SFlowTopic = vflow.sflow",
                               "SFlowTypeFilter = counter&flow",
                               "IPFIXRPCEnabled = false",
                               "IPFIXUDPSize = 1500",
                               "IPFIXWorkers = 200",
                               "IPFIXTopic = vflow.ipfix",
                               "IPFIXTplCacheFile = vflow.templates",
                               "IPFIXEncodeDataName = false",
                               "SyslogrpcPort = 26217",
                               "SyslogWorkers = 5",
                               "CwmpProxyRpcAddr = localhost:26218",
                               "ProxyListenAddr = localhost:9255",
                               "CwmpWorkerResponseAddr = localhost:26219",
                               "CwmpWorkerTr069Addr = localhost:27000",
                               "CwmpWorkerRpcAddr = localhost:28000",
                               "CwmpWorkersNumber = 1",
                               "",
                               "# ORM",
                               "ORMDriver = sqlite3",
                               "ORMDataSource = data/orvanta.db"}) {
        str_Text += p_Line;
        str_Text += '\n';
    }
    return str_Text;
}

const std::unordered_map<std::string, std::string>& CommitMap() {
    static const std::unordered_map<std::string, std::string> map_Values = [] {
        std::unordered_map<std::string, std::string> map_Built;
        map_Built["EnableHTTP"] = "false";
        int i_Port = 10000;
        for (std::string_view str_Key : a_WriterKeys) {
            map_Built[std::string(str_Key)] = std::to_string(i_Port++);
        }
        return map_Built;
    }();
    return map_Values;
}

std::string ReadAll(const std::string& str_Path) {
    std::ifstream obj_In(str_Path, std::ios::binary);
    std::ostringstream obj_Text;
    obj_Text << obj_In.rdbuf();
    return obj_Text.str();
}

void WriteAll(const std::string& str_Path, const std::string& str_Text) {
    std::ofstream obj_Out(str_Path, std::ios::binary | std::ios::trunc);
    obj_Out << str_Text;
}

// The writer's substitutions as sed expressions (the values need no escaping).
std::vector<std::string> SedArgs(const std::string& str_File) {
    std::vector<std::string> sli_Args{"/bin/sed", "-E", "-i"};
    sli_Args.push_back("-e");
    sli_Args.push_back("s/EnableHTTP*[ ].*/EnableHTTP = " + CommitMap().at("EnableHTTP") + "/g");
    for (std::string_view str_Key : a_WriterKeys) {
        std::string str_Name(str_Key);
        sli_Args.push_back("-e");
        sli_Args.push_back("s/" + str_Name + ".*/" + str_Name + " = " + CommitMap().at(str_Name) +
                           "/g");
    }
    sli_Args.push_back(str_File);
    return sli_Args;
}

bool RunSed(const std::vector<std::string>& sli_Args) {
    std::vector<char*> sli_Argv;
    for (const std::string& str_Arg : sli_Args) {
        sli_Argv.push_back(const_cast<char*>(str_Arg.c_str()));
    }
    sli_Argv.push_back(nullptr);
    pid_t i_Pid = 0;
    if (::posix_spawn(&i_Pid, sli_Argv[0], nullptr, nullptr, sli_Argv.data(), environ) != 0) {
        return false;
    }
    int i_Status = 0;
    ::waitpid(i_Pid, &i_Status, 0);
    return WIFEXITED(i_Status) && WEXITSTATUS(i_Status) == 0;
}

// One directory per run, with conf/app.conf and the texts of each size.
struct BenchFiles {
    std::string str_Dir;
    std::unordered_map<int, std::string> map_Texts;

    BenchFiles() {
        const char* p_Tmp = std::getenv("TMPDIR");
        std::string str_Template = std::string(p_Tmp ? p_Tmp : "/tmp") + "/orvbench.XXXXXX";
        if (::mkdtemp(str_Template.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        str_Dir = str_Template;
        std::filesystem::create_directories(str_Dir + "/conf");
        str_Pwd = str_Dir;
        ::setenv("LC_ALL", "C", 1);  // sed: '.' is any byte, as in the writer
    }
    ~BenchFiles() { std::filesystem::remove_all(str_Dir); }

    const std::string& Text(int i_Lines) {
        auto it = map_Texts.find(i_Lines);
        if (it == map_Texts.end()) {
            it = map_Texts.emplace(i_Lines, MakeConfText(i_Lines)).first;
        }
        return it->second;
    }
    std::string Conf() const { return str_Dir + "/conf/app.conf"; }
};

BenchFiles& Files() {
    static BenchFiles obj_Files;
    return obj_Files;
}

void SetCounters(benchmark::State& state, size_t i_Bytes) {
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(i_Bytes));
}

void BM_UpgradeText(benchmark::State& state) {
    const std::string& str_Text = Files().Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpgradeConfigText(str_Text));
    }
    SetCounters(state, str_Text.size());
}

void BM_WriterText(benchmark::State& state) {
    const std::string& str_Text = Files().Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ApplySettingsText(str_Text, CommitMap()));
    }
    SetCounters(state, str_Text.size());
}

void BM_AddUpdateItemFile(benchmark::State& state) {
    const std::string& str_Text = Files().Text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        WriteAll(Files().Conf(), str_Text);
        state.ResumeTiming();
        if (!AddUpdateItem()) {
            state.SkipWithError("AddUpdateItem failed");
        }
    }
    SetCounters(state, str_Text.size());
}

// Times commits of the map, each on a fresh copy of str_Text written untimed before it.
void TimeCommits(benchmark::State& state, const std::string& str_Text) {
    map_Settings = CommitMap();
    for (auto _ : state) {
        state.PauseTiming();
        WriteAll(Files().Conf(), str_Text);
        state.ResumeTiming();
        if (!WriteSetting()) {
            state.SkipWithError("WriteSetting failed");
        }
    }
}

void BM_WriteSettingFile(benchmark::State& state) {
    const std::string& str_Text = Files().Text(static_cast<int>(state.range(0)));
    TimeCommits(state, str_Text);
    SetCounters(state, str_Text.size());
}

// One commit on the demo's file: what the operator waits for after the setup dialog's OK. With
// the argument 1 the file has a second name, so that it is rewritten in place, not renamed.
void BM_WriteSettingDemo(benchmark::State& state) {
    const std::string str_Text = DemoConfText();
    const std::string str_Link = Files().str_Dir + "/conf/app.conf.link";
    WriteAll(Files().Conf(), str_Text);
    if (state.range(0) == 1 && ::link(Files().Conf().c_str(), str_Link.c_str()) != 0) {
        state.SkipWithError("link failed");
        return;
    }
    TimeCommits(state, str_Text);
    ::unlink(str_Link.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(str_Text.size()));
}

void BM_SedFile(benchmark::State& state) {
    const std::string& str_Text = Files().Text(static_cast<int>(state.range(0)));
    const std::vector<std::string> sli_Args = SedArgs(Files().Conf());
    for (auto _ : state) {
        state.PauseTiming();
        WriteAll(Files().Conf(), str_Text);
        state.ResumeTiming();
        if (!RunSed(sli_Args)) {
            state.SkipWithError("sed failed");
        }
    }
    SetCounters(state, str_Text.size());
}

// The comparison only means something if both produce the same file.
void CheckWriterMatchesSed() {
    const std::string& str_Text = Files().Text(1000);
    WriteAll(Files().Conf(), str_Text);
    if (!RunSed(SedArgs(Files().Conf()))) {
        std::fprintf(stderr, "sed failed\n");
        std::exit(1);
    }
    if (ReadAll(Files().Conf()) != ApplySettingsText(str_Text, CommitMap())) {
        std::fprintf(stderr, "the writer and sed disagree on the benchmark file\n");
        std::exit(1);
    }
}

void Sizes(benchmark::internal::Benchmark* p_Bench) {
    p_Bench->Arg(1000)->Arg(100000)->Arg(1000000);
    p_Bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// Wall-clock time: sed's work happens in a child process, and the disk's in the kernel.
void FileSizes(benchmark::internal::Benchmark* p_Bench) {
    Sizes(p_Bench);
    p_Bench->UseRealTime();
}

BENCHMARK(BM_UpgradeText)->Apply(Sizes);
BENCHMARK(BM_WriterText)->Apply(Sizes);
BENCHMARK(BM_AddUpdateItemFile)->Apply(FileSizes);
BENCHMARK(BM_WriteSettingFile)->Apply(FileSizes);
BENCHMARK(BM_SedFile)->Apply(FileSizes);
BENCHMARK(BM_WriteSettingDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CheckWriterMatchesSed();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
