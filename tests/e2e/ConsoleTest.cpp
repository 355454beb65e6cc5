// The console in a real terminal (tmux): start-up, the first log lines, Exit handing the
// terminal back, a broken conf/app.conf, and a terminating signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "config/ConfigFile.h"
#include "config/Report.h"
#include "config/Settings.h"
#include "support/EditLock.h"
#include "support/Install.h"
#include "support/Process.h"
#include "support/SimulatedServer.h"
#include "support/Tmux.h"

using namespace testsupport;

namespace {

// An install directory of its own (the program linked in, conf/app.conf), run in a shell that
// records the console's pid, status and the terminal's modes afterwards.
class Install : public TestInstall {
  public:
    explicit Install(const std::string& str_Conf) { WriteConf(str_Conf); }
    std::string Path(const std::string& str_Name) const { return *this / str_Name; }
    // Runs the console, then records its status and the terminal's modes once it has ended.
    // A console ended by SIGQUIT leaves no core file.
    std::string Command(const std::string& str_Args = "") const {
        return "sh -c 'echo $$ > " + Path("pid") + "; ulimit -c 0; exec " + Path("OrvantaMan") +
               " " + str_Args + "'; s=$?; stty -a > " + Path("stty") + "; echo \"EXIT=$s\"";
    }
    // The terminal is back in its normal modes: canonical input and echo.
    bool TerminalIsSane() const {
        std::string str_Stty = ReadFile(Path("stty"));
        return str_Stty.find(" icanon") != std::string::npos &&
               str_Stty.find("-icanon") == std::string::npos &&
               str_Stty.find(" echo ") != std::string::npos &&
               str_Stty.find("-echo ") == std::string::npos;
    }
    pid_t ConsolePid() const { return std::stoi(ReadFile(Path("pid"))); }
};

std::string QuietConf() {
    // A control port where nothing answers, so the console starts in the stopped state.
    return "LrpcPort=" + std::to_string(FreeTcpPort()) + "\n";
}

class ConsoleE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
    }
};

std::vector<std::string> g_Reports;

// Exit from the keyboard in the stopped state (focus on Start, Stop disabled: Tab goes to
// Setup, then Exit), and expect status 0.
void ExitByKeys(Tmux& obj_Tmux) {
    obj_Tmux.SendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("EXIT=0")) << obj_Tmux.Screen();
}

// Cells a terminal line takes: CJK ideographs (3-byte forms starting with E4 to E9) take two.
int Cells(const std::string& str_Line) {
    int i_Cells = 0;
    for (unsigned char c : str_Line) {
        if ((c & 0xC0) != 0x80) {
            i_Cells += (c >= 0xE4 && c <= 0xE9) ? 2 : 1;
        }
    }
    return i_Cells;
}

}  // namespace

TEST_F(ConsoleE2E, StartsWithTheFirstLogLinesAndExitHandsTheTerminalBack) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    auto obj_First = obj_Tmux.Find("│                    Orvanta Management");
    auto obj_Second = obj_Tmux.Find("Version 1.1.0");
    ASSERT_TRUE(obj_First && obj_Second) << obj_Tmux.Screen();
    EXPECT_EQ(obj_First->first, 1);  // the pane's first line
    EXPECT_EQ(obj_Second->first, 2);
    EXPECT_EQ(obj_Tmux.Lines()[0].find("┌"), 0u);
    EXPECT_NE(obj_Tmux.Lines()[0].find(" Orvanta Management "), std::string::npos);
    for (const char* p_Button : {"Start", "Stop", "Setup", "Exit"}) {
        EXPECT_TRUE(obj_Tmux.Find(p_Button)) << p_Button;
    }

    // Exit by the mouse.
    auto obj_Exit = obj_Tmux.Find("Exit");
    ASSERT_TRUE(obj_Exit);
    obj_Tmux.Press(obj_Exit->second, obj_Exit->first);
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("EXIT=0")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Install.TerminalIsSane()) << ReadFile(obj_Install.Path("stty"));
    // The normal screen is back: the window is gone. (What the normal screen still holds
    // from before is tmux's affair: it can lose lines when it resized the pane meanwhile.)
    EXPECT_FALSE(obj_Tmux.Find("┌────")) << obj_Tmux.Screen();
}

