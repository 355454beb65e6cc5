// The settings Orvanta last ran with, on demo installs: the text UI keeps conf/app.conf.good
// after a Start the simulated server answers, offers it back after a Start it never answers,
// and Yes restores exactly the differing keys; -restore, -check and -start as a script runs
// them, with every .good that cannot be used.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/SettingsMerge.h"
#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/EditLock.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TextLines.h"
#include "support/Tmux.h"
#include "support/TmuxSteps.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";
const std::string kPassword = "Pw-Never-Shown-9";

std::string Port() {
    return std::to_string(FreeTcpPort());
}

std::vector<std::string> OutputLines(const RunResult& r) {
    EXPECT_TRUE(r.str_Stdout.starts_with(kBanner)) << r.str_Stdout;
    return Lines(r.str_Stdout.substr(std::min(kBanner.size(), r.str_Stdout.size())));
}

// The console in the program's directory, as a script runs it.
RunResult Console(const DemoInstall& obj_Demo, const std::vector<std::string>& sli_Args,
                  const std::vector<std::string>& sli_Before = {}) {
    std::vector<std::string> sli_Argv = sli_Before;
    sli_Argv.push_back(obj_Demo / "OrvantaMan");
    sli_Argv.insert(sli_Argv.end(), sli_Args.begin(), sli_Args.end());
    RunOptions obj_Opt;
    obj_Opt.str_Cwd = "/";
    obj_Opt.obj_Timeout = 60s;
    return RunProcess(sli_Argv, obj_Opt);
}

struct FileStamp {
    ino_t i_Ino = 0;
    std::int64_t i_MtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& str_Path) {
    struct stat obj_St {};
    EXPECT_EQ(::lstat(str_Path.c_str(), &obj_St), 0) << str_Path;
    return {obj_St.st_ino, obj_St.st_mtim.tv_sec * 1000000000LL + obj_St.st_mtim.tv_nsec};
}

size_t CountOf(const std::string& str_Text, const std::string& str_Part) {
    size_t i_Count = 0;
    for (size_t i = str_Text.find(str_Part); i != std::string::npos;
         i = str_Text.find(str_Part, i + 1)) {
        ++i_Count;
    }
    return i_Count;
}

// When .good was kept, as the question names it (local time).
std::string KeptTime(const struct stat& obj_Kept) {
    char a_Time[32];
    std::tm obj_Tm{};
    ::localtime_r(&obj_Kept.st_mtime, &obj_Tm);
    std::strftime(a_Time, sizeof a_Time, "%Y-%m-%d %H:%M", &obj_Tm);
    return a_Time;
}

class RestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
        ASSERT_TRUE(obj_Demo.Made());
    }
    std::string Conf() const { return ReadFile(obj_Demo / "conf/app.conf"); }
    std::string Good() const { return obj_Demo / "conf/app.conf.good"; }
    // The demo runs the console with the monitor's short waits, and its server starts at once.
    void UseShortWaits() {
        std::filesystem::remove(obj_Demo / "OrvantaMan");
        std::filesystem::create_symlink(BuildPath("tests/e2e/orvantaman_short_waits"),
                                        obj_Demo / "OrvantaMan");
        WriteFile(obj_Demo / "demo.env", ReadFile(obj_Demo / "demo.env") + "DEMO_START_DELAY=0\n");
    }
    // The console in tmux, its start-up's running check made.
    void OpenConsole(Tmux& obj_Tmux, int i_Rows = 34) {
        ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan; echo EXIT=$?", 120, i_Rows));
        ASSERT_TRUE(obj_Tmux.WaitForText("Version 1.1.0")) << obj_Tmux.Screen();
    }
    // The console in tmux, and a Start from its button that the server answers, so that the
    // settings it started with are kept as .good.
    void StartKeepingGood(Tmux& obj_Tmux) {
        ASSERT_NO_FATAL_FAILURE(OpenConsole(obj_Tmux));
        obj_Tmux.SendKeys({"Enter"});  // Start
        ASSERT_TRUE(obj_Tmux.WaitForText("Settings kept as those Orvanta last ran with."))
            << obj_Tmux.Screen();
    }
    // A Start from the button that the server never answers: the stop box first, and the
    // question once it is closed.
    void FailedStartUntilOffer(Tmux& obj_Tmux) {
        obj_Tmux.SendKeys({"Enter"});  // Start
        ASSERT_TRUE(obj_Tmux.WaitForText("[ERROR]Orvanta was stoped due to an error!", 60s))
            << obj_Tmux.Screen();
        EXPECT_FALSE(obj_Tmux.Find("Restore them?")) << obj_Tmux.Screen();
        obj_Tmux.SendKeys({"Enter"});  // OK on the stop box
        ASSERT_TRUE(obj_Tmux.WaitForText("Restore them?")) << obj_Tmux.Screen();
    }
    // A Start from the button that the server answers, then Exit once the monitor has made
    // i_Checks more running checks (those of the Start itself among them): the first answer
    // has reached the window by the last, and Exit waits for the keeping it started.
    void StartThenExit(Tmux& obj_Tmux, size_t i_Checks) {
        auto fn_Checks = [&] {
            return CountOf(ReadFile(obj_Demo / "sim/server.log"), "IsOrvantaStart");
        };
        const size_t i_Before = fn_Checks();
        obj_Tmux.SendKeys({"Enter"});  // Start
        ASSERT_TRUE(WaitUntil([&] { return fn_Checks() >= i_Before + i_Checks; }, 30s))
            << obj_Tmux.Screen();
        obj_Tmux.SendKeys({"Tab", "Enter"});  // started: focus on Stop, Tab to Exit
        ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=0")) << obj_Tmux.Screen();
    }
    // -set of HttpPort and SyslogPort to new free ports; their values.
    std::pair<std::string, std::string> SetTwoPorts() {
        const std::string str_Http = Port();
        const std::string str_Syslog = Port();
        EXPECT_EQ(Console(obj_Demo, {"-set", "HttpPort=" + str_Http, "SyslogPort=" + str_Syslog})
                      .i_ExitCode,
                  0);
        return {str_Http, str_Syslog};
    }
    DemoInstall obj_Demo;
};

// The text UI with the monitor's short waits: a Start the server answers keeps .good; after a
// change, a Start it never answers gives the stop box and the offer; Yes puts back exactly the
// two ports, with their log lines and the audit entry; the next Start keeps .good as it is.
TEST_F(RestoreTest, AFailedStartOffersTheLastGoodSettingsAndYesRestoresThem) {
    UseShortWaits();
    const auto [str_Http, str_Syslog] = SetTwoPorts();
    const std::string str_Ran = Conf();

    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(StartKeepingGood(obj_Tmux));
    EXPECT_EQ(ReadFile(Good()), str_Ran);
    struct stat obj_Conf {};
    struct stat obj_Kept {};
    ASSERT_EQ(::stat((obj_Demo / "conf/app.conf").c_str(), &obj_Conf), 0);
    ASSERT_EQ(::stat(Good().c_str(), &obj_Kept), 0);
    EXPECT_EQ(obj_Kept.st_mode, obj_Conf.st_mode);
    EXPECT_EQ(obj_Kept.st_uid, obj_Conf.st_uid);
    obj_Tmux.SendKeys({"Enter"});  // Stop
    ASSERT_TRUE(WaitUntil([&] { return !obj_Demo.ServerRuns(); }, 30s));

    // The two ports changed again.
    const auto [str_NewHttp, str_NewSyslog] = SetTwoPorts();
    const std::string str_Failing = Conf();
    WriteFile(obj_Demo / "sim/unimplemented", "");
    ASSERT_NO_FATAL_FAILURE(FailedStartUntilOffer(obj_Tmux));
    const std::string str_Time = KeptTime(obj_Kept);
    EXPECT_EQ(BoxMessage(obj_Tmux, "─ Confirm ─"),
              "Orvanta did not start. These settings differ from those it last ran with (" +
                  str_Time + "): HttpPort " + str_NewHttp + " (was " + str_Http + "), SyslogPort " +
                  str_NewSyslog + " (was " + str_Syslog + "). Restore them?")
        << obj_Tmux.Screen();

    obj_Tmux.SendKeys({"BTab", "Enter"});  // from No to Yes
    ASSERT_TRUE(obj_Tmux.WaitForText("Press Start to start Orvanta with them."))
        << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("HttpPort: " + str_NewHttp + " -> " + str_Http)) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("SyslogPort: " + str_NewSyslog + " -> " + str_Syslog))
        << obj_Tmux.Screen();
    EXPECT_EQ(Conf(), WithLines(str_Failing, {{"HttpPort", str_Http}, {"SyslogPort", str_Syslog}}));
    EXPECT_EQ(Conf(), str_Ran);
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Failing);
    EXPECT_EQ(
        obj_Demo.AuditEntries("restored"),
        std::vector<std::string>{"USER\tSystem setup restored: HttpPort, SyslogPort.\tSuccess"});
    EXPECT_EQ(ReadFile(Good()), str_Ran);
    obj_Tmux.SendKeys({"Enter"});  // OK on the notice
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();

    // The server that never answered goes; the next Start is answered with the restored
    // settings, whose text .good holds already.
    ASSERT_TRUE(obj_Demo.Watchdog("-stop"));
    std::filesystem::remove(obj_Demo / "sim/unimplemented");
    const FileStamp obj_Before = StampOf(Good());
    // The Start's own check finds no server: two of the monitor's.
    ASSERT_NO_FATAL_FAILURE(StartThenExit(obj_Tmux, 2));
    EXPECT_EQ(StampOf(Good()), obj_Before);
    EXPECT_EQ(ReadFile(Good()), str_Ran);
    EXPECT_EQ(obj_Demo.AuditEntries("restored").size(), 1u);
}

