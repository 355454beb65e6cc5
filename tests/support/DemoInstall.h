#pragma once
// A demo install (tools/demo/make-demo.sh) in a temporary directory, stopped and removed
// afterwards: the console linked in, the simulated server behind the demo watchdog, the demo
// audit program, conf/app.conf on free ports with a certificate and key for HTTPS.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Process.h"

namespace testsupport {

class DemoInstall {
  public:
    // sli_Options go to make-demo.sh (--etcd); obj_Timeout bounds the script.
    explicit DemoInstall(const std::vector<std::string>& sli_Options = {},
                         std::chrono::milliseconds obj_Timeout = std::chrono::seconds(20)) {
        std::vector<std::string> sli_Argv = {"/bin/bash", SourcePath("tools/demo/make-demo.sh"),
                                             BuildPath(""), obj_Dir.Path()};
        sli_Argv.insert(sli_Argv.end(), sli_Options.begin(), sli_Options.end());
        RunOptions obj_Opt;
        obj_Opt.obj_Timeout = obj_Timeout;
        auto r = RunProcess(sli_Argv, obj_Opt);
        bl_Made = r.i_ExitCode == 0;
        EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
    }
    ~DemoInstall() {
        RunProcess({"/bin/bash", SourcePath("tools/demo/stop-demo.sh"), obj_Dir.Path()});
    }
    DemoInstall(const DemoInstall&) = delete;
    DemoInstall& operator=(const DemoInstall&) = delete;

    const std::string& Dir() const { return obj_Dir.Path(); }
    std::string operator/(const std::string& str_Name) const { return obj_Dir / str_Name; }
    // Whether make-demo.sh succeeded.
    bool Made() const { return bl_Made; }
    bool ServerRuns() const { return !ReadFile(obj_Dir / "sim/server.pid").empty(); }
    // The demo watchdog with "-startvm" or "-stop", without its start-up delay; "-startvm"
    // waits until the server runs. False when it does not.
    bool Watchdog(const std::string& str_Action) {
        RunOptions obj_Opt;
        obj_Opt.map_Env = {{"DEMO_START_DELAY", "0"}};
        obj_Opt.obj_Timeout = std::chrono::seconds(60);
        RunProcess({obj_Dir / "WatchOrvanta", str_Action}, obj_Opt);
        return str_Action != "-startvm" ||
               WaitUntil([&] { return ServerRuns(); }, std::chrono::seconds(30));
    }
    // The audit entries without their time stamps; only those holding str_With when given.
    std::vector<std::string> AuditEntries(std::string_view str_With = {}) const {
        std::vector<std::string> sli_Entries;
        std::istringstream obj_In(ReadFile(obj_Dir / "audit.log"));
        std::string str_Line;
        while (std::getline(obj_In, str_Line)) {
            std::string str_Entry = str_Line.substr(str_Line.find('\t') + 1);
            if (str_Entry.find(str_With) != std::string::npos) {
                sli_Entries.push_back(std::move(str_Entry));
            }
        }
        return sli_Entries;
    }

  private:
    TempDir obj_Dir;
    bool bl_Made = false;
};

}  // namespace testsupport
