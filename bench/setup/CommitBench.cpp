// The setup's commit on a fresh demo install, whose every check passes (the database is the
// internal one): the 13 bind tests, the TLS pair and the rewrite of conf/app.conf, once with
// the stop request that the hub's OK sends first (the demo's watchdog and audit programs) and
// once without it. Each run changes one value, so the file is really rewritten. Median of 50.
//
//   build/bench/setup/setup_commit_bench

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Settings.h"
#include "control/ServerControl.h"
#include "program/MainWindow.h"
#include "services/Globals.h"
#include "setup/OrvantaSetup.h"
#include "setup/PortChecks.h"
#include "setup/SetupCommit.h"
#include "setup/TlsCheck.h"
#include "support/DemoInstall.h"
#include "tui/App.h"
#include "tui/HeadlessBackend.h"

namespace {

double MedianMs(int i_Runs, const std::function<bool(int)>& fn_Run) {
    std::vector<double> sli_Ms;
    for (int i = 0; i < i_Runs; ++i) {
        auto t_Start = std::chrono::steady_clock::now();
        if (!fn_Run(i)) {
            std::fprintf(stderr, "run %d failed\n", i);
            std::exit(1);
        }
        sli_Ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_Start)
                .count());
    }
    std::sort(sli_Ms.begin(), sli_Ms.end());
    return sli_Ms[sli_Ms.size() / 2];
}

}  // namespace

int main() {
    testsupport::DemoInstall obj_Demo({}, std::chrono::seconds(60));
    if (!obj_Demo.Made()) {
        return 1;
    }
    // The console works in its install directory.
    if (::chdir(obj_Demo.Dir().c_str()) != 0) {
        return 1;
    }
    str_Pwd = obj_Demo.Dir();

    tui::App obj_App(std::make_unique<tui::HeadlessBackend>(100, 30));
    std::string str_Error;
    obj_App.Init(str_Error);
    bl_UI_OK = true;
    p_OrvantaMan = new OrvantaMan();
    p_OrvantaMan->CreateView();
    GetSettings();

    // The slow checks run in the background; the commit ends on the loop, which this pumps.
    auto Commit = [&obj_App](int i) {
        map_Settings["SFlowCounterSamplingInterval"] = std::to_string(30 + i % 2);
        bool bl_Ok = false;
        CommitSettings({}, false, [&bl_Ok](bool bl_Written) { bl_Ok = bl_Written; });
        obj_App.WaitForBackground(std::chrono::seconds(60));
        Resettings();
        return bl_Ok;
    };
    const int i_Runs = 50;
    double f_Checks = MedianMs(i_Runs, Commit);
    double f_Ok = MedianMs(i_Runs, [&](int i) {
        StopOrvanta();  // its audit entry is waited for off the loop, as in the console
        obj_App.WaitForBackground(std::chrono::seconds(60));
        return Commit(i);
    });
    // Its parts.
    double f_Binds = MedianMs(i_Runs, [](int) {
        bool bl_Ok = true;
        for (const char* p_Key :
             {"HttpPort", "TimeSeriesDBPort", "TimeSeriesHttpPort", "GrafanaServerPort",
              "GrafanaServerHttpsPort", "SFlowPort", "IPFIXPort", "HTTPSPort"}) {
            bl_Ok = bl_Ok && ListenTest(i_ListenTcp, "0.0.0.0", GetSetting(p_Key)).empty();
        }
        for (const char* p_Key : {"NsqServer", "etcdClientPort", "etcdPeerPort"}) {
            bl_Ok = bl_Ok && ListenTest(i_ListenTcp, "127.0.0.1", GetSetting(p_Key)).empty();
        }
        for (const char* p_Key : {"SMNPTrapPort", "SyslogPort"}) {
            bl_Ok = bl_Ok && ListenTest(i_ListenUdp, "0.0.0.0", GetSetting(p_Key)).empty();
        }
        return bl_Ok;
    });
    double f_Tls = MedianMs(i_Runs, [](int) {
        return CheckCertKeyPair(GetSetting("HTTPSCertFile"), GetSetting("HTTPSKeyFile")).empty();
    });
    double f_Write = MedianMs(i_Runs, [](int i) {
        map_Settings["SFlowCounterSamplingInterval"] = std::to_string(30 + i % 2);
        return WriteSetting();
    });
    std::printf("setup commit, median of %d runs on a demo install:\n", i_Runs);
    std::printf("  checks and write (13 bind tests, TLS pair, conf/app.conf): %.2f ms\n", f_Checks);
    std::printf("    13 bind tests %.2f ms, TLS pair %.2f ms, write %.2f ms\n", f_Binds, f_Tls,
                f_Write);
    std::printf("  the hub's OK with its stop request (demo watchdog and audit): %.2f ms\n", f_Ok);
    return 0;
}
