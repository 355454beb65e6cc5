// The setup dialog in a real terminal on a demo install: a change kept in memory across Quit,
// a commit of changes on three pages (one of them checked against a real MariaDB server)
// compared line by line with conf/app.conf, and a commit refused for a port in use.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/MariaDb.h"
#include "support/MisbehavingServers.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/Tmux.h"
#include "support/TmuxSteps.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class SetupE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
    }
    void Retype(const std::string& str_Text) { testsupport::Retype(obj_Tmux, str_Text); }
    void ClickOn(const std::string& str_Text) { testsupport::ClickOn(obj_Tmux, str_Text); }
    void WaitFor(const std::string& str_Text) { testsupport::WaitFor(obj_Tmux, str_Text); }
    // Exit acts on the press; a release would reach the shell after it.
    void ExitByMouse() {
        auto obj_At = obj_Tmux.Find("Exit");
        ASSERT_TRUE(obj_At) << obj_Tmux.Screen();
        obj_Tmux.Press(obj_At->second + 1, obj_At->first);
        WaitFor("EXIT=0");
    }
    // From the Syslog page: MariaDB as the database type, then its page opened and filled in
    // for a server on 127.0.0.1 (the focus stays on the password).
    void FillMariaDbPage(const std::string& str_Port, const std::string& str_User,
                         const std::string& str_Password) {
        ClickOn("Database Type");
        WaitFor("─ MariaDB Setup ─");
        obj_Tmux.SendKeys({"Down", "Enter"});
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ MariaDB Setup ─")) << obj_Tmux.Screen();
        WaitFor("MariaDB(MySQL)");
        ClickOn("MariaDB Setup");
        WaitFor("─ MariDB Setup ─");
        for (const std::string& str_Text : {std::string("127.0.0.1"), str_Port, str_User}) {
            Retype(str_Text);
            obj_Tmux.SendKeys({"Tab"});
        }
        Retype(str_Password);
    }
    // How often the watchdog has been asked to stop the server.
    int StopRequests(const DemoInstall& obj_Demo) {
        int n = 0;
        for (const std::string& str_Entry : obj_Demo.AuditEntries()) {
            n += str_Entry == "USER\tSystem stop.\tSuccess" ? 1 : 0;
        }
        return n;
    }

    Tmux obj_Tmux;
};

}  // namespace

TEST_F(SetupE2E, QuitKeepsTheChangeInMemoryAndTheFileAsItWas) {
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    const std::string str_Port = std::to_string(FreeTcpPort());
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");
    // The focus is on HTTP.
    obj_Tmux.SendKeys({"Enter"});
    WaitFor("─ HTTP ─");
    Retype(str_Port);
    // HTTPS is off in the demo, so the switch is locked on Enable and Tab skips it.
    obj_Tmux.SendKeys({"Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    ClickOn("Quit");
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    WaitFor("HTTP Port-> " + str_Port);
    WaitFor("HTTP Enable-> true");
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);

    // The main window's Setup button opens a new hub; the page shows the kept port.
    ClickOn("Setup");
    WaitFor("─ Setup ─");
    obj_Tmux.SendKeys({"Enter"});
    WaitFor("─ HTTP ─");
    EXPECT_TRUE(obj_Tmux.Find("Port   " + str_Port)) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);
    EXPECT_EQ(StopRequests(obj_Demo), 0);
    ExitByMouse();
}

TEST_F(SetupE2E, PastedBytesThatAreNotTextShowAsReplacementGlyphsAndTheRestStays) {
    DemoInstall obj_Demo;
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");
    obj_Tmux.SendKeys({"Enter"});
    WaitFor("─ HTTP ─");
    Retype("");
    // The port field is 7 wide: all of it shows.
    obj_Tmux.SendBytes(
        "8\xff"
        "08\xe4\xb8");
    WaitFor("Port   8�08��");
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    ExitByMouse();
}

