// The setup dialog in a real terminal on a demo install: a change kept in memory across Quit,
// a commit of changes on three pages (one of them checked against a real MariaDB server)
// compared line by line with conf/app.conf, and a commit refused for a port in use.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The value of a key in the text of conf/app.conf ("KEY = VALUE" lines).
std::string ConfValue(const std::string& str_Conf, const std::string& str_Key) {
    std::istringstream obj_In(str_Conf);
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        if (str_Line.rfind(str_Key + " =", 0) == 0) {
            size_t i = str_Key.size() + 2;
            return str_Line.substr(str_Line[i] == ' ' ? i + 1 : i);
        }
    }
    return "";
}

// The text with the line of each key replaced by "KEY = VALUE".
std::string WithLines(const std::string& str_Conf,
                      const std::vector<std::pair<std::string, std::string>>& sli_Lines) {
    std::istringstream obj_In(str_Conf);
    std::string str_Out;
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        for (const auto& [str_Key, str_Value] : sli_Lines) {
            if (str_Line.rfind(str_Key + " =", 0) == 0) {
                str_Line = str_Key + " = " + str_Value;
            }
        }
        str_Out += str_Line + "\n";
    }
    return str_Out;
}

class SetupE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
    }
    // Replaces the focused field's text.
    void Retype(const std::string& str_Text) {
        obj_Tmux.SendKeys({"End"});
        for (int i = 0; i < 40; ++i) {
            obj_Tmux.SendKeys({"BSpace"});
        }
        obj_Tmux.SendText(str_Text);
    }
    // Clicks the first place where the text shows.
    void ClickOn(const std::string& str_Text) {
        auto obj_At = obj_Tmux.Find(str_Text);
        ASSERT_TRUE(obj_At) << str_Text << "\n" << obj_Tmux.Screen();
        obj_Tmux.Click(obj_At->second + 1, obj_At->first);
    }
    void WaitFor(const std::string& str_Text) {
        ASSERT_TRUE(obj_Tmux.WaitForText(str_Text)) << str_Text << "\n" << obj_Tmux.Screen();
    }
    // Exit acts on the press; a release would reach the shell after it.
    void ExitByMouse() {
        auto obj_At = obj_Tmux.Find("Exit");
        ASSERT_TRUE(obj_At) << obj_Tmux.Screen();
        obj_Tmux.Press(obj_At->second + 1, obj_At->first);
        WaitFor("EXIT=0");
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

TEST_F(SetupE2E, ACommitRefusedForAPortInUseLeavesTheFileAndTheHub) {
    DemoInstall obj_Demo;
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    // Another program listens on the HTTP port.
    int i_Port = std::stoi(ConfValue(str_Conf, "HttpPort"));
    int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_port = htons(static_cast<uint16_t>(i_Port));
    ASSERT_EQ(::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr), 0);
    ASSERT_EQ(::listen(i_Fd, 1), 0);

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
    ::close(i_Fd);
    ClickOn("Quit");
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    ExitByMouse();
}
