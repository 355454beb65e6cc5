// The setup hub's OK on hostile shapes of conf/app.conf, in a real terminal on a demo install:
// a file prepared before start-up, changed by another program while the hub is open, a page
// changed, then OK. Each case ends either with exactly the changed lines written (every other
// byte as it was, the text before kept as conf/app.conf.prev, one audit entry) or with its box
// and the file byte for byte as it was (no .prev, no audit entry of a write); after some boxes
// the file is mended as the box says and OK pressed again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Tmux.h"
#include "support/TmuxSteps.h"

using namespace testsupport;

namespace {

// What the cases work on: the demo's conf/app.conf and free ports that no line of it names.
struct Scene {
    std::string str_Demo{};
    std::string str_Port{};   // the port a page change types
    std::string str_Other{};  // another one, for a line of a case's own

    // The demo's line of a key, "KEY = VALUE".
    std::string Line(const std::string& str_Key) const {
        return str_Key + " = " + ConfValue(str_Demo, str_Key);
    }
};

// A text made from the scene and a text of conf/app.conf: the file a step leaves, or a text
// that the console shows or writes.
using TextOf = std::function<std::string(const Scene&, const std::string&)>;
// Lines the console shows, made from the scene.
using LinesOf = std::function<std::vector<std::string>(const Scene&)>;

enum class PageChange {
    None,
    HttpPort,      // a new port on the HTTP page
    HttpEnable,    // the HTTP page opened and left with its OK, its switch on Enable
    InfluxDbPort,  // a new DB port on the InfluxDB page
};

struct HostileCase {
    const char* p_Name;
    TextOf fn_Start;                // conf/app.conf as the console starts on it
    TextOf fn_WhileOpen = nullptr;  // what another program makes of it while the hub is open
    PageChange e_Change = PageChange::None;
    TextOf fn_StartUpBox = nullptr;  // the error box at start-up; none: no box
    TextOf fn_Box = nullptr;         // the OK's warning box; none: "Settings update successfully."
    TextOf fn_Corrected = nullptr;   // the file as the operator mends it after the box, then OK
    TextOf fn_Written = nullptr;     // the file after the last OK; none: as that OK found it
    LinesOf fn_Log = nullptr;        // lines the log pane shows after the last OK
    std::string str_Audit{};         // the keys of the write's audit entry; empty: no entry
    std::string str_Never{};         // a text that no screen and no audit entry may show
};

void PrintTo(const HostileCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

// The text with its whole line str_Line replaced by str_New (which may hold several lines).
std::string Replaced(const std::string& str_Text, const std::string& str_Line,
                     const std::string& str_New) {
    const std::string str_Framed = "\n" + str_Text;
    const size_t i = str_Framed.find("\n" + str_Line + "\n");
    if (i == std::string::npos) {
        ADD_FAILURE() << "no line \"" << str_Line << "\" in\n" << str_Text;
        return str_Text;
    }
    return str_Text.substr(0, i) + str_New + str_Text.substr(i + str_Line.size());
}

// The text without its whole line str_Line.
std::string Without(const std::string& str_Text, const std::string& str_Line) {
    const size_t i = ("\n" + str_Text).find("\n" + str_Line + "\n");
    if (i == std::string::npos) {
        ADD_FAILURE() << "no line \"" << str_Line << "\" in\n" << str_Text;
        return str_Text;
    }
    return str_Text.substr(0, i) + str_Text.substr(i + str_Line.size() + 1);
}

// The number of the line str_Line in the text, from 1; 0 when it is not there.
int LineNumber(const std::string& str_Text, const std::string& str_Line) {
    int i_Number = 1;
    for (size_t i = 0; i < str_Text.size(); ++i_Number) {
        size_t j = str_Text.find('\n', i);
        j = j == std::string::npos ? str_Text.size() : j;
        if (str_Text.compare(i, j - i, str_Line) == 0 && j - i == str_Line.size()) {
            return i_Number;
        }
        i = j + 1;
    }
    return 0;
}

std::string NotKeyValueBox(const std::string& str_Text, const std::string& str_Line) {
    return "conf/app.conf line " + std::to_string(LineNumber(str_Text, str_Line)) +
           " is not a key = value line, so the settings below it cannot be read. Correct it and "
           "press OK again.";
}

// The console's windows on the demo, each case on a file of its own.
class HostileConfE2E : public ::testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
        ASSERT_TRUE(obj_Demo.Made());
    }
    // A free port that no line of str_Conf names.
    static std::string FreshPort(const std::string& str_Conf) {
        for (;;) {
            const std::string str_Port = std::to_string(FreeTcpPort());
            if (str_Conf.find(str_Port) == std::string::npos) {
                return str_Port;
            }
        }
    }
    void Retype(const std::string& str_Text) { testsupport::Retype(obj_Tmux, str_Text); }
    void ClickOn(const std::string& str_Text) { testsupport::ClickOn(obj_Tmux, str_Text); }
    void WaitFor(const std::string& str_Text) { testsupport::WaitFor(obj_Tmux, str_Text); }
    void WaitGone(const std::string& str_Text) {
        ASSERT_TRUE(obj_Tmux.WaitForTextGone(str_Text)) << str_Text << "\n" << obj_Tmux.Screen();
    }
    std::string BoxText(const std::string& str_Title) {
        return testsupport::BoxMessage(obj_Tmux, str_Title);
    }
    void ExpectNeverShown(const std::string& str_Never) {
        if (!str_Never.empty()) {
            EXPECT_FALSE(obj_Tmux.Find(str_Never)) << obj_Tmux.Screen();
        }
    }
    void ChangePage(PageChange e_Change, const std::string& str_Port) {
        switch (e_Change) {
            case PageChange::None:
                return;
            case PageChange::HttpPort:
            case PageChange::HttpEnable:
                ClickOn("      HTTP      ");  // the hub's button, not a log line
                WaitFor("─ HTTP ─");
                // HTTPS is off in the demo, so the switch is locked on Enable and Tab skips it.
                EXPECT_TRUE(obj_Tmux.Find("(*) Enable  ( ) Disable")) << obj_Tmux.Screen();
                if (e_Change == PageChange::HttpPort) {
                    Retype(str_Port);
                }
                obj_Tmux.SendKeys({"Tab", "Enter"});
                WaitGone("─ HTTP ─");
                return;
            case PageChange::InfluxDbPort:
                ClickOn("    InfluxDB    ");
                WaitFor("─ InfluxDB ─");
                obj_Tmux.SendKeys({"Tab"});
                Retype(str_Port);
                obj_Tmux.SendKeys({"Tab", "Enter"});
                WaitGone("─ InfluxDB ─");
                return;
        }
    }
    bool PrevExists() const {
        return ::access((obj_Demo / "conf/app.conf.prev").c_str(), F_OK) == 0;
    }