// Two consoles: while one asks, the other (-set here, which writes as a commit does) changes an
// offered key. Yes then writes nothing and says which key changed.
TEST_F(RestoreTest, AnOfferedKeyChangedMeanwhileRefusesTheRestore) {
    UseShortWaits();
    SetTwoPorts();
    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(StartKeepingGood(obj_Tmux));
    obj_Tmux.SendKeys({"Enter"});  // Stop
    ASSERT_TRUE(WaitUntil([&] { return !obj_Demo.ServerRuns(); }, 30s));
    const auto [str_Http, str_Syslog] = SetTwoPorts();
    WriteFile(obj_Demo / "sim/unimplemented", "");
    obj_Tmux.SendKeys({"Enter"});  // Start: the server never answers
    ASSERT_TRUE(obj_Tmux.WaitForText("[ERROR]Orvanta was stoped due to an error!", 60s))
        << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});  // OK on the stop box
    ASSERT_TRUE(obj_Tmux.WaitForText("Restore them?")) << obj_Tmux.Screen();

    const std::string str_Other = Port();
    ASSERT_EQ(Console(obj_Demo, {"-set", "HttpPort=" + str_Other}).i_ExitCode, 0);
    const std::string str_Before = Conf();
    obj_Tmux.SendKeys({"BTab", "Enter"});  // Yes
    ASSERT_TRUE(WaitUntil([&] { return !BoxMessage(obj_Tmux, "─ Warning ─").empty(); }, 30s))
        << obj_Tmux.Screen();
    EXPECT_EQ(BoxMessage(obj_Tmux, "─ Warning ─"),
              "conf/app.conf was changed by another program since the restore was offered: "
              "HttpPort (now " +
                  str_Other + ", then " + str_Http + "). Nothing was restored.")
        << obj_Tmux.Screen();
    EXPECT_EQ(Conf(), str_Before);
    EXPECT_TRUE(obj_Demo.AuditEntries("restored").empty());
}

