// The demo install in a real terminal: Start, Stop, Start again, the monitor noticing the
// simulated server going away, and the audit entries the demo audit program recorded.

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

TEST(DemoE2E, StartStopMonitorAndAudit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the console refuses to run without root";
    }
    DemoInstall obj_Demo;
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan; echo EXIT=$?", 100, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();

    // Focus starts on Start; after Start it is on Stop, after Stop on Start again.
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("Orvanta Start.....")) << obj_Tmux.Screen();
    ASSERT_TRUE(WaitUntil([&] { return obj_Demo.ServerRuns(); }, 30s));
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("Orvanta Stop.....")) << obj_Tmux.Screen();
    ASSERT_TRUE(WaitUntil([&] { return !obj_Demo.ServerRuns(); }, 30s));
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(WaitUntil([&] { return obj_Demo.ServerRuns(); }, 30s));

    // The simulated server goes away behind the console's back. The monitor's first check
    // comes 35 s after start-up; as no check has had an answer since the last Start, the stop
    // counts once that Start is a minute old.
    RunProcess({obj_Demo / "WatchOrvanta", "-stop"});
    ASSERT_TRUE(obj_Tmux.WaitForText("[ERROR]Orvanta was stoped due to an error!", 90s))
        << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});  // OK on the box
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]", 10s)) << obj_Tmux.Screen();
    // Stopped state: focus on Start; Tab to Setup, Tab to Exit.
    obj_Tmux.SendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=0")) << obj_Tmux.Screen();

    EXPECT_EQ(
        obj_Demo.AuditEntries(),
        (std::vector<std::string>{"USER\tSystem startup.\tSuccess", "USER\tSystem stop.\tSuccess",
                                  "USER\tSystem startup.\tSuccess"}));
}

TEST(DemoE2E, WhatTheAuditProgramPrintsIsCoveredAtOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the console refuses to run without root";
    }
    DemoInstall obj_Demo;
    // It shares the console's terminal: clears it, moves the cursor and leaves text behind.
    WriteFile(obj_Demo / "SystemLog",
              "#!/bin/sh\nprintf '\\033[2J\\033[5;30HGARBAGE-FROM-AUDIT\\n'\n", 0755);
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan; echo EXIT=$?", 100, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("Orvanta Start.....")) << obj_Tmux.Screen();
    std::string str_Screen = obj_Tmux.Screen();
    EXPECT_EQ(str_Screen.find("GARBAGE"), std::string::npos) << str_Screen;
    EXPECT_NE(str_Screen.find("Version 1.1.0"), std::string::npos) << str_Screen;
    obj_Tmux.SendKeys({"Tab", "Enter"});  // started state: focus on Stop, Tab to Exit
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=0")) << obj_Tmux.Screen();
}

}  // namespace