    DemoInstall obj_Demo;
    Tmux obj_Tmux;
};

}  // namespace

TEST_P(HostileConfE2E, OkWritesTheChangedLinesOrRefusesWithItsBox) {
    const HostileCase& c = GetParam();
    const std::string str_Path = obj_Demo / "conf/app.conf";
    Scene obj_Scene{.str_Demo = ReadFile(str_Path)};
    obj_Scene.str_Port = FreshPort(obj_Scene.str_Demo);
    obj_Scene.str_Other = FreshPort(obj_Scene.str_Demo + obj_Scene.str_Port);
    const std::string str_Start = c.fn_Start(obj_Scene, obj_Scene.str_Demo);
    WriteFile(str_Path, str_Start);

    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    if (c.fn_StartUpBox) {
        WaitFor("─ Error ─");
        EXPECT_EQ(BoxText("─ Error ─"), c.fn_StartUpBox(obj_Scene, str_Start));
        ExpectNeverShown(c.str_Never);
        obj_Tmux.SendKeys({"Enter"});
        WaitGone("─ Error ─");
    }
    WaitFor("─ Setup ─");
    EXPECT_FALSE(obj_Tmux.Find("─ Error ─")) << obj_Tmux.Screen();
    // Start-up left the file alone: it holds every key already.
    EXPECT_EQ(ReadFile(str_Path), str_Start);
    EXPECT_FALSE(PrevExists());

    ChangePage(c.e_Change, obj_Scene.str_Port);
    ASSERT_FALSE(HasFatalFailure());
    std::string str_AtOk = str_Start;
    if (c.fn_WhileOpen) {
        str_AtOk = c.fn_WhileOpen(obj_Scene, str_Start);
        WriteFile(str_Path, str_AtOk);
    }
    ClickOn("     OK     ");
    if (c.fn_Box) {
        WaitFor("─ Warning ─");
        EXPECT_EQ(BoxText("─ Warning ─"), c.fn_Box(obj_Scene, str_AtOk));
        ExpectNeverShown(c.str_Never);
        obj_Tmux.SendKeys({"Enter"});  // the warning's OK
        WaitGone("─ Warning ─");
        EXPECT_TRUE(obj_Tmux.Find("─ Setup ─")) << obj_Tmux.Screen();
        // The refused OK wrote and recorded nothing.
        EXPECT_EQ(ReadFile(str_Path), str_AtOk);
        EXPECT_FALSE(PrevExists());
        EXPECT_EQ(obj_Demo.AuditEntries("System setup"), std::vector<std::string>{});
        if (c.fn_Corrected) {
            str_AtOk = c.fn_Corrected(obj_Scene, str_AtOk);
            WriteFile(str_Path, str_AtOk);
            ClickOn("     OK     ");
        } else {
            ClickOn("Quit");
            WaitGone("─ Setup ─");
        }
    }
    if (!c.fn_Box || c.fn_Corrected) {
        WaitFor("Settings update successfully.");
        WaitGone("─ Setup ─");
        obj_Tmux.SendKeys({"Enter"});  // the notice box
        WaitGone("[ OK ]");
    }
    if (c.fn_Log) {
        for (const std::string& str_Line : c.fn_Log(obj_Scene)) {
            EXPECT_TRUE(obj_Tmux.Find(str_Line)) << str_Line << "\n" << obj_Tmux.Screen();
        }
    }
    ExpectNeverShown(c.str_Never);
    if (c.str_Audit.empty()) {
        // No change line ("HttpPort: 24331 -> 8080") for a write that was not made.
        EXPECT_FALSE(obj_Tmux.Find(" -> ")) << obj_Tmux.Screen();
    }

    if (c.fn_Written) {
        EXPECT_EQ(ReadFile(str_Path), c.fn_Written(obj_Scene, str_AtOk));
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_AtOk);
    } else {
        EXPECT_EQ(ReadFile(str_Path), str_AtOk);
        EXPECT_FALSE(PrevExists());
    }
    EXPECT_EQ(obj_Demo.AuditEntries("System setup"),
              c.str_Audit.empty()
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"USER\tSystem setup: " + c.str_Audit + ".\tSuccess"});
    if (!c.str_Never.empty()) {
        EXPECT_EQ(ReadFile(obj_Demo / "audit.log").find(c.str_Never), std::string::npos);
    }

    auto obj_Exit = obj_Tmux.Find("Exit");
    ASSERT_TRUE(obj_Exit) << obj_Tmux.Screen();
    obj_Tmux.Press(obj_Exit->second + 1, obj_Exit->first);  // Exit acts on the press
    WaitFor("EXIT=0");
}