TEST_F(SetupE2E, ChangesOnThreePagesCommittedLineByLine) {
    MariaDbServer& obj_Db = SharedMariaDb();
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    const std::string str_Http = std::to_string(FreeTcpPort());
    const std::string str_TsHttp = std::to_string(FreeTcpPort());
    const std::string str_TsDb = std::to_string(FreeTcpPort());
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");

    // InfluxDB: both ports.
    ClickOn("    InfluxDB    ");  // the hub's button, not a log line
    WaitFor("─ InfluxDB ─");
    Retype(str_TsHttp);
    obj_Tmux.SendKeys({"Tab"});
    Retype(str_TsDb);
    obj_Tmux.SendKeys({"Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ InfluxDB ─")) << obj_Tmux.Screen();

    // Syslog: the retention, the MariaDB type and the database itself.
    ClickOn("     Syslog     ");
    WaitFor("─ Syslog ─");
    EXPECT_TRUE(obj_Tmux.Find("Internal(SQLite)")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Tab"});
    Retype("90");
    FillMariaDbPage(obj_Db.PortText(), MariaDbServer::str_AppUser, MariaDbServer::str_AppPassword);
    EXPECT_TRUE(obj_Tmux.WaitForText("*************")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ MariDB Setup ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Tab", "Enter"});  // from the MariaDB button to OK
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Syslog ─")) << obj_Tmux.Screen();

    // HTTP: the port (the switch is locked while HTTPS is off).
    ClickOn("      HTTP      ");
    WaitFor("─ HTTP ─");
    Retype(str_Http);
    obj_Tmux.SendKeys({"Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);

    ClickOn("     OK     ");
    WaitFor("Settings update successfully.");
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});  // the notice box
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("Settings update successfully.")) << obj_Tmux.Screen();
    EXPECT_TRUE(WaitUntil([&] { return StopRequests(obj_Demo) == 1; }, 20s));

    const std::string str_Expected =
        WithLines(str_Conf, {{"HttpPort", str_Http},
                             {"TimeSeriesHttpPort", str_TsHttp},
                             {"TimeSeriesDBPort", str_TsDb},
                             {"SyslogRetentionDays", "90"},
                             {"SyslogDbType", "1"},
                             {"SyslogDbServerAddr", "127.0.0.1:" + obj_Db.PortText()},
                             {"SyslogDbUsername", MariaDbServer::str_AppUser},
                             {"SyslogDbPassword", MariaDbServer::str_AppPassword}});
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Expected);

    ExitByMouse();
    // The password is in conf/app.conf and nowhere else: not on the terminal, not in a file.
    EXPECT_FALSE(obj_Tmux.Find(MariaDbServer::str_AppPassword)) << obj_Tmux.Screen();
    for (const auto& obj_Entry : std::filesystem::recursive_directory_iterator(obj_Demo.Dir())) {
        if (!obj_Entry.is_regular_file() || obj_Entry.is_symlink() ||
            obj_Entry.path() == obj_Demo / "conf/app.conf") {
            continue;
        }
        EXPECT_EQ(ReadFile(obj_Entry.path()).find(MariaDbServer::str_AppPassword),
                  std::string::npos)
            << obj_Entry.path();
    }
}