// Many differing keys: the offer lists the first 8 in writer order, then how many more, and a
// password only as "(hidden)". The .good here is laid down by hand; the Start is the console's.
TEST_F(RestoreTest, TheOfferListsEightKeysThenHowManyMoreAndHidesThePassword) {
    UseShortWaits();
    const std::string str_Conf = Conf();
    std::vector<std::pair<std::string, std::string>> sli_Good;
    std::vector<std::string> sli_Listed;
    for (const std::string& str_Key : WrittenKeys()) {
        const bool bl_Password = str_Key == "SyslogDbPassword";
        // Two ports fewer, so that the password comes among the first eight.
        if ((!bl_Password && !str_Key.ends_with("Port")) || str_Key == "SFlowPort" ||
            str_Key == "IPFIXPort") {
            continue;
        }
        const std::string str_Now = ConfValue(str_Conf, str_Key);
        const std::string str_Good = bl_Password ? kPassword : Port();
        sli_Good.push_back({str_Key, str_Good});
        sli_Listed.push_back(bl_Password ? str_Key + " (hidden) (was (hidden))"
                                         : str_Key + " " + str_Now + " (was " + str_Good + ")");
    }
    ASSERT_GT(sli_Listed.size(), 8u);
    ASSERT_NE(std::find(sli_Listed.begin(), sli_Listed.begin() + 8,
                        "SyslogDbPassword (hidden) (was (hidden))"),
              sli_Listed.begin() + 8);
    // And a value that no page stores, which the offer leaves out with a note in the log.
    sli_Good.push_back({"SFlowSamplingRate", "0"});
    WriteFile(Good(), WithLines(str_Conf, sli_Good));
    struct stat obj_Kept {};
    ASSERT_EQ(::stat(Good().c_str(), &obj_Kept), 0);
    WriteFile(obj_Demo / "sim/unimplemented", "");

    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(OpenConsole(obj_Tmux, 40));
    ASSERT_NO_FATAL_FAILURE(FailedStartUntilOffer(obj_Tmux));
    const std::string str_Time = KeptTime(obj_Kept);
    std::string str_List;
    for (size_t i = 0; i < 8; ++i) {
        str_List += (i == 0 ? "" : ", ") + sli_Listed[i];
    }
    str_List += ", and " + std::to_string(sli_Listed.size() - 8) + " more";
    EXPECT_EQ(BoxMessage(obj_Tmux, "─ Confirm ─"),
              "Orvanta did not start. These settings differ from those it last ran with (" +
                  str_Time + "): " + str_List + ". Restore them?")
        << obj_Tmux.Screen();
    EXPECT_EQ(obj_Tmux.Screen().find(kPassword), std::string::npos);
    EXPECT_TRUE(obj_Tmux.Find("[WARNING]SFlowSamplingRate: conf/app.conf.good holds a"))
        << obj_Tmux.Screen();

    // No, the focused answer: nothing changes.
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("Restore them?")) << obj_Tmux.Screen();
    EXPECT_EQ(Conf(), str_Conf);
    EXPECT_TRUE(obj_Demo.AuditEntries("restored").empty());
}

// After Yes the console goes on from the restored settings, as from settings it wrote itself:
// the setup shows them, and a restored port changed there again is the commit's one change,
// with no conflict with the restore. The console loaded the settings that fail; the .good here
// is laid down by hand.
TEST_F(RestoreTest, AfterYesTheSetupShowsTheRestoredSettingsAndCommitsOverThem) {
    UseShortWaits();
    const std::string str_Http = Port();
    WriteFile(Good(), WithLines(Conf(), {{"HttpPort", str_Http}, {"SyslogPort", Port()}}));
    WriteFile(obj_Demo / "sim/unimplemented", "");
    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(OpenConsole(obj_Tmux));
    ASSERT_NO_FATAL_FAILURE(FailedStartUntilOffer(obj_Tmux));
    obj_Tmux.SendKeys({"BTab", "Enter"});  // Yes
    ASSERT_NO_FATAL_FAILURE(WaitFor(obj_Tmux, "Press Start to start Orvanta with them."));
    const std::string str_Restored = Conf();
    ASSERT_EQ(str_Restored, ReadFile(Good()));
    obj_Tmux.SendKeys({"Enter"});  // OK on the notice
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();

    ASSERT_NO_FATAL_FAILURE(ClickOn(obj_Tmux, "Setup"));
    ASSERT_NO_FATAL_FAILURE(WaitFor(obj_Tmux, "─ Setup ─"));
    obj_Tmux.SendKeys({"Enter"});  // HTTP has the focus
    ASSERT_NO_FATAL_FAILURE(WaitFor(obj_Tmux, "─ HTTP ─"));
    EXPECT_TRUE(obj_Tmux.Find("Port   " + str_Http)) << obj_Tmux.Screen();
    const std::string str_NewHttp = Port();
    Retype(obj_Tmux, str_NewHttp);
    obj_Tmux.SendKeys({"Tab", "Enter"});  // OK: the switch is locked while HTTPS is off
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    ASSERT_NO_FATAL_FAILURE(ClickOn(obj_Tmux, "     OK     "));
    ASSERT_NO_FATAL_FAILURE(WaitFor(obj_Tmux, "Settings update successfully."));
    EXPECT_FALSE(obj_Tmux.Find(": kept ")) << obj_Tmux.Screen();  // nothing taken from the file
    EXPECT_EQ(Conf(), WithLines(str_Restored, {{"HttpPort", str_NewHttp}}));
    EXPECT_EQ(obj_Demo.AuditEntries("System setup:"),
              std::vector<std::string>{"USER\tSystem setup: HttpPort.\tSuccess"});
}

