// Every instance in one view: -status in both modes and the Instances window, against a real etcd
// and real gRPC peers: a simulated server that answers, one that hangs (speaks HTTP/2, never
// answers), malformed registrations, and escape sequences in what a registration says.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/DemoInstall.h"
#include "support/Etcd.h"
#include "support/Install.h"
#include "support/MisbehavingServers.h"
#include "support/Process.h"
#include "support/SimulatedServer.h"
#include "support/Sockets.h"
#include "support/TextLines.h"
#include "support/Tmux.h"
#include "support/TmuxSteps.h"

using namespace testsupport;

namespace {

const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";
const std::string kPrefix = "/Orvanta/Services/Main/1.0";
// What a hostile registration puts in its texts: colours, a window title, a cleared screen.
const std::string kHostileId = "\\u001b[31mred\\u001b]0;pwned\\u0007";
const std::string kHostileName = "\\u001b[2J";

class InstancesE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
    }
    // An install that finds its servers through etcd, its own control port being i_LrpcPort.
    void UseDiscovery(int i_LrpcPort) {
        obj_Install.WriteConf(
            "gRPCServiceDiscover = 0\netcdClientPort = " + std::to_string(p_Etcd->ClientPort()) +
            "\nLrpcPort = " + std::to_string(i_LrpcPort) + "\n");
    }
    RunResult Status() {
        RunOptions obj_Opt;
        obj_Opt.str_Cwd = "/";  // it works in its own directory
        obj_Opt.obj_Timeout = std::chrono::seconds(60);
        return RunProcess({obj_Install.Program(), "-status"}, obj_Opt);
    }
    // The lines of -status after the banner.
    static std::vector<std::string> Report(const RunResult& r) {
        EXPECT_TRUE(r.str_Stdout.starts_with(kBanner)) << r.str_Stdout;
        return Lines(r.str_Stdout.substr(std::min(r.str_Stdout.size(), kBanner.size())));
    }
    std::unique_ptr<SimulatedServer> RegisteredServer(const std::string& str_Id) {
        return std::make_unique<SimulatedServer>(std::vector<std::string>{
            "--etcd-port", std::to_string(p_Etcd->ClientPort()), "--id", str_Id, "--weight", "3"});
    }
    static std::string Registration(const std::string& str_Id, const std::string& str_Address) {
        return "{\"InstanceId\":\"" + str_Id +
               "\",\"Name\":\"Main\",\"Version\":\"1.0\",\"Address\":\"" + str_Address + "\"}";
    }

    TestInstall obj_Install;
    std::unique_ptr<EtcdServer> p_Etcd;
};

struct DirectCase {
    const char* p_Name;
    bool bl_Running;
    int i_Status;
};