// The HTTPS page with a new port, its switch on Enable and a certificate whose path conf/app.conf
// cannot hold (it ends with a double quote): OK refuses it at its row, and the page stores
// none of its rows: no log line but the box, the page shows its old values when opened again,
// and the hub's OK leaves the file byte for byte as it was.
TEST_F(SetupE2E, ARefusedHttpsPageStoresNothing) {
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    const std::string str_OldPort = ConfValue(str_Conf, "HTTPSPort");
    ASSERT_EQ(ConfValue(str_Conf, "EnableHTTPS"), "false");
    const std::string str_Cert = obj_Demo / "conf/bad.crt\"";
    WriteFile(str_Cert, "");
    const std::string str_Port = std::to_string(FreeTcpPort());
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");
    ClickOn("     HTTPS      ");
    WaitFor("─ HTTPS ─");
    Retype(str_Port);
    ClickOn("( ) Enable");
    WaitFor("(*) Enable");
    ClickOn("Cert File");
    WaitFor("─ Select File ─");
    obj_Tmux.SendKeys({"Tab"});
    obj_Tmux.SendText(str_Cert);
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Select File ─")) << obj_Tmux.Screen();
    WaitFor("bad.crt\"");
    ClickOn("[   OK   ]");
    WaitFor("─ Error ─");
    EXPECT_EQ(BoxMessage(obj_Tmux, "─ Error ─"),
              "HTTPSCertFile: the value begins or ends with a double quote, which is removed "
              "when conf/app.conf is read.")
        << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Error ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});  // Cancel the page
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTPS ─")) << obj_Tmux.Screen();

    // Opened again: the values it had.
    ClickOn("     HTTPS      ");
    WaitFor("─ HTTPS ─");
    EXPECT_TRUE(obj_Tmux.Find("Port   " + str_OldPort)) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("(*) Disable")) << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("conf/server.crt")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTPS ─")) << obj_Tmux.Screen();
    ClickOn("     OK     ");
    WaitFor("Settings update successfully.");
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);
    EXPECT_FALSE(obj_Tmux.Find("HTTPS Port->")) << obj_Tmux.Screen();
    EXPECT_FALSE(obj_Tmux.Find("HTTPS Enable->")) << obj_Tmux.Screen();
    ExitByMouse();
}

TEST_F(SetupE2E, ACommitRefusedForAPortInUseLeavesTheFileAndTheHub) {
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    // Another program listens on the HTTP port; the commit's test on the wildcard meets it.
    LoopbackSocket obj_Held(SOCK_STREAM, AF_INET, std::stoi(ConfValue(str_Conf, "HttpPort")));
    ASSERT_TRUE(obj_Held.Ok());

    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");
    for (int i_Press = 1; i_Press <= 2; ++i_Press) {
        ClickOn("  OK  ");
        WaitFor(" << HTTP >>");
        EXPECT_TRUE(obj_Tmux.Find("Address already in use")) << obj_Tmux.Screen();
        EXPECT_TRUE(WaitUntil([&] { return StopRequests(obj_Demo) == i_Press; }, 20s));
        obj_Tmux.SendKeys({"Enter"});  // the warning's OK
        ASSERT_TRUE(obj_Tmux.WaitForTextGone(" << HTTP >>")) << obj_Tmux.Screen();
        EXPECT_TRUE(obj_Tmux.Find("─ Setup ─")) << obj_Tmux.Screen();
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);
    }
    obj_Held.Release();
    ClickOn("Quit");
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    ExitByMouse();
}

TEST_F(SetupE2E, TranslatedHubAndPagesLineUpInTheTerminal) {
    DemoInstall obj_Demo;
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -l TW -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ 設定 ─");
    // Cells of a screen row: CJK ideographs and full-width punctuation take two.
    auto Cells = [](const std::string& str_Line) {
        int i_Cells = 0;
        for (size_t i = 0; i < str_Line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(str_Line[i]);
            if ((c & 0xC0) != 0x80) {
                i_Cells += (c >= 0xE3 && c <= 0xE9) || c == 0xEF ? 2 : 1;
            }
        }
        return i_Cells;
    };
    // Every row of the top window ends in its right border where the top row's corner is.
    auto CheckTop = [&](const std::string& str_Title) {
        SCOPED_TRACE(str_Title);
        WaitFor(str_Title);
        auto sli_Lines = obj_Tmux.Lines();
        auto obj_Top = obj_Tmux.Find(str_Title);
        ASSERT_TRUE(obj_Top);
        size_t y = static_cast<size_t>(obj_Top->first);
        const std::string& str_TopRow = sli_Lines[y];
        std::string str_Upto =
            str_TopRow.substr(0, str_TopRow.find("┐", str_TopRow.find(str_Title)));
        int i_Right = Cells(str_Upto);
        for (size_t r = y + 1; r < sli_Lines.size(); ++r) {
            std::string str_Row = sli_Lines[r];
            size_t i = 0;
            int i_Cells = 0;
            while (i < str_Row.size() && i_Cells < i_Right) {
                unsigned char c = static_cast<unsigned char>(str_Row[i]);
                size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                i_Cells += Cells(str_Row.substr(i, n));
                i += n;
            }
            if (str_Row.compare(i, 3, "└") == 0 || str_Row.compare(i, 3, "┘") == 0) {
                break;
            }
            EXPECT_EQ(i_Cells, i_Right) << r << ": " << str_Row;
            EXPECT_TRUE(str_Row.compare(i, 3, "│") == 0 || str_Row.compare(i, 3, "┘") == 0)
                << r << ": " << str_Row;
            if (str_Row.compare(i, 3, "┘") == 0) {
                break;
            }
        }
    };
    CheckTop("─ 設定 ─");
    ClickOn("     sFlow      ");
    CheckTop("─ sFlow ─");
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ sFlow ─")) << obj_Tmux.Screen();
    ClickOn("    系統日誌    ");
    CheckTop("─ Syslog ─");
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Syslog ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"Escape"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ 設定 ─")) << obj_Tmux.Screen();
    // The main window's Exit (離開), by keys: Start has the focus, Stop is disabled.
    obj_Tmux.SendKeys({"Tab", "Tab", "Enter"});
    WaitFor("EXIT=0");
}