// How the server came to run before the console's Start.
struct RunningBefore {
    const char* p_Name;
    std::function<void(DemoInstall& obj_Demo)> fn_Start;
};

void PrintTo(const RunningBefore& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class AlreadyRunningE2E : public RestoreTest,
                          public ::testing::WithParamInterface<RunningBefore> {};

// A Start from the button that finds the server running keeps no .good, even once the server
// answers: it runs with settings read before, which conf/app.conf may no longer hold.
TEST_P(AlreadyRunningE2E, TheConsolesStartKeepsNoGood) {
    UseShortWaits();
    Tmux obj_Tmux;
    ASSERT_NO_FATAL_FAILURE(OpenConsole(obj_Tmux));  // the stopped state
    GetParam().fn_Start(obj_Demo);
    ASSERT_TRUE(WaitUntil([&] { return obj_Demo.ServerRuns(); }, 30s));
    // The Start's own check, then two of the monitor's.
    ASSERT_NO_FATAL_FAILURE(StartThenExit(obj_Tmux, 3));
    EXPECT_NE(::access(Good().c_str(), F_OK), 0) << "kept:\n" << ReadFile(Good());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlreadyRunningE2E,
    ::testing::Values(RunningBefore{"ByTheCommandLine",
                                    [](DemoInstall& d) {
                                        EXPECT_EQ(Console(d, {"-start"}).i_ExitCode, 0);
                                    }},
                      RunningBefore{"ByTheWatchdog",
                                    [](DemoInstall& d) { EXPECT_TRUE(d.Watchdog("-startvm")); }}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// -start ends at once and keeps nothing, whether the server comes up or not.
TEST_F(RestoreTest, StartFromTheCommandLineKeepsNothing) {
    auto r = Console(obj_Demo, {"-start"});
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
    ASSERT_TRUE(WaitUntil([&] { return obj_Demo.ServerRuns(); }, 30s));
    r = Console(obj_Demo, {"-start"});
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
    EXPECT_NE(::access(Good().c_str(), F_OK), 0);
}

// A run of -restore on a .good that the case prepares, and what it must give.
struct RestoreRun {
    std::vector<std::string> sli_Lines;  // after the banner; '*': any text
    int i_Status = 0;
    // The lines written back; none: conf/app.conf is not touched.
    std::vector<std::pair<std::string, std::string>> sli_Written{};
    std::string str_Audit{};
    std::vector<std::string> sli_Before{};  // what the console runs under (setpriv)
};

struct RestoreCase {
    const char* p_Name;
    std::function<RestoreRun(const DemoInstall& obj_Demo, std::string& str_Conf)> fn_Prepare;
};

void PrintTo(const RestoreCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class RestoreModeE2E : public RestoreTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreModeE2E, LinesStatusFileAndRecord) {
    std::string str_Conf = Conf();
    const RestoreRun obj_Run = GetParam().fn_Prepare(obj_Demo, str_Conf);
    WriteFile(obj_Demo / "conf/app.conf", str_Conf);
    const bool bl_Runs = obj_Demo.ServerRuns();

    auto r = Console(obj_Demo, {"-restore"}, obj_Run.sli_Before);
    EXPECT_EQ(r.i_ExitCode, obj_Run.i_Status) << r.str_Stdout << r.str_Stderr;
    EXPECT_EQ(r.str_Stderr, "");
    const std::vector<std::string> sli_Got = OutputLines(r);
    ASSERT_EQ(sli_Got.size(), obj_Run.sli_Lines.size()) << r.str_Stdout;
    for (size_t i = 0; i < sli_Got.size(); ++i) {
        EXPECT_TRUE(Matches(sli_Got[i], obj_Run.sli_Lines[i]))
            << sli_Got[i] << "\nwanted: " << obj_Run.sli_Lines[i];
    }
    if (obj_Run.sli_Written.empty()) {
        EXPECT_EQ(Conf(), str_Conf);
        EXPECT_NE(::access((obj_Demo / "conf/app.conf.prev").c_str(), F_OK), 0);
    } else {
        EXPECT_EQ(Conf(), WithLines(str_Conf, obj_Run.sli_Written));
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Conf);
    }
    EXPECT_EQ(obj_Demo.AuditEntries("restored"), obj_Run.str_Audit.empty()
                                                     ? std::vector<std::string>{}
                                                     : std::vector<std::string>{obj_Run.str_Audit});
    EXPECT_EQ(obj_Demo.ServerRuns(), bl_Runs);  // neither started nor stopped
    EXPECT_EQ(r.str_Stdout.find(kPassword), std::string::npos);
}

// .good as the console keeps it: the demo's text with the two ports it last ran with.
std::string GoodOf(const std::string& str_Conf, const std::string& str_Http,
                   const std::string& str_Syslog) {
    return WithLines(str_Conf, {{"HttpPort", str_Http}, {"SyslogPort", str_Syslog}});
}

// .good with a new HttpPort and the lines given, of which str_Key holds a value that no page
// stores (str_Why): HttpPort goes back, str_Key is left out with its note.
RestoreRun OneLeftOut(const DemoInstall& d, const std::string& str_Conf,
                      const std::vector<std::pair<std::string, std::string>>& sli_Lines,
                      const std::string& str_Key, const std::string& str_Why) {
    const std::string str_Http = Port();
    WriteFile(d / "conf/app.conf.good",
              WithLines(GoodOf(str_Conf, str_Http, ConfValue(str_Conf, "SyslogPort")), sli_Lines));
    return RestoreRun{
        .sli_Lines = {"Note: " + str_Key +
                          ": conf/app.conf.good holds a value that the setup does not store (" +
                          str_Why + "), so a restore does not put it back.",
                      "HttpPort: " + ConfValue(str_Conf, "HttpPort") + " -> " + str_Http,
                      "conf/app.conf: restored 1 setting(s)"},
        .sli_Written = {{"HttpPort", str_Http}},
        .str_Audit = "USER\tSystem setup restored: HttpPort.\tSuccess"};
}

RestoreRun Refused(const std::string& str_Reason) {
    return {.sli_Lines = {str_Reason, "conf/app.conf: not restored"}, .i_Status = 1};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreModeE2E,
    ::testing::Values(
        // Only the written keys that differ, in writer order; the line of a key the console
        // does not write stays as it is; a password only as "changed".
        RestoreCase{"TheDifferingWrittenKeysGoBack",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        const std::string str_Http = Port();
                        const std::string str_Syslog = Port();
                        WriteFile(
                            d / "conf/app.conf.good",
                            WithLines(GoodOf(str_Conf, str_Http, str_Syslog),
                                      {{"SyslogWorkers", "9"}, {"SyslogDbPassword", kPassword}}));
                        const std::string str_OldSyslog = ConfValue(str_Conf, "SyslogPort");
                        const std::string str_OldHttp = ConfValue(str_Conf, "HttpPort");
                        return RestoreRun{
                            .sli_Lines = {"HttpPort: " + str_OldHttp + " -> " + str_Http,
                                          "SyslogPort: " + str_OldSyslog + " -> " + str_Syslog,
                                          "SyslogDbPassword: changed",
                                          "conf/app.conf: restored 3 setting(s)"},
                            .sli_Written = {{"HttpPort", str_Http},
                                            {"SyslogPort", str_Syslog},
                                            {"SyslogDbPassword", kPassword}},
                            .str_Audit =
                                "USER\tSystem setup restored: HttpPort, SyslogPort, "
                                "SyslogDbPassword.\tSuccess"};
                    }},
        // Forms the console takes alike are no difference: quotes around a path, the queue on
        // 127.0.0.1.
        RestoreCase{"TheSameSettingsInOtherFormsAreNothingToRestore",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        const std::string str_Nsq = ConfValue(str_Conf, "NsqServer");
                        WriteFile(
                            d / "conf/app.conf.good",
                            WithLines(str_Conf, {{"HTTPSCertFile", "conf/server.crt"},
                                                 {"NsqServer", "127.0.0.1" + str_Nsq.substr(9)},
                                                 {"SyslogWorkers", "9"}}));
                        return RestoreRun{.sli_Lines = {"conf/app.conf: nothing to restore"}};
                    }},
        RestoreCase{"NoGood",
                    [](const DemoInstall&, std::string&) {
                        return Refused("conf/app.conf.good: none is kept yet*");
                    }},
        RestoreCase{"ADirectory",
                    [](const DemoInstall& d, std::string&) {
                        ::mkdir((d / "conf/app.conf.good").c_str(), 0755);
                        return Refused("read " + d / "conf/app.conf.good" + ": Is a directory");
                    }},
        RestoreCase{"AFifo",
                    [](const DemoInstall& d, std::string&) {
                        ::mkfifo((d / "conf/app.conf.good").c_str(), 0644);
                        return Refused("read " + d / "conf/app.conf.good" + ": not a regular file");
                    }},
        // Whatever a link leads to was never kept here, even a text that would do.
        RestoreCase{"ASymlinkToElsewhere",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        WriteFile(d / "elsewhere.conf", GoodOf(str_Conf, Port(), Port()));
                        std::filesystem::create_symlink(d / "elsewhere.conf",
                                                        d / "conf/app.conf.good");
                        return Refused("open " + d / "conf/app.conf.good" +
                                       ": a symbolic link, not the file the console keeps");
                    }},
        // Root without the rights that pass over a file's mode, as on a file system that
        // refuses root.
        RestoreCase{"Unreadable",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        WriteFile(d / "conf/app.conf.good", GoodOf(str_Conf, Port(), Port()), 0000);
                        RestoreRun obj_Run =
                            Refused("open " + d / "conf/app.conf.good" + ": Permission denied");
                        obj_Run.sli_Before = {"/usr/bin/setpriv",
                                              "--bounding-set=-dac_override,-dac_read_search",
                                              "--"};
                        return obj_Run;
                    }},
        RestoreCase{
            "Huge",
            [](const DemoInstall& d, std::string& str_Conf) {
                WriteFile(d / "conf/app.conf.good", GoodOf(str_Conf, Port(), Port()) + "# " +
                                                        std::string(1024 * 1024, 'x') + "\n");
                return Refused("read " + d / "conf/app.conf.good" + ": larger than 1048576 bytes");
            }},
        RestoreCase{"ABadLine",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        WriteFile(d / "conf/app.conf.good",
                                  GoodOf(str_Conf, Port(), Port()) + "this is no setting\n");
                        return Refused("conf/app.conf.good*");
                    }},
        RestoreCase{"ABadLineWithThePassword",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        WriteFile(d / "conf/app.conf.good", GoodOf(str_Conf, Port(), Port()) +
                                                                "SyslogDbPassword " + kPassword +
                                                                "\n");
                        return Refused("conf/app.conf.good*");
                    }},
        // A .good changed by hand: a value that no page stores is not put back, and says so;
        // the others are.
        RestoreCase{"AValueThePagesRefuse",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        return OneLeftOut(d, str_Conf, {{"SyslogPort", "99999"}}, "SyslogPort",
                                          "Port value is out of range.");
                    }},
        // A form of the file's that the setup never writes is left out as it stands in .good,
        // not put back in another form.
        RestoreCase{"TheQueuesPortAlone",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        return OneLeftOut(d, str_Conf, {{"NsqServer", "4150"}}, "NsqServer",
                                          "the value must be localhost: followed by the port.");
                    }},
        // The paths in quotes, as the demo writes them: put back without them.
        RestoreCase{
            "APathInQuotes",
            [](const DemoInstall& d, std::string& str_Conf) {
                RunProcess({"/bin/cp", d / "conf/server.crt", d / "conf/kept.crt"});
                const std::string str_Http = Port();
                WriteFile(d / "conf/app.conf.good",
                          WithLines(str_Conf, {{"HTTPSCertFile", "\"conf/kept.crt\""},
                                               {"HttpPort", str_Http}}));
                return RestoreRun{
                    .sli_Lines = {"HttpPort: " + ConfValue(str_Conf, "HttpPort") + " -> " +
                                      str_Http,
                                  "HTTPSCertFile: \"conf/server.crt\" -> conf/kept.crt",
                                  "conf/app.conf: restored 2 setting(s)"},
                    .sli_Written = {{"HttpPort", str_Http}, {"HTTPSCertFile", "conf/kept.crt"}},
                    .str_Audit = "USER\tSystem setup restored: HttpPort, HTTPSCertFile.\tSuccess"};
            }},
        RestoreCase{"AnEmptyGood",
                    [](const DemoInstall& d, std::string&) {
                        WriteFile(d / "conf/app.conf.good", "");
                        return Refused(
                            "conf/app.conf.good is empty, so its settings cannot be read.");
                    }},
        // conf/app.conf itself must be read whole before anything is written into it.
        RestoreCase{"ABadLineInAppConf",
                    [](const DemoInstall& d, std::string& str_Conf) {
                        WriteFile(d / "conf/app.conf.good", GoodOf(str_Conf, Port(), Port()));
                        str_Conf += "this is no setting\n";
                        return Refused("conf/app.conf*");
                    }}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// Another program holds the edit lock: -restore says that it waits, and restores once the lock