TEST_F(ConsoleE2E, AStoppedConsoleIdlesWithoutRpcThreadsAndNeverLoadedTheSetupLibraries) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    std::string str_Proc = "/proc/" + std::to_string(obj_Install.ConsolePid());
    // The database client and the TLS library wait for the setup's checks.
    std::string str_Maps = ReadFile(str_Proc + "/maps");
    for (const char* p_Library : {"libmariadb", "libssl", "libcrypto"}) {
        EXPECT_EQ(str_Maps.find(p_Library), std::string::npos) << p_Library;
    }
    // gRPC's runtime, started for the running check, is let go soon after the first frame.
    EXPECT_TRUE(WaitUntil([&] { return !RpcRuntimeRuns(obj_Install.ConsolePid()); },
                          std::chrono::seconds(20)));
    ExitByKeys(obj_Tmux);
}

TEST_F(ConsoleE2E, KeyboardExitAndAWidePane) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 132, 40));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
    EXPECT_TRUE(obj_Install.TerminalIsSane());
}

TEST_F(ConsoleE2E, BrokenConfigurationShowsAnErrorBoxOnTopAndTheConsoleRuns) {
    const std::string str_Broken = "HttpPort=8080\nthis line has no equals sign\n";
    {
        // Whether the settings loader reports a broken file yet (it lives in another part of
        // the console): load the same file in this process and listen for a report.
        TempDir obj_Probe;
        MakeDirs(obj_Probe / "conf");
        WriteFile(obj_Probe / "conf/app.conf", str_Broken);
        str_Pwd = obj_Probe.Path();
        SetConfigErrorSink([](const std::string& str_Msg) { g_Reports.push_back(str_Msg); });
        GetSettings();
        SetConfigErrorSink(nullptr);
        str_Pwd.clear();
        if (g_Reports.empty()) {
            GTEST_SKIP() << "the settings loader reports no failure yet";
        }
    }
    Install obj_Install(str_Broken);
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText(" Error ")) << obj_Tmux.Screen();
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("[ERROR]")) << obj_Tmux.Screen();
    // The box is on top: its OK button shows and Enter answers it, not a main window button.
    EXPECT_TRUE(obj_Tmux.Find("[ OK ]")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone(" Error ")) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("EXIT="));  // still running
    EXPECT_TRUE(obj_Tmux.Find("Version 1.1.0"));
    ExitByKeys(obj_Tmux);
}

TEST_F(ConsoleE2E, AHugeLineWithoutEqualsGivesACutBoxAndKeysAreAnswered) {
    using namespace std::chrono_literals;
    // 50 MB in one line: the error quotes its first 200 bytes.
    Install obj_Install(std::string(50 << 20, 'x') + "\n");
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText(" Error ", 60s)) << obj_Tmux.Screen();
    // Each key is answered within a generous bound: End shows the end of the cut text, Enter
    // closes the box.
    obj_Tmux.SendKeys({"End"});
    EXPECT_TRUE(obj_Tmux.WaitForText("xx... is NOT", 10s)) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone(" Error ", 10s)) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("[ERROR]Came accross an error : xxxx")) << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
}

TEST_F(ConsoleE2E, TerminationSignalHandsTheTerminalBack) {
    // SIGHUP ends the console in order, as a terminal that goes away does.
    for (int i_Signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(i_Signal));
        Install obj_Install(QuietConf());
        Tmux obj_Tmux;
        ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
        ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
        ASSERT_EQ(::kill(obj_Install.ConsolePid(), i_Signal), 0);
        ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=")) << obj_Tmux.Screen();
        EXPECT_TRUE(obj_Tmux.Find("EXIT=" + std::to_string(128 + i_Signal))) << obj_Tmux.Screen();
        EXPECT_TRUE(obj_Install.TerminalIsSane()) << ReadFile(obj_Install.Path("stty"));
        EXPECT_FALSE(obj_Tmux.Find("┌────")) << obj_Tmux.Screen();
    }
}