namespace {

std::string AsDemo(const Scene&, const std::string& str_Text) {
    return str_Text;
}

// A note of an operator, without "=", above the database lines.
std::string WithNote(const Scene& s, const std::string& str_Text) {
    return Replaced(str_Text, s.Line("SyslogDbType"),
                    "TODO check the db password\n" + s.Line("SyslogDbType"));
}

std::string NoteBox(const Scene&, const std::string& str_Text) {
    return NotKeyValueBox(str_Text, "TODO check the db password");
}

std::string HttpPortWritten(const Scene& s, const std::string& str_Text) {
    return Replaced(str_Text, s.Line("HttpPort"), "HttpPort = " + s.str_Port);
}

std::vector<std::string> HttpPortLog(const Scene& s) {
    return {"HttpPort: " + ConfValue(s.str_Demo, "HttpPort") + " -> " + s.str_Port};
}

// The HTTP switch's line in another form, off: the page's OK turns it on, in the writer's form.
HostileCase SwitchLineCase(const char* p_Name, const std::string& str_Line) {
    return HostileCase{.p_Name = p_Name,
                       .fn_Start =
                           [str_Line](const Scene&, const std::string& str_Text) {
                               return Replaced(str_Text, "EnableHTTP = true", str_Line);
                           },
                       .e_Change = PageChange::HttpEnable,
                       .fn_Written =
                           [str_Line](const Scene&, const std::string& str_Text) {
                               return Replaced(str_Text, str_Line, "EnableHTTP = true");
                           },
                       .fn_Log = [](const Scene&) -> std::vector<std::string> {
                           return {"HTTP Enable-> true", "EnableHTTP: false -> true"};
                       },
                       .str_Audit = "EnableHTTP"};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConfE2E,
    ::testing::Values(
        // The start-up box quotes the line; the OK names it by number only.
        HostileCase{.p_Name = "LineWithoutEqualsBeforeStartUp",
                    .fn_Start = WithNote,
                    .e_Change = PageChange::HttpPort,
                    .fn_StartUpBox =
                        [](const Scene&, const std::string&) {
                            return std::string(
                                "Came accross an error : TODO check the db password is NOT a "
                                "valid key/value pair");
                        },
                    .fn_Box = NoteBox,
                    .fn_Corrected =
                        [](const Scene&, const std::string& str_Text) {
                            return Without(str_Text, "TODO check the db password");
                        },
                    .fn_Written = HttpPortWritten,
                    .fn_Log = HttpPortLog,
                    .str_Audit = "HttpPort"},
        HostileCase{.p_Name = "LineWithoutEqualsAddedWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen = WithNote,
                    .e_Change = PageChange::HttpPort,
                    .fn_Box = NoteBox},
        // Below the first line, so that every key stands under it.
        HostileCase{.p_Name = "SectionHeaderAboveTheKeysAddedWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen =
                        [](const Scene& s, const std::string& str_Text) {
                            return Replaced(str_Text, s.Line("AppName"),
                                            "[extra]\n" + s.Line("AppName"));
                        },
                    .e_Change = PageChange::HttpPort,
                    .fn_Box =
                        [](const Scene&, const std::string& str_Text) {
                            return "conf/app.conf line " +
                                   std::to_string(LineNumber(str_Text, "[extra]")) +
                                   " is a section header, so the settings below it cannot be "
                                   "read. Correct it and press OK again.";
                        }},
        HostileCase{.p_Name = "EmptyHeaderBelowTheKeysAddedWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen = [](const Scene&,
                                       const std::string& str_Text) { return str_Text + "[]\n"; },
                    .e_Change = PageChange::HttpPort,
                    .fn_Box =
                        [](const Scene&, const std::string& str_Text) {
                            return "conf/app.conf line " +
                                   std::to_string(LineNumber(str_Text, "[]")) +
                                   " is an empty section header, which discards the settings "
                                   "above it. Correct it and press OK again.";
                        }},
        HostileCase{.p_Name = "EmptiedWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen = [](const Scene&, const std::string&) { return std::string(); },
                    .e_Change = PageChange::HttpPort,
                    .fn_Box =
                        [](const Scene&, const std::string&) {
                            return std::string(
                                "conf/app.conf is empty, so its settings cannot be read. Correct "
                                "it and press OK again.");
                        }},
        HostileCase{.p_Name = "OnlyACommentLeftWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen =
                        [](const Scene&, const std::string&) {
                            return std::string("# Orvanta server configuration\n");
                        },
                    .e_Change = PageChange::HttpPort,
                    .fn_Box =
                        [](const Scene&, const std::string&) {
                            return std::string(
                                "conf/app.conf holds no key = value line, so its settings cannot "
                                "be read. Correct it and press OK again.");
                        }},
        // Below the keys whose names they hold, where a line of the key itself would win.
        HostileCase{.p_Name = "LongerNamesHoldingAKeyStay",
                    .fn_Start =
                        [](const Scene& s, const std::string& str_Text) {
                            return Replaced(
                                Replaced(str_Text, s.Line("HttpPort"),
                                         s.Line("HttpPort") + "\nBackupHttpPort = 9999"),
                                s.Line("SyslogPort"),
                                s.Line("SyslogPort") + "\nLegacySyslogPort = 1514");
                        },
                    .e_Change = PageChange::HttpPort,
                    .fn_Written = HttpPortWritten,
                    .fn_Log = HttpPortLog,
                    .str_Audit = "HttpPort"},
        SwitchLineCase("SwitchWithoutBlanksAroundEquals", "EnableHTTP=false"),
        SwitchLineCase("SwitchWithATabBeforeEquals", "EnableHTTP\t= false"),
        HostileCase{
            .p_Name = "KeyOnlyInAComment",
            .fn_Start =
                [](const Scene& s, const std::string& str_Text) {
                    return Replaced(str_Text, s.Line("TimeSeriesDBPort"),
                                    "# " + s.Line("TimeSeriesDBPort"));
                },
            .e_Change = PageChange::InfluxDbPort,
            .fn_Box =
                [](const Scene&, const std::string&) {
                    return std::string(
                        "TimeSeriesDBPort: conf/app.conf has no line for it that is read "
                        "(only a comment). Add the line \"TimeSeriesDBPort =\" and press "
                        "OK again.");
                },
            // The line added as the box says; the comment naming the key is rewritten
            // with it.
            .fn_Corrected =
                [](const Scene& s, const std::string& str_Text) {
                    return Replaced(str_Text, "# " + s.Line("TimeSeriesDBPort"),
                                    "# " + s.Line("TimeSeriesDBPort") + "\nTimeSeriesDBPort =");
                },
            .fn_Written =
                [](const Scene& s, const std::string& str_Text) {
                    return Replaced(Replaced(str_Text, "# " + s.Line("TimeSeriesDBPort"),
                                             "# TimeSeriesDBPort = " + s.str_Port),
                                    "TimeSeriesDBPort =", "TimeSeriesDBPort = " + s.str_Port);
                },
            .fn_Log = [](const Scene& s) -> std::vector<std::string> {
                return {"TimeSeriesDBPort:  -> " + s.str_Port};
            },
            .str_Audit = "TimeSeriesDBPort"},
        // The demo's certificate paths are in quotes; some lines end in CR LF.
        HostileCase{.p_Name = "QuotesAndCrLfWithoutAChange",
                    .fn_Start =
                        [](const Scene& s, std::string str_Text) {
                            for (const std::string& str_Line :
                                 {s.Line("AppName"), s.Line("HttpPort"), s.Line("HTTPSCertFile"),
                                  s.Line("HTTPSKeyFile"), s.Line("SyslogDbPassword"),
                                  std::string("# ORM")}) {
                                str_Text = Replaced(str_Text, str_Line, str_Line + "\r");
                            }
                            return str_Text;
                        },
                    .e_Change = PageChange::None},
        // The loader takes the later line, the writer rewrites both.
        HostileCase{.p_Name = "KeyTwice",
                    .fn_Start =
                        [](const Scene& s, const std::string& str_Text) {
                            return Replaced(str_Text, s.Line("etcdPeerPort"),
                                            s.Line("etcdPeerPort") + "\nHttpPort = " + s.str_Other);
                        },
                    .e_Change = PageChange::HttpPort,
                    .fn_Written =
                        [](const Scene& s, const std::string& str_Text) {
                            return Replaced(HttpPortWritten(s, str_Text),
                                            "HttpPort = " + s.str_Other,
                                            "HttpPort = " + s.str_Port);
                        },
                    .fn_Log = [](const Scene& s) -> std::vector<std::string> {
                        return {"HttpPort: " + s.str_Other + " -> " + s.str_Port};
                    },
                    .str_Audit = "HttpPort"},
        HostileCase{
            .p_Name = "PasswordInALineWithoutEquals",
            .fn_Start =
                [](const Scene& s, const std::string& str_Text) {
                    return Replaced(str_Text, s.Line("SyslogDbPassword"),
                                    "SyslogDbPassword: Sup3rSecret");
                },
            .e_Change = PageChange::HttpPort,
            .fn_StartUpBox =
                [](const Scene&, const std::string&) {
                    return std::string(
                        "a line that mentions SyslogDbPassword is NOT a valid key/value "
                        "pair (the line is not shown)");
                },
            .fn_Box =
                [](const Scene&, const std::string& str_Text) {
                    return NotKeyValueBox(str_Text, "SyslogDbPassword: Sup3rSecret");
                },
            .fn_Corrected =
                [](const Scene&, const std::string& str_Text) {
                    return Replaced(str_Text, "SyslogDbPassword: Sup3rSecret",
                                    "SyslogDbPassword = Sup3rSecret");
                },
            .fn_Written = HttpPortWritten,
            .fn_Log = [](const Scene& s) -> std::vector<std::string> {
                return {HttpPortLog(s)[0], "SyslogDbPassword: kept (hidden) from conf/app.conf"};
            },
            .str_Audit = "HttpPort",
            .str_Never = "Sup3rSecret"},
        // A name that holds a key whole, "." between, is another key: its line stays.
        HostileCase{
            .p_Name = "NameWithADotHoldingAKey",
            .fn_Start =
                [](const Scene& s, const std::string& str_Text) {
                    return Replaced(str_Text, s.Line("HttpPort"),
                                    s.Line("HttpPort") + "\nHttpPort.old = 9999");
                },
            .e_Change = PageChange::HttpPort,
            .fn_Written = HttpPortWritten,
            .fn_Log = HttpPortLog,
            .str_Audit = "HttpPort"},
        // A header below every written key hides only what is not written.
        HostileCase{
            .p_Name = "SectionHeaderBelowTheKeys",
            .fn_Start =
                [](const Scene&, const std::string& str_Text) {
                    return Replaced(str_Text, "# ORM", "[orm]\n# ORM");
                },
            .e_Change = PageChange::HttpPort,
            .fn_Written = HttpPortWritten,
            .fn_Log = HttpPortLog,
            .str_Audit = "HttpPort"},
        HostileCase{
            .p_Name = "ChangedKeyOnALastLineWithoutLineFeed",
            .fn_Start =
                [](const Scene& s, const std::string& str_Text) {
                    return Without(str_Text, s.Line("HttpPort")) + s.Line("HttpPort");
                },
            .e_Change = PageChange::HttpPort,
            .fn_Written =
                [](const Scene& s, const std::string& str_Text) {
                    return str_Text.substr(0, str_Text.rfind('\n') + 1) +
                           "HttpPort = " + s.str_Port;
                },
            .fn_Log = HttpPortLog,
            .str_Audit = "HttpPort"},
        // A key whose line went is not taken as emptied there, and is not written back.
        HostileCase{.p_Name = "KeyLineDeletedWhileOpen",
                    .fn_Start = AsDemo,
                    .fn_WhileOpen =
                        [](const Scene& s, const std::string& str_Text) {
                            return Without(str_Text, s.Line("HttpPort"));
                        },
                    .e_Change = PageChange::InfluxDbPort,
                    .fn_Written =
                        [](const Scene& s, const std::string& str_Text) {
                            return Replaced(str_Text, s.Line("TimeSeriesDBPort"),
                                            "TimeSeriesDBPort = " + s.str_Port);
                        },
                    .fn_Log = [](const Scene& s) -> std::vector<std::string> {
                        return {"TimeSeriesDBPort: " + ConfValue(s.str_Demo, "TimeSeriesDBPort") +
                                " -> " + s.str_Port};
                    },
                    .str_Audit = "TimeSeriesDBPort"}),
    [](const ::testing::TestParamInfo<HostileCase>& obj_Info) { return obj_Info.param.p_Name; });
