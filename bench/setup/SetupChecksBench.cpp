// The checks of the setup commit, each the median of 50 runs:
//   MariaDbSuccess / MariaDbRefused: TestMariaDB against a local test server (connect over
//     TCP, log in, select "Orvanta", close), with the right and a wrong password;
//   MariaDbDripping, MariaDbDeadAddresses/2, /20 (median of 3): the wall time of a test that
//     can only end at its deadline of 10 s, against a server that sends its greeting one byte
//     every 4 s, and against a name whose 2 or 20 addresses drop every connection attempt;
//   ListenTcp / ListenUdp: a bind test of a free port on 127.0.0.1;
//   CertKeyPair/rsa, CertKeyPair/ec: the certificate and key check on an RSA 2048 and a P-256
//     pair made by the openssl command line.
// Run: build/bench/setup/setup_bench (the server starts first, in a second or two).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mariadb/MariaDbClient.h"
#include "setup/PortChecks.h"
#include "setup/TlsCheck.h"
#include "support/MariaDb.h"
#include "support/MisbehavingServers.h"
#include "support/PrivateHosts.h"
#include "support/Process.h"

namespace {

using testsupport::MariaDbServer;

void MariaDbSuccess(benchmark::State& obj_State) {
    auto& obj_Db = testsupport::SharedMariaDb();
    for (auto _ : obj_State) {
        std::string str_Error =
            TestMariaDB("127.0.0.1", obj_Db.PortText(), MariaDbServer::str_AppUser,
                        MariaDbServer::str_AppPassword);
        if (!str_Error.empty()) {
            obj_State.SkipWithError(str_Error.c_str());
        }
    }
}

void MariaDbRefused(benchmark::State& obj_State) {
    auto& obj_Db = testsupport::SharedMariaDb();
    for (auto _ : obj_State) {
        std::string str_Error =
            TestMariaDB("127.0.0.1", obj_Db.PortText(), MariaDbServer::str_AppUser, "Wrong-Pass-1");
        if (str_Error.empty()) {
            obj_State.SkipWithError("the wrong password was taken");
        }
    }
}

void MariaDbDripping(benchmark::State& obj_State) {
    const std::string str_Greeting = std::string("\x5a\x00\x00\x00\x0a", 5) + std::string(89, 'x');
    testsupport::ScriptedServer obj_Server([&](testsupport::ScriptedServer& s, int i_Conn) {
        if (s.Drip(i_Conn, str_Greeting, std::chrono::seconds(4))) {
            s.Hold(i_Conn);
        }
    });
    for (auto _ : obj_State) {
        if (TestMariaDB("127.0.0.1", obj_Server.Port(), MariaDbServer::str_AppUser,
                        MariaDbServer::str_AppPassword)
                .empty()) {
            obj_State.SkipWithError("the dripping server was taken");
        }
    }
}

// Timed in a child process that sees the name's addresses in a hosts file of its own.
void MariaDbDeadAddresses(benchmark::State& obj_State) {
    const int i_Port = testsupport::FreeTcpPort();
    testsupport::DroppingAddresses obj_Dead(static_cast<int>(obj_State.range(0)), i_Port);
    if (!obj_Dead.Ok()) {
        obj_State.SkipWithError(obj_Dead.Problem().c_str());
        return;
    }
    for (auto _ : obj_State) {
        auto obj_Child = testsupport::RunWithHosts(obj_Dead.HostsLines("dead.test"), [&] {
            auto t_Start = std::chrono::steady_clock::now();
            std::string str_Error =
                TestMariaDB("dead.test", std::to_string(i_Port), MariaDbServer::str_AppUser,
                            MariaDbServer::str_AppPassword);
            std::chrono::duration<double> obj_Took = std::chrono::steady_clock::now() - t_Start;
            return std::to_string(obj_Took.count()) + " " + str_Error;
        });
        if (!obj_Child.bl_Ok) {
            obj_State.SkipWithError(obj_Child.str_Result.c_str());
            return;
        }
        obj_State.SetIterationTime(std::stod(obj_Child.str_Result));
    }
}

void ListenTcp(benchmark::State& obj_State) {
    std::string str_Port = std::to_string(testsupport::FreeTcpPort());
    for (auto _ : obj_State) {
        benchmark::DoNotOptimize(ListenTest(i_ListenTcp, "127.0.0.1", str_Port));
    }
}

void ListenUdp(benchmark::State& obj_State) {
    std::string str_Port = std::to_string(testsupport::FreeTcpPort());
    for (auto _ : obj_State) {
        benchmark::DoNotOptimize(ListenTest(i_ListenUdp, "127.0.0.1", str_Port));
    }
}

// Removed when the program ends.
testsupport::TempDir& TlsDir() {
    static std::unique_ptr<testsupport::TempDir> p_Dir = [] {
        auto p = std::make_unique<testsupport::TempDir>();
        std::string str_Ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1";
        const std::string a_Args[] = {"-newkey rsa:2048 -keyout rsa.key -out rsa.crt",
                                      str_Ec + " -keyout ec.key -out ec.crt"};
        for (const std::string& str_Args : a_Args) {
            auto obj_Run = testsupport::RunProcess(
                {"/bin/sh", "-c",
                 "cd " + p->Path() + " && openssl req -x509 -nodes -subj /CN=bench -days 2 " +
                     str_Args});
            if (obj_Run.i_ExitCode != 0) {
                std::fprintf(stderr, "openssl failed: %s\n", obj_Run.str_Stderr.c_str());
                std::abort();
            }
        }
        return p;
    }();
    return *p_Dir;
}

void CertKeyPair(benchmark::State& obj_State) {
    std::string str_Kind = obj_State.range(0) == 0 ? "rsa" : "ec";
    std::string str_Cert = TlsDir() / (str_Kind + ".crt");
    std::string str_Key = TlsDir() / (str_Kind + ".key");
    obj_State.SetLabel(str_Kind);
    for (auto _ : obj_State) {
        if (!CheckCertKeyPair(str_Cert, str_Key).empty()) {
            obj_State.SkipWithError("the pair was refused");
        }
    }
}

void Medians(benchmark::internal::Benchmark* p_Bench) {
    p_Bench->Repetitions(50)->ReportAggregatesOnly(true)->UseRealTime()->Unit(
        benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(MariaDbSuccess)->Iterations(1)->Apply(Medians);
BENCHMARK(MariaDbRefused)->Iterations(1)->Apply(Medians);
BENCHMARK(MariaDbDripping)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MariaDbDeadAddresses)
    ->Arg(2)
    ->Arg(20)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ListenTcp)->Iterations(20)->Apply(Medians);
BENCHMARK(ListenUdp)->Iterations(20)->Apply(Medians);
BENCHMARK(CertKeyPair)->Arg(0)->Arg(1)->Iterations(10)->Apply(Medians);

BENCHMARK_MAIN();