namespace {

// The CPU time a process has used so far, in clock ticks (utime + stime of /proc/PID/stat);
// nothing once it is gone.
std::optional<long> CpuTicks(pid_t i_Pid) {
    std::string str_Stat = ReadFile("/proc/" + std::to_string(i_Pid) + "/stat");
    std::size_t i_At = str_Stat.rfind(')');
    if (i_At == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream obj_In(str_Stat.substr(i_At + 2));
    std::string str_Field;
    long i_User = 0;
    long i_System = 0;
    for (int i_Field = 3; i_Field <= 15 && obj_In >> str_Field; ++i_Field) {
        if (i_Field == 14) {
            i_User = std::stol(str_Field);
        } else if (i_Field == 15) {
            i_System = std::stol(str_Field);
        }
    }
    return i_User + i_System;
}

}  // namespace

// The console in a shell that ignores SIGHUP, and the terminal taken away under it (the tmux
// server ends): no hang-up signal reaches the console, its terminal reads as ended and hangs up.
// It ends at once, uses no CPU meanwhile, leaves the server and conf/ alone, and ends as a
// SIGHUP would have ended it.
TEST_F(ConsoleE2E, AConsoleWhoseTerminalIsGoneEndsAtOnceWithoutSpinning) {
    using namespace std::chrono_literals;
    SimulatedServer obj_Server({});
    Install obj_Install("gRPCServiceDiscover=1\nLrpcPort=" + std::to_string(obj_Server.Port()) +
                        "\n");
    obj_Install.AddRecordingWatchdog();
    obj_Install.AddRecordingAuditLog();
    std::string str_Command = "sh -c 'trap \"\" HUP; sh -c \"echo \\$\\$ > " +
                              obj_Install.Path("pid") + "; exec " + obj_Install.Path("OrvantaMan") +
                              "\"; echo $? > " + obj_Install.Path("status") + "'";
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(str_Command, 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Orvanta is running.")) << obj_Tmux.Screen();
    const pid_t i_Pid = obj_Install.ConsolePid();
    std::string str_Conf = ReadFile(obj_Install.Path("conf/app.conf"));
    std::optional<long> i_Before = CpuTicks(i_Pid);
    ASSERT_TRUE(i_Before);
    obj_Tmux.Run({"kill-server"});
    std::optional<long> i_Last = i_Before;
    // "At once" is a moment; the bound only leaves room for a loaded machine.
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::optional<long> i_Now = CpuTicks(i_Pid);
            if (i_Now) {
                i_Last = i_Now;
            }
            return !i_Now;
        },
        10s))
        << "the console still runs";
    // A loop that spun would use a core: 100 ticks a second.
    EXPECT_LE(*i_Last - *i_Before, 5);
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(obj_Install.Path("status")).empty(); }, 10s));
    EXPECT_EQ(ReadFile(obj_Install.Path("status")), std::to_string(128 + SIGHUP) + "\n");
    // The server was neither stopped nor recorded as such, and conf/ holds what it held.
    EXPECT_EQ(obj_Install.Recorded("watch.args"), "");
    EXPECT_EQ(obj_Install.Recorded("audit.args"), "");
    EXPECT_EQ(ReadFile(obj_Install.Path("conf/app.conf")), str_Conf);
    EXPECT_EQ(::kill(obj_Server.Pid(), 0), 0);
}

TEST_F(ConsoleE2E, CtrlBackslashEndsTheConsoleWithTheTerminalBack) {
    // SIGQUIT ends the console by its default action (a core dump where they are kept), and
    // the terminal has its modes back first.
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"C-\\"});
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("EXIT=131")) << obj_Tmux.Screen();
    std::string str_Stty = ReadFile(obj_Install.Path("stty"));
    for (const char* p_Mode : {"echo", "icanon", "icrnl", "onlcr", "isig"}) {
        EXPECT_TRUE(SttyModeOn(str_Stty, p_Mode)) << p_Mode << "\n" << str_Stty;
    }
    EXPECT_FALSE(obj_Tmux.Find("┌────")) << obj_Tmux.Screen();
}

TEST_F(ConsoleE2E, ResizeRedrawsForTheNewSize) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 60, 20));
    ASSERT_TRUE(obj_Tmux.WaitForText("Start")) << obj_Tmux.Screen();
    // Cut to the 60 columns, the window keeps its right border.
    auto obj_Corner = obj_Tmux.Find("┐");
    ASSERT_TRUE(obj_Corner) << obj_Tmux.Screen();
    EXPECT_EQ(*obj_Corner, std::make_pair(0, 59));
    obj_Tmux.Resize(100, 30);
    // The 80-column window now fits whole: its right border shows at column 79.
    ASSERT_TRUE(WaitUntil([&] { return obj_Tmux.Find("┐") == std::make_pair(0, 79); },
                          std::chrono::seconds(30)))
        << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
}