TEST_F(SetupE2E, TwoConsolesCommitOneAfterTheOtherAndBothChangesStay) {
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    const std::string str_Http = std::to_string(FreeTcpPort());
    const std::string str_TsHttp = std::to_string(FreeTcpPort());
    Tmux& obj_First = obj_Tmux;
    Tmux obj_Second;
    ASSERT_TRUE(obj_First.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    ASSERT_TRUE(obj_Second.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    WaitFor("─ Setup ─");
    ASSERT_TRUE(obj_Second.WaitForText("─ Setup ─")) << obj_Second.Screen();

    // The first console changes the HTTP port and commits.
    obj_First.SendKeys({"Enter"});  // HTTP has the focus
    WaitFor("─ HTTP ─");
    Retype(str_Http);
    obj_First.SendKeys({"Tab", "Enter"});
    ASSERT_TRUE(obj_First.WaitForTextGone("─ HTTP ─")) << obj_First.Screen();
    ClickOn("     OK     ");
    WaitFor("Settings update successfully.");
    const std::string str_First = ReadFile(obj_Demo / "conf/app.conf");
    EXPECT_EQ(ConfValue(str_First, "HttpPort"), str_Http);

    // The second, opened before that commit, changes the InfluxDB HTTP port and commits: the
    // first one's port stays, and the second names it in its log pane.
    auto obj_At = obj_Second.Find("    InfluxDB    ");
    ASSERT_TRUE(obj_At) << obj_Second.Screen();
    obj_Second.Click(obj_At->second + 1, obj_At->first);
    ASSERT_TRUE(obj_Second.WaitForText("─ InfluxDB ─")) << obj_Second.Screen();
    obj_Second.SendKeys({"End"});
    for (int i = 0; i < 40; ++i) {
        obj_Second.SendKeys({"BSpace"});
    }
    obj_Second.SendText(str_TsHttp);
    obj_Second.SendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(obj_Second.WaitForTextGone("─ InfluxDB ─")) << obj_Second.Screen();
    obj_At = obj_Second.Find("     OK     ");
    ASSERT_TRUE(obj_At) << obj_Second.Screen();
    obj_Second.Click(obj_At->second + 1, obj_At->first);
    ASSERT_TRUE(obj_Second.WaitForText("Settings update successfully.")) << obj_Second.Screen();
    EXPECT_TRUE(obj_Second.Find("HttpPort: kept " + str_Http + " from conf/app.conf"))
        << obj_Second.Screen();
    EXPECT_TRUE(obj_Second.Find("TimeSeriesHttpPort: " + ConfValue(str_Conf, "TimeSeriesHttpPort") +
                                " -> " + str_TsHttp))
        << obj_Second.Screen();

    const std::string str_After = ReadFile(obj_Demo / "conf/app.conf");
    EXPECT_EQ(str_After, WithLines(str_First, {{"TimeSeriesHttpPort", str_TsHttp}}));
    EXPECT_EQ(ConfValue(str_After, "HttpPort"), str_Http);
    // The text before each write is kept; after the second, the first one's.
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_First);
    // One audit entry a write, naming what it changed (the certificate and key paths keep the
    // quotes the demo has around them: they are not changed).
    std::vector<std::string> sli_Setup = obj_Demo.AuditEntries("System setup");
    EXPECT_EQ(sli_Setup,
              (std::vector<std::string>{"USER\tSystem setup: HttpPort.\tSuccess",
                                        "USER\tSystem setup: TimeSeriesHttpPort.\tSuccess"}));
    for (Tmux* p_Tmux : {&obj_First, &obj_Second}) {
        p_Tmux->SendKeys({"Enter"});  // the notice box
        ASSERT_TRUE(p_Tmux->WaitForTextGone("[ OK ]")) << p_Tmux->Screen();
        auto obj_Exit = p_Tmux->Find("Exit");
        ASSERT_TRUE(obj_Exit) << p_Tmux->Screen();
        p_Tmux->Press(obj_Exit->second + 1, obj_Exit->first);
        ASSERT_TRUE(p_Tmux->WaitForText("EXIT=0")) << p_Tmux->Screen();
    }
}

// A database test against a server that drips its greeting: the console shows that it is
// testing, keeps drawing (a new size lays the note out anew) and takes no key meanwhile, and
// SIGTERM ends it at once with the terminal's modes back, long before the test's 10 s.
TEST_F(SetupE2E, SigtermDuringTheDatabaseTestEndsTheConsoleAtOnce) {
    DemoInstall obj_Demo;
    ScriptedServer obj_Drip([](ScriptedServer& s, int i_Conn) {
        if (s.Drip(i_Conn, std::string("\x4a\x00\x00\x00\x0a", 5), 2s)) {
            s.Hold(i_Conn);
        }
    });
    ASSERT_TRUE(obj_Drip.Ok());
    const std::string str_Pid = obj_Demo / "console.pid";
    const std::string str_Stty = obj_Demo / "stty.txt";
    ASSERT_TRUE(obj_Tmux.Start("sh -c 'echo $$ > " + str_Pid + "; exec " +
                                   (obj_Demo / "OrvantaMan") + " -setup'; s=$?; stty -a > " +
                                   str_Stty + "; echo \"EXIT=$s\"",
                               100, 30));
    WaitFor("─ Setup ─");
    ClickOn("     Syslog     ");
    WaitFor("─ Syslog ─");
    FillMariaDbPage(obj_Drip.Port(), "orvanta", "");
    obj_Tmux.SendKeys({"Tab", "Enter"});
    WaitFor("Testing, please wait...");
    auto obj_Before = obj_Tmux.Find("Testing, please wait...");
    ASSERT_TRUE(obj_Before);
    // Keys wait: Esc neither closes the note nor the page beneath it.
    obj_Tmux.SendKeys({"Escape"});
    obj_Tmux.Resize(120, 40);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto obj_Now = obj_Tmux.Find("Testing, please wait...");
            return obj_Now && obj_Now != obj_Before;
        },
        5s))
        << obj_Tmux.Screen();
    EXPECT_TRUE(obj_Tmux.Find("─ MariDB Setup ─")) << obj_Tmux.Screen();

    const auto obj_Signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(std::stoi(ReadFile(str_Pid)), SIGTERM), 0);
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=", 5s)) << obj_Tmux.Screen();
    // Within a second or so; the test itself would have taken ten.
    EXPECT_LT(std::chrono::steady_clock::now() - obj_Signalled, 3s);
    EXPECT_TRUE(obj_Tmux.Find("EXIT=143")) << obj_Tmux.Screen();
    const std::string str_Modes = ReadFile(str_Stty);
    for (const char* p_Mode : {"echo", "icanon", "icrnl", "onlcr", "isig"}) {
        EXPECT_TRUE(SttyModeOn(str_Modes, p_Mode)) << p_Mode << "\n" << str_Modes;
    }
}
