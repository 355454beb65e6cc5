// One shape of conf/app.conf, the four ways to change it side by side, each a real process on
// a demo install: -check as the judge, -set, -restore, and the setup's OK through a real
// terminal. On every shape they give one verdict: either each writer changes exactly the
// intended line (and -check then finds nothing wrong with it), or each refuses with the same
// sentence, ending in its own "do it again", and leaves the file byte for byte as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TextLines.h"
#include "support/Tmux.h"
#include "support/TmuxSteps.h"

using namespace testsupport;

namespace {

const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";

struct Scene {
    std::string str_Demo;  // the demo's conf/app.conf
    std::string str_Port;  // the new HttpPort of every path
    std::string Line(const std::string& str_Key) const {
        return str_Key + " = " + ConfValue(str_Demo, str_Key);
    }
};

using TextOf = std::function<std::string(const Scene&, const std::string&)>;

struct ShapeCase {
    const char* p_Name;
    TextOf fn_Shape;  // conf/app.conf made from the demo's
    // The refusal, word for word the same in every path but for its last words; none: the
    // shape is written.
    TextOf fn_Refusal = nullptr;
    // The file after a write; none: the shape with its HttpPort line set to the new port.
    TextOf fn_Written = nullptr;
    bool bl_StartUpBox = false;  // the console's start-up shows the reader's error first
    // A value that no page stores, left as it is: each writer notes it, -check counts it.
    std::string str_Unrelated{};
};

void PrintTo(const ShapeCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

std::string Replaced(const std::string& str_Text, const std::string& str_Line,
                     const std::string& str_New) {
    const size_t i = ("\n" + str_Text).find("\n" + str_Line + "\n");
    if (i == std::string::npos) {
        ADD_FAILURE() << "no line \"" << str_Line << "\"";
        return str_Text;
    }
    return str_Text.substr(0, i) + str_New + str_Text.substr(i + str_Line.size());
}

// The text without its whole line str_Line.
std::string Without(const std::string& str_Text, const std::string& str_Line) {
    const size_t i = ("\n" + str_Text).find("\n" + str_Line + "\n");
    if (i == std::string::npos) {
        ADD_FAILURE() << "no line \"" << str_Line << "\"";
        return str_Text;
    }
    return str_Text.substr(0, i) + str_Text.substr(i + str_Line.size() + 1);
}

// The number of the first line that is exactly str_Line, from 1.
std::string LineNumber(const std::string& str_Text, const std::string& str_Line) {
    const std::vector<std::string> sli_Lines = Lines(str_Text);
    for (size_t i = 0; i < sli_Lines.size(); ++i) {
        if (sli_Lines[i] == str_Line) {
            return std::to_string(i + 1);
        }
    }
    ADD_FAILURE() << "no line \"" << str_Line << "\"";
    return "?";
}

std::string SectionRefusal(const std::string& str_Text, const std::string& str_Header) {
    return "conf/app.conf line " + LineNumber(str_Text, str_Header) +
           " is a section header, so the settings below it cannot be read.";
}

class EditPathsE2E : public ::testing::TestWithParam<ShapeCase> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
        ASSERT_TRUE(obj_Demo.Made());
        obj_Scene.str_Demo = ReadFile(Conf());
        do {
            obj_Scene.str_Port = std::to_string(FreeTcpPort());
        } while (obj_Scene.str_Demo.find(obj_Scene.str_Port) != std::string::npos);
    }
    std::string Conf() const { return obj_Demo / "conf/app.conf"; }
    // The shape in place again, nothing kept from an earlier path.
    void Reset(const std::string& str_Shape) {
        WriteFile(Conf(), str_Shape);
        for (const char* p_Name : {"conf/app.conf.prev", "conf/app.conf.good", "audit.log"}) {
            ::unlink((obj_Demo / p_Name).c_str());
        }
    }
    RunResult Console(const std::vector<std::string>& sli_Args) {
        std::vector<std::string> sli_Argv{obj_Demo / "OrvantaMan"};
        sli_Argv.insert(sli_Argv.end(), sli_Args.begin(), sli_Args.end());
        return RunProcess(sli_Argv);
    }
    static void ExpectLines(const RunResult& r, const std::vector<std::string>& sli_Expected) {
        ASSERT_TRUE(r.str_Stdout.starts_with(kBanner)) << r.str_Stdout;
        EXPECT_EQ(Lines(r.str_Stdout.substr(kBanner.size())), sli_Expected) << r.str_Stdout;
    }
    // After a write: -check finds nothing wrong with what it changed.
    void ExpectCheckContent(const std::string& str_Path) {
        const RunResult r = Console({"-check"});
        for (const std::string& str_Line : Lines(r.str_Stdout)) {
            EXPECT_FALSE(str_Line.starts_with("HttpPort")) << str_Path << ": " << r.str_Stdout;
        }
    }
    std::vector<std::string> Audit() const { return obj_Demo.AuditEntries("System setup"); }