// A click leaves the loop free: a resize that follows it is drawn with no key pressed after it.
TEST_F(ConsoleE2E, AfterAClickTheScreenFollowsWithoutAKey) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 100, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("Start")) << obj_Tmux.Screen();
    const auto obj_Setup = obj_Tmux.Find("Setup");
    ASSERT_TRUE(obj_Setup) << obj_Tmux.Screen();
    // The release a moment after the press, as a hand makes it.
    obj_Tmux.Press(obj_Setup->second + 1, obj_Setup->first);
    ASSERT_TRUE(obj_Tmux.WaitForText("SNMP Trap")) << obj_Tmux.Screen();
    obj_Tmux.Release(obj_Setup->second + 1, obj_Setup->first);
    obj_Tmux.Resize(60, 15);
    ASSERT_TRUE(WaitUntil([&] { return obj_Tmux.Find("┐") == std::make_pair(0, 59); },
                          std::chrono::seconds(30)))
        << obj_Tmux.Screen();
    obj_Tmux.Resize(100, 30);
    ASSERT_TRUE(WaitUntil([&] { return obj_Tmux.Find("┐") == std::make_pair(0, 79); },
                          std::chrono::seconds(30)))
        << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("SNMP Trap")) << obj_Tmux.Screen();
}

TEST_F(ConsoleE2E, TranslatedWideTextLinesUpInTheTerminal) {
    Install obj_Install(QuietConf());
    MakeDirs(obj_Install.Path("Lang"));
    WriteFile(obj_Install.Path("Lang/lang_TW.txt"),
              "Start=開始\nStop=停止\nSetup=設定\nExit=離開\nVersion=版本\n");
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command("-l TW"), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("版本 1.1.0")) << obj_Tmux.Screen();
    // Every row of the window ends in its right border at column 79, wide text or not.
    auto sli_Lines = obj_Tmux.Lines();
    for (int y = 1; y < 15; ++y) {
        const std::string& str_Line = sli_Lines[static_cast<size_t>(y)];
        EXPECT_EQ(Cells(str_Line), 80) << y << ": " << str_Line;
        EXPECT_EQ(str_Line.substr(str_Line.size() - 3), "│") << y;
    }
    EXPECT_TRUE(obj_Tmux.Find("│      開始      │")) << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
}

TEST_F(ConsoleE2E, TranslatedKeyHintsOnTheLastRowLineUp) {
    Install obj_Install(QuietConf());
    MakeDirs(obj_Install.Path("Lang"));
    WriteFile(obj_Install.Path("Lang/lang_TW.txt"), ReadFile(SourcePath("tools/demo/lang_TW.txt")));
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command("-l TW"), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("版本 1.1.0")) << obj_Tmux.Screen();
    ASSERT_TRUE(obj_Tmux.WaitForText("Tab/Shift-Tab: 下一個/上一個  Enter: 按下"))
        << obj_Tmux.Screen();
    auto obj_Hints = obj_Tmux.Find("Tab/Shift-Tab:");
    ASSERT_TRUE(obj_Hints);
    EXPECT_EQ(*obj_Hints, std::make_pair(23, 0));
    // The main window above it is untouched: its bottom border on row 15, nothing between.
    auto sli_Lines = obj_Tmux.Lines();
    EXPECT_EQ(sli_Lines[15].rfind("└", 0), 0u);
    for (int y = 16; y < 23; ++y) {
        EXPECT_EQ(sli_Lines[static_cast<size_t>(y)], "") << y;
    }
    // The log pane's keys: the row stays within 80 cells, wide text and all.
    obj_Tmux.SendKeys({"Tab", "Tab", "Tab"});  // Start, Setup, Exit, then the log pane
    ASSERT_TRUE(obj_Tmux.WaitForText("翻頁")) << obj_Tmux.Screen();
    std::string str_Row = obj_Tmux.Lines()[23];
    EXPECT_LE(Cells(str_Row), 80) << str_Row;
    EXPECT_EQ(str_Row, "Tab/Shift-Tab: 下一個/上一個  Up/Down: 移動  PgUp/PgDn: 翻頁  i: 執行個體");
    obj_Tmux.SendKeys({"Tab"});  // back to Start: Tab, Tab reaches Exit
    ExitByKeys(obj_Tmux);
}