// is let go.
// conf/app.conf that cannot be opened is said as -check and -set say it.
TEST_F(RestoreTest, AMissingConfFileIsSaidAsTheOtherModesSayIt) {
    WriteFile(Good(), Conf());
    ASSERT_EQ(::unlink((obj_Demo / "conf/app.conf").c_str()), 0);
    for (const char* p_Mode : {"-restore", "-check"}) {
        SCOPED_TRACE(p_Mode);
        auto r = Console(obj_Demo, {p_Mode});
        EXPECT_EQ(r.i_ExitCode, 1);
        const std::vector<std::string> sli_Got = OutputLines(r);
        ASSERT_FALSE(sli_Got.empty()) << r.str_Stdout;
        EXPECT_TRUE(Matches(sli_Got.front(),
                            "conf/app.conf: open *conf/app.conf: No such file or directory"))
            << sli_Got.front();
    }
}

TEST_F(RestoreTest, RestoreWaitsForAnotherProgramEditingTheFile) {
    const std::string str_Conf = Conf();
    const std::string str_Http = Port();
    WriteFile(Good(), WithLines(str_Conf, {{"HttpPort", str_Http}}));
    auto p_Lock = std::make_unique<EditLockHolder>(obj_Demo / "conf");
    const std::string str_Out = obj_Demo / "restore.out";
    const std::string str_Err = obj_Demo / "restore.err";
    pid_t i_Pid =
        SpawnBackground({"/bin/sh", "-c", "\"$0\" -restore >\"$1\" 2>\"$2\"; echo $? >\"$1.rc\"",
                         obj_Demo / "OrvantaMan", str_Out, str_Err});
    const std::string str_Waiting = "Waiting for another program editing conf/app.conf...\n";
    // It waits 10 s from that line on: the lock is let go at once after it.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(str_Err) == str_Waiting; }, 30s))
        << ReadFile(str_Err);
    EXPECT_EQ(Conf(), str_Conf);
    p_Lock.reset();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(str_Out + ".rc").empty(); }, 30s));
    StopProcess(i_Pid);
    EXPECT_EQ(ReadFile(str_Out + ".rc"), "0\n");
    EXPECT_EQ(ReadFile(str_Out), kBanner + "HttpPort: " + ConfValue(str_Conf, "HttpPort") + " -> " +
                                     str_Http + "\nconf/app.conf: restored 1 setting(s)\n");
    EXPECT_EQ(Conf(), WithLines(str_Conf, {{"HttpPort", str_Http}}));
}

// -check names the settings that differ as a note; its status stays that of its problems.
TEST_F(RestoreTest, CheckNotesTheSettingsThatDifferFromThoseOrvantaLastRanWith) {
    const std::string str_Conf = Conf();
    WriteFile(Good(), GoodOf(str_Conf, Port(), Port()));
    auto r = Console(obj_Demo, {"-check"});
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout;
    EXPECT_EQ(OutputLines(r),
              (std::vector<std::string>{"Note: 2 setting(s) differ from those Orvanta last ran "
                                        "with: HttpPort, SyslogPort.",
                                        "conf/app.conf: OK"}));

    WriteFile(Good(), str_Conf);
    r = Console(obj_Demo, {"-check"});
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout;
    EXPECT_EQ(OutputLines(r), std::vector<std::string>{"conf/app.conf: OK"});
}

}  // namespace
