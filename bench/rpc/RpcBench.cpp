// The health monitor's cost in discovery mode: one cycle over the cached connection, against a
// real etcd and the simulated server. Run: build/bench/rpc/rpc_bench
//
// MonitorCycle/started: IsOrvantaStart + ResetOrvantaLastError + GetOrvantaLastError (two etcd
// probes); MonitorCycle/stopped: reset + fetch (one probe); EtcdTest alone. CPU is the whole
// process (gRPC's threads included). RssOver10000Cycles reports the resident set before and
// after 10,000 started cycles. ParseRegistration decodes registration values of the largest
// size accepted (64 KiB) in the shapes that cost most, and two values that are refused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "rpc/Lrpc.h"
#include "rpc/Registration.h"
#include "rpc/RpcRuntime.h"
#include "support/Etcd.h"
#include "support/SimulatedServer.h"

namespace {

struct World {
    testsupport::EtcdServer obj_Etcd;
    std::unique_ptr<testsupport::SimulatedServer> p_Server;

    World() {
        p_Server = std::make_unique<testsupport::SimulatedServer>(
            std::vector<std::string>{"--etcd-port", std::to_string(obj_Etcd.ClientPort())});
        SetEnv(0, obj_Etcd.ClientPort());
        if (!IsOrvantaStart(0)) {  // builds and caches the discovery connection
            std::fprintf(stderr, "the simulated server does not answer\n");
            std::abort();
        }
    }
};

// Built by the first benchmark that needs it and kept for the others (with the cached
// connection); main stops its etcd and server before the program ends.
World* p_World = nullptr;

World& TheWorld() {
    if (p_World == nullptr) {
        p_World = new World;
    }
    return *p_World;
}

long RssKib() {
    std::ifstream obj_In("/proc/self/statm");
    long i_Size = 0, i_Resident = 0;
    obj_In >> i_Size >> i_Resident;
    return i_Resident * 4;
}

void Cycle(bool bl_Started) {
    if (bl_Started) {
        benchmark::DoNotOptimize(IsOrvantaStart(0));
    }
    benchmark::DoNotOptimize(ResetOrvantaLastError(0));
    benchmark::DoNotOptimize(GetOrvantaLastError(0));
}

void MonitorCycle(benchmark::State& obj_State) {
    TheWorld();
    bool bl_Started = obj_State.range(0) != 0;
    for (auto _ : obj_State) {
        Cycle(bl_Started);
    }
    obj_State.SetLabel(bl_Started ? "started" : "stopped");
}
BENCHMARK(MonitorCycle)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void EtcdProbe(benchmark::State& obj_State) {
    TheWorld();
    for (auto _ : obj_State) {
        benchmark::DoNotOptimize(EtcdTest());
    }
}
BENCHMARK(EtcdProbe)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void RssOver10000Cycles(benchmark::State& obj_State) {
    TheWorld();
    for (auto _ : obj_State) {
        for (int i = 0; i < 500; ++i) {  // warm-up: pools and caches reach their size
            Cycle(true);
        }
        long i_Before = RssKib();
        long i_Peak = i_Before;
        for (int i = 1; i <= 10000; ++i) {
            Cycle(true);
            if (i % 1000 == 0) {
                i_Peak = std::max(i_Peak, RssKib());
            }
        }
        long i_After = RssKib();
        obj_State.counters["rss_before_kib"] = static_cast<double>(i_Before);
        obj_State.counters["rss_after_kib"] = static_cast<double>(i_After);
        obj_State.counters["rss_peak_kib"] = static_cast<double>(i_Peak);
        obj_State.counters["rss_growth_kib"] = static_cast<double>(i_After - i_Before);
    }
}
BENCHMARK(RssOver10000Cycles)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Registration values of i_MaxRegistrationBytes or just beyond, by shape.
std::string RegistrationShape(int i_Shape) {
    std::string str_Value = R"({"Address":"127.0.0.1:1","Metadata":{"weight":["2"]})";
    auto Fill = [&](const std::string& str_Piece, const std::string& str_End) {
        while (str_Value.size() + str_Piece.size() + str_End.size() <= i_MaxRegistrationBytes) {
            str_Value += str_Piece;
        }
        str_Value += str_End;
    };
    switch (i_Shape) {
        case 0:  // many small members
            for (int i = 0; str_Value.size() < i_MaxRegistrationBytes - 24; ++i) {
                str_Value += ",\"k" + std::to_string(i) + "\":[1]";
            }
            str_Value += "}";
            break;
        case 1:  // one long array of numbers
            str_Value += ",\"A\":[";
            Fill("1.5e3,", "1]}");
            break;
        case 2:  // one text of escapes
            str_Value += ",\"T\":\"";
            Fill("\\u00e9", "\"}");
            break;
        case 3:  // nesting at the limit, repeated
            str_Value += ",\"N\":[";
            Fill(std::string(i_MaxRegistrationDepth - 2, '[') +
                     std::string(i_MaxRegistrationDepth - 2, ']') + ",",
                 "0]}");
            break;
        case 4:  // 60,000 nested brackets: refused for its size
            str_Value = std::string(60000, '[') + std::string(60000, ']');
            break;
        default:  // nested too deep within the size bound: refused at the depth limit
            str_Value = std::string(30000, '[') + std::string(30000, ']');
            break;
    }
    return str_Value;
}

void ParseRegistrationBench(benchmark::State& obj_State) {
    const char* a_Labels[] = {"wide object",         "long array",    "escapes",
                              "nested to the limit", "120 KB nested", "too deep"};
    std::string str_Value = RegistrationShape(static_cast<int>(obj_State.range(0)));
    for (auto _ : obj_State) {
        benchmark::DoNotOptimize(ParseRegistration(str_Value));
    }
    obj_State.SetLabel(std::string(a_Labels[obj_State.range(0)]) + ", " +
                       std::to_string(str_Value.size()) + " bytes");
    obj_State.SetBytesProcessed(
        static_cast<std::int64_t>(obj_State.iterations() * str_Value.size()));
}
BENCHMARK(ParseRegistrationBench)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete p_World;
    return 0;
}