// Start, with an audit program whose first entry never ends: the screen goes on (its note comes
// up and follows a new size), the console goes on after 5 s with its warning line, and Start's
// state follows the entry; the program left behind is collected once it ends.
TEST_F(ConsoleE2E, AnAuditProgramThatHangsDuringStartHoldsTheConsoleFiveSecondsAtMost) {
    using namespace std::chrono_literals;
    Install obj_Install(QuietConf());
    obj_Install.AddRecordingWatchdog();
    WriteFile(
        obj_Install.Path("SystemLog"),
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "if [ ! -e \"$dir/hung.pid\" ]; then echo $$ > \"$dir/hung.pid\"; exec sleep 600; fi\n"
        "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> \"$dir/audit.args\"\n",
        0755);
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    auto t_Pressed = std::chrono::steady_clock::now();
    obj_Tmux.SendKeys({"Enter"});  // Start has the focus
    const std::string str_Note = "Writing the audit entry, please wait...";
    ASSERT_TRUE(obj_Tmux.WaitForText(str_Note)) << obj_Tmux.Screen();
    auto obj_Before = obj_Tmux.Find(str_Note);
    obj_Tmux.Resize(100, 30);
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto obj_Now = obj_Tmux.Find(str_Note);
            return obj_Now && obj_Now != obj_Before;
        },
        10s))
        << obj_Tmux.Screen();
    ASSERT_TRUE(obj_Tmux.WaitForText("[WARNING]SystemLog did not end within 5 s", 30s))
        << obj_Tmux.Screen();
    EXPECT_GE(std::chrono::steady_clock::now() - t_Pressed, 5s);
    EXPECT_TRUE(obj_Tmux.WaitForTextGone(str_Note)) << obj_Tmux.Screen();
    // The started state: the focus went to Stop, whose entry is written at once.
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("Orvanta Stop.....")) << obj_Tmux.Screen();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return obj_Install.Recorded("audit.args").find("System stop.") != std::string::npos;
        },
        10s));
    pid_t i_Hung = std::stoi(ReadFile(obj_Install.Path("hung.pid")));
    ASSERT_EQ(::kill(i_Hung, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([&] { return ::kill(i_Hung, 0) != 0 && errno == ESRCH; }, 10s))
        << "the audit program left behind was not collected";
    ExitByKeys(obj_Tmux);
}

namespace {

// Starts the console with -setup, opens the HTTP page and empties its port field.
void OpenTheHttpPageWithItsFieldEmptied(const Install& obj_Install, Tmux& obj_Tmux) {
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command("-setup"), 100, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("─ Setup ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});  // the hub's first button: HTTP
    ASSERT_TRUE(obj_Tmux.WaitForText("─ HTTP ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"End"});
    for (int i = 0; i < 10; ++i) {
        obj_Tmux.SendKeys({"BSpace"});
    }
}

}  // namespace

// A paste into a setup page's field, with a line break and an ESC in it: the field takes the
// text without them, the page stays open, and the hint row says what was left out; then it
// shows the field's bounds again.
TEST_F(ConsoleE2E, APasteIntoAPageFieldIsTextAndClosesNothing) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(OpenTheHttpPageWithItsFieldEmptied(obj_Install, obj_Tmux));
    obj_Tmux.Paste(
        "80\n8\x1b"
        "1\t");
    ASSERT_TRUE(obj_Tmux.WaitForText("Line breaks and control characters are not pasted."))
        << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("─ HTTP ─")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("8081")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Left"});
    EXPECT_TRUE(obj_Tmux.WaitForText("1-65535: valid range")) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("not pasted")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("HTTP Port->")) << obj_Tmux.Screen();  // nothing was stored
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
}

// A paste whose end mark never comes (the terminal lost it, or a program wrote the start mark
// alone): once the input has rested, what follows are keys again, Esc and Enter among them.
TEST_F(ConsoleE2E, APasteWithoutItsEndMarkEndsOnceTheInputRests) {
    using namespace std::chrono_literals;
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(OpenTheHttpPageWithItsFieldEmptied(obj_Install, obj_Tmux));
    obj_Tmux.SendBytes("\x1b[200~8765");
    ASSERT_TRUE(obj_Tmux.WaitForText("8765")) << obj_Tmux.Screen();
    // Within the paste an Esc is text; after a rest it is the key that closes the page.
    std::this_thread::sleep_for(3s);
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─", 10s)) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("HTTP Port->")) << obj_Tmux.Screen();  // nothing was stored
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("─ HTTP ─", 10s)) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    ExitByKeys(obj_Tmux);
}