    DemoInstall obj_Demo;
    Scene obj_Scene;
    Tmux obj_Tmux;
};

}  // namespace

TEST_P(EditPathsE2E, EveryPathGivesOneVerdict) {
    const ShapeCase& c = GetParam();
    const Scene& s = obj_Scene;
    const std::string str_Shape = c.fn_Shape(s, s.str_Demo);
    const bool bl_Refused = c.fn_Refusal != nullptr;
    const std::string str_Refusal = bl_Refused ? c.fn_Refusal(s, str_Shape) : "";
    const std::string str_Written =
        bl_Refused     ? str_Shape
        : c.fn_Written ? c.fn_Written(s, str_Shape)
                       : Replaced(str_Shape, s.Line("HttpPort"), "HttpPort = " + s.str_Port);
    const std::string str_Change =
        "HttpPort: " + ConfValue(s.str_Demo, "HttpPort") + " -> " + s.str_Port;
    std::vector<std::string> sli_Notes;
    if (!c.str_Unrelated.empty()) {
        sli_Notes.push_back("Note: " + c.str_Unrelated);
    }

    // -check, the judge, on the shape as it is.
    Reset(str_Shape);
    RunResult r = Console({"-check"});
    if (bl_Refused) {
        ExpectLines(r, {str_Refusal, "conf/app.conf: 1 problem(s)"});
        EXPECT_EQ(r.i_ExitCode, 1);
    } else if (!c.str_Unrelated.empty()) {
        ExpectLines(r, {c.str_Unrelated, "conf/app.conf: 1 problem(s)"});
        EXPECT_EQ(r.i_ExitCode, 1);
    } else {
        ExpectLines(r, {"conf/app.conf: OK"});
        EXPECT_EQ(r.i_ExitCode, 0);
    }
    EXPECT_EQ(ReadFile(Conf()), str_Shape);

    // -set.
    r = Console({"-set", "HttpPort=" + s.str_Port});
    if (bl_Refused) {
        ExpectLines(r, {str_Refusal + " Correct it and set it again.",
                        "conf/app.conf: not changed, 1 problem(s)"});
        EXPECT_EQ(r.i_ExitCode, 1);
        EXPECT_EQ(ReadFile(Conf()), str_Shape);
        EXPECT_EQ(Audit(), std::vector<std::string>{});
    } else {
        std::vector<std::string> sli_Lines = sli_Notes;
        sli_Lines.push_back(str_Change);
        sli_Lines.push_back("conf/app.conf: 1 setting(s) changed");
        ExpectLines(r, sli_Lines);
        EXPECT_EQ(r.i_ExitCode, 0);
        EXPECT_EQ(ReadFile(Conf()), str_Written);
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Shape);
        EXPECT_EQ(Audit(), std::vector<std::string>{"USER\tSystem setup: HttpPort.\tSuccess"});
        ExpectCheckContent("-set");
    }

    // -restore, from a .good that holds the new port.
    Reset(str_Shape);
    WriteFile(obj_Demo / "conf/app.conf.good",
              bl_Refused ? WithLines(s.str_Demo, {{"HttpPort", s.str_Port}}) : str_Written);
    r = Console({"-restore"});
    if (bl_Refused) {
        ExpectLines(r, {str_Refusal + " Correct it and run -restore again.",
                        "conf/app.conf: not restored"});
        EXPECT_EQ(r.i_ExitCode, 1);
        EXPECT_EQ(ReadFile(Conf()), str_Shape);
    } else {
        std::vector<std::string> sli_Lines = sli_Notes;
        sli_Lines.push_back(str_Change);
        sli_Lines.push_back("conf/app.conf: restored 1 setting(s)");
        ExpectLines(r, sli_Lines);
        EXPECT_EQ(r.i_ExitCode, 0);
        EXPECT_EQ(ReadFile(Conf()), str_Written);
        ExpectCheckContent("-restore");
    }

    // The setup's OK, the new port typed on the HTTP page.
    Reset(str_Shape);
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    if (c.bl_StartUpBox) {
        WaitFor(obj_Tmux, "─ Error ─");
        obj_Tmux.SendKeys({"Enter"});
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Error ─")) << obj_Tmux.Screen();
    }
    WaitFor(obj_Tmux, "─ Setup ─");
    ClickOn(obj_Tmux, "      HTTP      ");
    WaitFor(obj_Tmux, "─ HTTP ─");
    Retype(obj_Tmux, s.str_Port);
    ClickOn(obj_Tmux, "[   OK   ]");  // the page's, whatever its switch looks like
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ HTTP ─")) << obj_Tmux.Screen();
    ClickOn(obj_Tmux, "     OK     ");
    if (bl_Refused) {
        WaitFor(obj_Tmux, "─ Warning ─");
        EXPECT_EQ(BoxMessage(obj_Tmux, "─ Warning ─"),
                  str_Refusal + " Correct it and press OK again.");
        EXPECT_EQ(ReadFile(Conf()), str_Shape);
        EXPECT_EQ(Audit(), std::vector<std::string>{});
        obj_Tmux.SendKeys({"Enter"});
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Warning ─")) << obj_Tmux.Screen();
        ClickOn(obj_Tmux, "Quit");
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ Setup ─")) << obj_Tmux.Screen();
    } else {
        WaitFor(obj_Tmux, "Settings update successfully.");
        obj_Tmux.SendKeys({"Enter"});
        ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();
        EXPECT_TRUE(obj_Tmux.Find(str_Change)) << obj_Tmux.Screen();
        if (!c.str_Unrelated.empty()) {
            // One warning line in the log pane, as wide as the pane shows it.
            EXPECT_TRUE(obj_Tmux.Find(("[WARNING]" + c.str_Unrelated).substr(0, 40)))
                << obj_Tmux.Screen();
        }
        EXPECT_EQ(ReadFile(Conf()), str_Written);
        EXPECT_EQ(Audit(), std::vector<std::string>{"USER\tSystem setup: HttpPort.\tSuccess"});
        ExpectCheckContent("the setup's OK");
    }
    auto obj_Exit = obj_Tmux.Find("Exit");
    ASSERT_TRUE(obj_Exit) << obj_Tmux.Screen();
    obj_Tmux.Press(obj_Exit->second + 1, obj_Exit->first);
    WaitFor(obj_Tmux, "EXIT=0");
}