class StatusDirectE2E : public InstancesE2E, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(StatusDirectE2E, OneLineAndTheInitScriptStatus) {
    const DirectCase& c = GetParam();
    std::unique_ptr<SimulatedServer> p_Server;
    int i_Port = FreeTcpPort();
    if (c.bl_Running) {
        p_Server = std::make_unique<SimulatedServer>(std::vector<std::string>{});
        i_Port = p_Server->Port();
    }
    obj_Install.WriteConf("gRPCServiceDiscover = 1\nLrpcPort = " + std::to_string(i_Port) + "\n");
    RunResult r = Status();
    EXPECT_EQ(r.i_ExitCode, c.i_Status) << r.str_Stdout << r.str_Stderr;
    EXPECT_EQ(r.str_Stderr, "");
    std::vector<std::string> sli_Lines = Report(r);
    ASSERT_EQ(sli_Lines.size(), 1u) << r.str_Stdout;
    const std::string str_At = "127.0.0.1:" + std::to_string(i_Port);
    EXPECT_TRUE(MatchesEach(
        sli_Lines[0], c.bl_Running
                          ? "Orvanta: running (" + str_At + ", answered in * ms)"
                          : "Orvanta: not running (" + str_At + ": connect: Connection refused)"))
        << sli_Lines[0];
    if (p_Server) {
        // The running check alone: the last error stays the monitor's.
        EXPECT_EQ(p_Server->Peers("IsOrvantaStart").size(), 1u);
        EXPECT_EQ(p_Server->Peers("ResetLastError").size() + p_Server->Peers("GetLastError").size(),
                  0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusDirectE2E,
                         ::testing::Values(DirectCase{"Running", true, 0},
                                           DirectCase{"NotRunning", false, 3}),
                         [](const auto& info) { return std::string(info.param.p_Name); });

TEST_F(InstancesE2E, StatusInDiscoveryShowsEveryRegistrationAndItsAnswer) {
    p_Etcd = std::make_unique<EtcdServer>();
    auto p_Answering = RegisteredServer("answering");
    HangingServer obj_Hanging;
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/silent", Registration("silent", obj_Hanging.Address())));
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/malformed", "{\"Address\":"));
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/hostile",
                            "{\"InstanceId\":\"" + kHostileId + "\",\"Name\":\"" + kHostileName +
                                "\",\"Address\":\"" + p_Answering->Address() + "\"}"));
    UseDiscovery(p_Answering->Port());

    RunResult r = Status();
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout << r.str_Stderr;
    const std::vector<std::string> sli_Lines = Report(r);
    const std::string str_Etcd = "127.0.0.1:" + std::to_string(p_Etcd->ClientPort());
    const std::string A = p_Answering->Address();
    const std::string H = obj_Hanging.Address();
    // Columns padded to their widest text: each '*' stands for any text, blanks included.
    const std::vector<std::string> sli_Expected = {
        "etcd at " + str_Etcd + ": answering",
        "4 registration(s) under " + kPrefix,
        "  KEY*INSTANCEID*NAME*VERSION*ADDRESS*WEIGHT*TIME*STATUS",
        "* " + kPrefix + "/answering*answering*Main*1.0*" + A + "*3*ms*answered",
        "  " + kPrefix + "/hostile*\\x1b[31mred\\x1b]0;pwned\\x07*\\x1b[2J*" + A +
            "*-*-*skipped: same address as " + kPrefix + "/answering",
        "  " + kPrefix + "/malformed*-*-*skipped: not valid JSON",
        "  " + kPrefix + "/silent*silent*Main*1.0*" + H +
            "*1*ms*not answering: no answer within 10 s",
        "Orvanta: running (1 of 2 instance(s) answered)",
    };
    ASSERT_EQ(sli_Lines.size(), sli_Expected.size()) << r.str_Stdout;
    for (std::size_t i = 0; i < sli_Lines.size(); ++i) {
        EXPECT_TRUE(MatchesEach(sli_Lines[i], sli_Expected[i]))
            << "line " << i << ": " << sli_Lines[i] << "\nwanted: " << sli_Expected[i];
    }
    EXPECT_EQ(r.str_Stdout.find('\x1b'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(p_Answering->Peers("GetLastError").size(), 0u);

    // None answers: 3. etcd gone: the state cannot be known, 4.
    p_Answering->Stop();
    r = Status();
    EXPECT_EQ(r.i_ExitCode, 3) << r.str_Stdout;
    EXPECT_TRUE(r.str_Stdout.ends_with("Orvanta: not running (0 of 2 instance(s) answered)\n"))
        << r.str_Stdout;
    p_Etcd->Stop();
    r = Status();
    EXPECT_EQ(r.i_ExitCode, 4) << r.str_Stdout;
    EXPECT_EQ(Report(r),
              (std::vector<std::string>{
                  "etcd at " + str_Etcd + ": not answering (connect: Connection refused)",
                  "Orvanta: state unknown (etcd does not answer)"}));
}

TEST_F(InstancesE2E, TheDemoWithMoreInstancesHasOneThatAnswersAndOneThatDied) {
    pid_t i_Second = 0;
    {
        DemoInstall obj_Demo({"--instances"});
        ASSERT_TRUE(obj_Demo.Made());
        i_Second = std::stoi(ReadFile(obj_Demo / "sim/second.pid"));
        RunResult r = RunProcess({obj_Demo / "OrvantaMan", "-status"});
        EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout;
        const std::vector<std::string> sli_Lines = Report(r);
        ASSERT_EQ(sli_Lines.size(), 6u) << r.str_Stdout;
        EXPECT_TRUE(MatchesEach(sli_Lines[3], "  " + kPrefix + "/second*second*2*ms*answered"))
            << sli_Lines[3];
        EXPECT_TRUE(MatchesEach(sli_Lines[4], "  " + kPrefix + "/third*third*1*not answering: *"))
            << sli_Lines[4];
    }
    // The demo takes its second instance with it.
    EXPECT_TRUE(WaitUntil([&] { return ::kill(i_Second, 0) != 0; }, std::chrono::seconds(10)));
}

// The console in tmux with the window open on a discovery install.
class InstancesWindowE2E : public InstancesE2E {
  protected:
    void Open() {
        ASSERT_TRUE(obj_Tmux.Start(obj_Install.Program(), 120, 30));
        WaitFor(obj_Tmux, "i: instances");
        obj_Tmux.SendKeys({"i"});
        WaitFor(obj_Tmux, "Esc: close");
    }
    // The list row that shows the key's last part.
    std::string Row(const std::string& str_Key) {
        for (const std::string& str_Line : obj_Tmux.Lines()) {
            if (str_Line.find("│   " + str_Key + " ") == 0 ||
                str_Line.find("│ * " + str_Key + " ") == 0) {
                return str_Line;
            }
        }
        return "";
    }
    bool WaitForRow(const std::string& str_Key, const std::string& str_Text) {
        return WaitUntil([&] { return Row(str_Key).find(str_Text) != std::string::npos; },
                         std::chrono::seconds(30));
    }

    Tmux obj_Tmux;
};

TEST_F(InstancesWindowE2E, ShowsTheRowsAndFollowsPutsDeletesAndAWipedEtcd) {
    p_Etcd = std::make_unique<EtcdServer>();
    auto p_Here = RegisteredServer("here");
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/broken", "not json"));
    UseDiscovery(p_Here->Port());
    Open();
    ASSERT_TRUE(WaitForRow("/here", "answered")) << obj_Tmux.Screen();
    // This host's row is marked, its weight is the rotation's, the time of its answer shows.
    EXPECT_TRUE(
        MatchesEach(Row("/here"), "│ * /here *" + p_Here->Address() + "*3*ms*:*:*answered*"))
        << Row("/here");
    EXPECT_TRUE(MatchesEach(Row("/broken"), "│   /broken * skipped: not valid JSON*"))
        << Row("/broken");
    EXPECT_TRUE(obj_Tmux.Find("2 registration(s) under " + kPrefix)) << obj_Tmux.Screen();

    // A server that registers while the window is open shows, and answers.
    auto p_Other = RegisteredServer("other");
    EXPECT_TRUE(WaitForRow("/other", "answered")) << obj_Tmux.Screen();
    // A key deleted goes; its server stays in the rotation while it answers.
    ASSERT_TRUE(p_Etcd->Delete(kPrefix + "/broken"));
    EXPECT_TRUE(WaitUntil([&] { return Row("/broken").empty(); }, std::chrono::seconds(30)))
        << obj_Tmux.Screen();
    ASSERT_TRUE(p_Etcd->Delete(kPrefix + "/other"));
    EXPECT_TRUE(WaitForRow("(key deleted)", p_Other->Address())) << obj_Tmux.Screen();
    // Put again while open, it has its key back.
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/other", Registration("other", p_Other->Address())));
    EXPECT_TRUE(WaitForRow("/other", "answered")) << obj_Tmux.Screen();
    EXPECT_TRUE(Row("(key deleted)").empty()) << obj_Tmux.Screen();

    // etcd killed: the rows stay as last read, and say so. Wiped and started anew: no key,
    // and the servers that answer stay in the rotation without theirs.
    p_Etcd->Stop();
    WaitFor(obj_Tmux, "not answering since");
    EXPECT_FALSE(Row("/other").empty()) << obj_Tmux.Screen();
    p_Etcd->Wipe();
    WaitFor(obj_Tmux, "0 registration(s)");
    EXPECT_TRUE(WaitForRow("(key deleted)", p_Here->Address())) << obj_Tmux.Screen();
    EXPECT_TRUE(
        obj_Tmux.Find("etcd at 127.0.0.1:" + std::to_string(p_Etcd->ClientPort()) + ": answering"))
        << obj_Tmux.Screen();

    obj_Tmux.SendKeys({"Escape"});
    WaitFor(obj_Tmux, "i: instances");
    EXPECT_FALSE(obj_Tmux.Find("registration(s)")) << obj_Tmux.Screen();
    // Exit by its button, wherever the focus is: while etcd was away the health monitor may
    // have found no instance and said so in a box, which goes first.
    if (obj_Tmux.Find("[ OK ]")) {
        obj_Tmux.SendKeys({"Enter"});
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();
    }
    auto obj_Exit = obj_Tmux.Find("Exit");
    ASSERT_TRUE(obj_Exit) << obj_Tmux.Screen();
    obj_Tmux.Press(obj_Exit->second + 1, obj_Exit->first);
    EXPECT_EQ(obj_Tmux.WaitForExit(), 0) << obj_Tmux.Screen();
}

TEST_F(InstancesWindowE2E, AHostileInstanceIdIsShownEscapedNeverRaw) {
    p_Etcd = std::make_unique<EtcdServer>();
    auto p_Here = RegisteredServer("here");
    ASSERT_TRUE(p_Etcd->Put(kPrefix + "/hostile", "{\"InstanceId\":\"" + kHostileId +
                                                      "\",\"Name\":\"" + kHostileName +
                                                      "\",\"Address\":\"127.0.0.1:1\"}"));
    UseDiscovery(p_Here->Port());
    Open();
    WaitFor(obj_Tmux, "/hostile");
    const std::string str_Title = obj_Tmux.Run({"display-message", "-p", "#{pane_title}"});
    // Down from this host's row to the hostile one: its texts on the detail lines.
    obj_Tmux.SendKeys({"Down"});
    WaitFor(obj_Tmux, "InstanceId: \\x1b[31mred\\x1b]0;pwned\\x07   Name: \\x1b[2J");
    // Raw, the sequences would have set the pane's title, coloured the text or cleared the
    // screen: the title is as before, no cell is red, and the window's frame still shows.
    EXPECT_EQ(obj_Tmux.Run({"display-message", "-p", "#{pane_title}"}), str_Title);
    EXPECT_EQ(obj_Tmux.ScreenWithColours().find("\x1b[31m"), std::string::npos);
    EXPECT_TRUE(obj_Tmux.Find("Instances")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("2 registration(s)")) << obj_Tmux.Screen();
}

}  // namespace