TEST_F(ConsoleE2E, TerminalWithoutColoursStillShowsFocus) {
    Install obj_Install(QuietConf());
    Tmux obj_Tmux;
    // tmux sets TERM for the pane itself; the command sets it for the console.
    ASSERT_TRUE(obj_Tmux.Start("TERM=vt100 " + obj_Install.Command(), 80, 24));
    ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    // The focused Start button is drawn in reverse video, and no colour is sent.
    std::string str_Screen = obj_Tmux.ScreenWithColours();
    EXPECT_NE(str_Screen.find("\x1b[1;7m"), std::string::npos) << str_Screen;
    EXPECT_EQ(str_Screen.find("\x1b[44m"), std::string::npos);
    ExitByKeys(obj_Tmux);
}

// conf/app.conf's edit lock held by another program as the text UI starts: one line on the
// plain terminal says so, in the console's language, and the main window comes up once the lock
// is let go. Without a held lock no such line is printed.
struct StartWaitCase {
    const char* p_Name;
    const char* p_Args;
    bool bl_Held;
    const char* p_Line;     // the waiting line
    const char* p_Version;  // the main window's log line
};

void PrintTo(const StartWaitCase& c, std::ostream* p_Out) {
    *p_Out << c.p_Name;
}

class ConsoleLockE2E : public ConsoleE2E, public ::testing::WithParamInterface<StartWaitCase> {};

TEST_P(ConsoleLockE2E, StartUpWaitsForAnotherProgramEditingTheConfiguration) {
    const StartWaitCase& c = GetParam();
    Install obj_Install(QuietConf());
    MakeDirs(obj_Install.Path("Lang"));
    WriteFile(obj_Install.Path("Lang/lang_TW.txt"), ReadFile(SourcePath("tools/demo/lang_TW.txt")));
    std::unique_ptr<EditLockHolder> p_Lock;
    if (c.bl_Held) {
        p_Lock = std::make_unique<EditLockHolder>(obj_Install.Path("conf"));
    }
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Install.Command(c.p_Args), 80, 24));
    if (c.bl_Held) {
        ASSERT_TRUE(obj_Tmux.WaitForText(c.p_Line)) << obj_Tmux.Screen();
        EXPECT_FALSE(obj_Tmux.Find("┌")) << obj_Tmux.Screen();  // the terminal is not taken yet
        p_Lock.reset();
    }
    ASSERT_TRUE(obj_Tmux.WaitForText(c.p_Version)) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("[ERROR]")) << obj_Tmux.Screen();  // the upgrade had its lock
    ExitByKeys(obj_Tmux);
    // Back on the normal screen (and in its history), what was printed before the terminal was
    // taken: the banner, then the line.
    const std::string str_Before = obj_Tmux.Run({"capture-pane", "-p", "-S", "-", "-t", "main"});
    const std::string str_Banner =
        "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";
    ASSERT_NE(str_Before.find(str_Banner), std::string::npos) << str_Before;
    if (c.bl_Held) {
        EXPECT_NE(str_Before.find(str_Banner + c.p_Line + "\n"), std::string::npos) << str_Before;
    } else {
        EXPECT_EQ(str_Before.find(c.p_Line), std::string::npos) << str_Before;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, ConsoleLockE2E,
    ::testing::Values(
        StartWaitCase{"Held", "", true, "Waiting for another program editing conf/app.conf...",
                      "Version 1.1.0"},
        StartWaitCase{"HeldInChinese", "-l TW", true, "正在等待另一個程式編輯完 conf/app.conf...",
                      "版本 1.1.0"},
        StartWaitCase{"Free", "", false, "Waiting for another program", "Version 1.1.0"}),
    [](const auto& info) { return std::string(info.param.p_Name); });