namespace {

std::string BelowTheSettings(const std::string& str_Text, const std::string& str_More) {
    return str_Text + str_More;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Shapes, EditPathsE2E,
    ::testing::Values(
        ShapeCase{.p_Name = "AHeaderAboveTheKeys",
                  .fn_Shape =
                      [](const Scene& s, const std::string& t) {
                          return Replaced(t, s.Line("AppName"), "[extra]\n" + s.Line("AppName"));
                      },
                  .fn_Refusal = [](const Scene&,
                                   const std::string& t) { return SectionRefusal(t, "[extra]"); }},
        ShapeCase{.p_Name = "AnEmptyHeaderAtTheEnd",
                  .fn_Shape = [](const Scene&,
                                 const std::string& t) { return BelowTheSettings(t, "[]\n"); },
                  .fn_Refusal =
                      [](const Scene&, const std::string& t) {
                          return "conf/app.conf line " + LineNumber(t, "[]") +
                                 " is an empty section header, which discards the settings "
                                 "above it.";
                      }},
        ShapeCase{.p_Name = "AnEmptyHeaderAtTheTop",
                  .fn_Shape = [](const Scene&, const std::string& t) { return "[]\n" + t; }},
        // Its only line where the reader never takes it.
        ShapeCase{.p_Name = "AWrittenKeyOnlyBelowAHeader",
                  .fn_Shape =
                      [](const Scene& s, const std::string& t) {
                          return Without(t, s.Line("HttpPort")) + "[legacy]\n" +
                                 s.Line("HttpPort") + "\n";
                      },
                  .fn_Refusal = [](const Scene&,
                                   const std::string& t) { return SectionRefusal(t, "[legacy]"); }},
        // The first header hides the key, whatever follows it.
        ShapeCase{.p_Name = "TwoHeadersAboveAWrittenKey",
                  .fn_Shape =
                      [](const Scene& s, const std::string& t) {
                          return Without(t, s.Line("HttpPort")) + "[a]\n[b]\n" +
                                 s.Line("HttpPort") + "\n";
                      },
                  .fn_Refusal = [](const Scene&,
                                   const std::string& t) { return SectionRefusal(t, "[a]"); }},
        // Another program's keys that hold the name are other keys, in its section or not.
        ShapeCase{.p_Name = "ForeignKeysInANamedSection",
                  .fn_Shape =
                      [](const Scene&, const std::string& t) {
                          return BelowTheSettings(t,
                                                  "[legacy]\nHttpPort.old = 80\n"
                                                  "Legacy-HttpPort = 81\nHttpPort = 82\n");
                      }},
        ShapeCase{.p_Name = "ForeignKeysInTheUnnamedSection",
                  .fn_Shape =
                      [](const Scene& s, const std::string& t) {
                          return Replaced(
                              t, s.Line("HttpPort"),
                              s.Line("HttpPort") + "\nLegacy-HttpPort = 81\nHttpPort.old = 80");
                      }},
        ShapeCase{.p_Name = "AHeaderNamedLikeAKeyBelowTheSettings",
                  .fn_Shape =
                      [](const Scene&, const std::string& t) {
                          return BelowTheSettings(t, "[HttpPort notes]\nnote = the web port\n");
                      }},
        // A comment that reads as the key's line is kept in step; prose is never rewritten.
        ShapeCase{.p_Name = "CommentsOfTheKey",
                  .fn_Shape =
                      [](const Scene& s, const std::string& t) {
                          return Replaced(
                              t, s.Line("HttpPort"),
                              "# HttpPort is the web port\n# HttpPort = 80\n" + s.Line("HttpPort"));
                      },
                  .fn_Written =
                      [](const Scene& s, const std::string& t) {
                          return Replaced(
                              Replaced(t, "# HttpPort = 80", "# HttpPort = " + s.str_Port),
                              s.Line("HttpPort"), "HttpPort = " + s.str_Port);
                      }},
        ShapeCase{.p_Name = "AByteOrderMarkBeforeAComment",
                  .fn_Shape = [](const Scene&, const std::string& t) { return "\xEF\xBB\xBF" + t; },
                  .fn_Refusal =
                      [](const Scene&, const std::string&) {
                          return std::string(
                              "conf/app.conf line 1 is not a key = value line, so "
                              "the settings below it cannot be read.");
                      },
                  .bl_StartUpBox = true},
        ShapeCase{.p_Name = "AByteOrderMarkBeforeTheFirstKey",
                  .fn_Shape =
                      [](const Scene&, const std::string& t) {
                          return "\xEF\xBB\xBF" + t.substr(t.find('\n') + 1);
                      },
                  .fn_Refusal =
                      [](const Scene&, const std::string&) {
                          return std::string(
                              "conf/app.conf line 1 begins with a byte-order mark, "
                              "so the setting on it cannot be read.");
                      }},
        ShapeCase{
            .p_Name = "ALineWithoutEquals",
            .fn_Shape = [](const Scene&,
                           const std::string& t) { return BelowTheSettings(t, "stray words\n"); },
            .fn_Refusal =
                [](const Scene&, const std::string& t) {
                    return "conf/app.conf line " + LineNumber(t, "stray words") +
                           " is not a key = value line, so the settings below it cannot "
                           "be read.";
                },
            .bl_StartUpBox = true},
        // A value elsewhere that no page stores does not stop a change of another.
        ShapeCase{.p_Name = "AnUnrelatedValueThatNoPageStores",
                  .fn_Shape =
                      [](const Scene&, const std::string& t) {
                          return WithLines(t, {{"SyslogRetentionDays", "5"}});
                      },
                  .str_Unrelated = "SyslogRetentionDays: Retention value is out of range."}),
    [](const ::testing::TestParamInfo<ShapeCase>& obj_Info) { return obj_Info.param.p_Name; });

namespace {

// A demo install, and the console run on it.
class EditPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the console refuses to run without root";
        }
        ASSERT_TRUE(obj_Demo.Made());
    }
    std::string Conf() const { return obj_Demo / "conf/app.conf"; }
    RunResult Console(const std::vector<std::string>& sli_Args, const std::string& str_Tracer = "",
                      std::chrono::milliseconds obj_Timeout = std::chrono::seconds(30)) {
        std::vector<std::string> sli_Argv;
        if (!str_Tracer.empty()) {
            // A writer killed as strace is told to, at a system call of its choosing.
            const char* p_Asan = std::getenv("ASAN_OPTIONS");
            obj_Opt.map_Env["ASAN_OPTIONS"] =
                std::string(p_Asan != nullptr ? p_Asan : "") + ":detect_leaks=0";
            sli_Argv = {"/usr/bin/strace", "-o", "/dev/null", "-e", str_Tracer, "--"};
        }
        sli_Argv.push_back(obj_Demo / "OrvantaMan");
        sli_Argv.insert(sli_Argv.end(), sli_Args.begin(), sli_Args.end());
        obj_Opt.obj_Timeout = obj_Timeout;
        return RunProcess(sli_Argv, obj_Opt);
    }
    // The names in conf/, sorted.
    std::vector<std::string> ConfNames() const {
        std::vector<std::string> sli_Names;
        for (const auto& obj_Entry : std::filesystem::directory_iterator(obj_Demo / "conf")) {
            sli_Names.push_back(obj_Entry.path().filename().string());
        }
        std::sort(sli_Names.begin(), sli_Names.end());
        return sli_Names;
    }
    std::string FreshPort() const {
        const std::string str_Conf = ReadFile(Conf());
        for (;;) {
            const std::string str_Port = std::to_string(FreeTcpPort());
            if (str_Conf.find(str_Port) == std::string::npos) {
                return str_Port;
            }
        }
    }

    DemoInstall obj_Demo;
    RunOptions obj_Opt;
};

}  // namespace

// A writer killed between its two renames: conf/app.conf as it was, conf/app.conf.prev holding
// that same text, and the earlier .prev only under a name of the writer's own. -check notes it
// and changes nothing; the next edit that takes the lock to write puts the earlier .prev back,
// even one that then refuses, and leaves no temporary file.
TEST_F(EditPathTest, AWriteKilledBetweenItsRenamesIsMendedByTheNextEdit) {
    const std::string str_Conf = ReadFile(Conf());
    const std::string str_Earlier = WithLines(str_Conf, {{"HttpPort", "1111"}});
    WriteFile(obj_Demo / "conf/app.conf.prev", str_Earlier);
    const std::vector<std::string> sli_Names = ConfNames();
    const RunResult r = Console({"-set", "HttpPort=" + FreshPort()},
                                "inject=rename,renameat,renameat2:signal=KILL:when=2");
    if (r.str_Stderr.rfind("strace", 0) == 0 || r.i_Signal != SIGKILL) {
        GTEST_SKIP() << "system calls cannot be traced here: " << r.str_Stderr;
    }
    obj_Opt = {};
    EXPECT_EQ(ReadFile(Conf()), str_Conf);
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Conf);
    EXPECT_GT(ConfNames().size(), sli_Names.size());

    const RunResult obj_Check = Console({"-check"});
    EXPECT_EQ(obj_Check.i_ExitCode, 0) << obj_Check.str_Stdout;
    EXPECT_NE(obj_Check.str_Stdout.find(
                  "\nNote: a write of conf/app.conf was cut short between its two steps: "
                  "conf/app.conf is as it was, and the next change of a setting puts the earlier "
                  "conf/app.conf.prev back.\n"),
              std::string::npos)
        << obj_Check.str_Stdout;
    EXPECT_GT(ConfNames().size(), sli_Names.size());
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Conf);

    const RunResult obj_Refused = Console({"-set", "HttpPort=99999"});
    EXPECT_EQ(obj_Refused.i_ExitCode, 1) << obj_Refused.str_Stdout;
    EXPECT_EQ(ReadFile(Conf()), str_Conf);
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Earlier);
    EXPECT_EQ(ConfNames(), sli_Names);
}

// A writer killed after both renames: conf/app.conf new, conf/app.conf.prev the text before it,
// and the earlier .prev still under the writer's second name. That .prev is right as it is:
// -check calls the name a leftover, and the next edit removes it and keeps .prev.
TEST_F(EditPathTest, AWriteKilledAfterItsRenamesKeepsItsPreviousText) {
    const std::string str_Prev = WithLines(ReadFile(Conf()), {{"HttpPort", "2222"}});
    const std::string str_Earlier = WithLines(str_Prev, {{"HttpPort", "1111"}});
    WriteFile(obj_Demo / "conf/app.conf.prev", str_Prev);
    const std::vector<std::string> sli_Names = ConfNames();
    const pid_t i_Gone = ::fork();  // a pid that no process has once it is reaped
    if (i_Gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(i_Gone, 0);
    ASSERT_EQ(::waitpid(i_Gone, nullptr, 0), i_Gone);
    WriteFile(
        obj_Demo / ("conf/.app.conf.prev.orvantaman-was-" + std::to_string(i_Gone) + "-Ab12Cd"),
        str_Earlier);
    const std::string str_Conf = ReadFile(Conf());

    const RunResult obj_Check = Console({"-check"});
    EXPECT_EQ(obj_Check.i_ExitCode, 0) << obj_Check.str_Stdout;
    EXPECT_NE(obj_Check.str_Stdout.find("\nNote: a write of conf/app.conf was cut short and left "
                                        "a temporary file in conf/, which the next change of a "
                                        "setting removes.\n"),
              std::string::npos)
        << obj_Check.str_Stdout;

    const RunResult obj_Refused = Console({"-set", "HttpPort=99999"});
    EXPECT_EQ(obj_Refused.i_ExitCode, 1) << obj_Refused.str_Stdout;
    EXPECT_EQ(ReadFile(Conf()), str_Conf);
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Prev);
    EXPECT_EQ(ConfNames(), sli_Names);
}

// An audit program that prints escapes and goes on for 40 s: what it printed while it was
// waited for comes escaped on -set's output, nothing after that, and -set's output ends with
// -set itself.
TEST_F(EditPathTest, ALateAuditProgramNeitherHoldsNorWritesRawIntoTheOutput) {
    WriteFile(obj_Demo / "SystemLog",
              "#!/bin/sh\nprintf 'entry \\033[2J\\033]0;title\\007 kept\\n'\nsleep 40\n"
              "echo late\n",
              0755);
    const std::string str_New = FreshPort();
    const RunResult r = Console({"-set", "HttpPort=" + str_New});
    EXPECT_FALSE(r.bl_TimedOut);
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout;
    EXPECT_NE(r.str_Stdout.find("\nentry \\x1b[2J\\x1b]0;title\\x07 kept\n"), std::string::npos)
        << r.str_Stdout;
    EXPECT_EQ(r.str_Stdout.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.str_Stdout.find("late"), std::string::npos);
    EXPECT_EQ(r.str_Stderr, "[WARNING]SystemLog did not end within 5 s\n");
    EXPECT_EQ(ConfValue(ReadFile(Conf()), "HttpPort"), str_New);
}
