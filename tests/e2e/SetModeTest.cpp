// OrvantaMan -set on demo installs, as a script runs it: the lines, the exit status, the file
// afterwards byte for byte, conf/app.conf.prev, the audit entries, and that the password shows
// nowhere. Then the edit lock (held by another program, briefly and for too long), a console's
// commit beside -set, a standard output that cannot be written, and the password typed on a
// terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/EditLock.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TextLines.h"
#include "support/Tmux.h"

using namespace testsupport;

namespace {

const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";
// The password of the cases, which no output, error or audit entry may show.
const std::string kPassword = "Pw-Never-Shown-7";

// A run of -set and what it must give.
struct SetRun {
    std::vector<std::string> sli_Args{};  // after the program's path
    std::string str_Stdin{};
    std::vector<std::string> sli_Lines{};  // standard output after the banner; '*': any text
    std::string str_Stderr{};
    int i_Status = 0;
    // The settings written: conf/app.conf afterwards is the text before with these lines
    // replaced ("KEY = VALUE"), and the text before is kept as .prev. None: not touched.
    std::vector<std::pair<std::string, std::string>> sli_Written{};
    std::string str_Audit{};  // the one audit entry; empty: none
    bool bl_AsNobody = false;
};

// What a case may do to its install before the run.
struct SetSetup {
    DemoInstall& obj_Demo;
    std::string str_Conf;  // conf/app.conf as the case leaves it
    std::vector<std::unique_ptr<LoopbackSocket>> sli_Held;

    std::string Value(const std::string& str_Key) const { return ConfValue(str_Conf, str_Key); }
    void Set(const std::vector<std::pair<std::string, std::string>>& sli_Lines) {
        str_Conf = WithLines(str_Conf, sli_Lines);
    }
    // A TCP port held on 127.0.0.1, as another program would hold it.
    void Hold(const std::string& str_Port) {
        sli_Held.push_back(
            std::make_unique<LoopbackSocket>(SOCK_STREAM, AF_INET, std::stoi(str_Port)));
        ASSERT_TRUE(sli_Held.back()->Ok()) << str_Port;
    }
};

struct SetCase {
    const char* p_Name;
    std::function<SetRun(SetSetup&)> fn_Prepare;
};

void PrintTo(const SetCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

std::string Port() {
    return std::to_string(FreeTcpPort());
}

std::string Audit(const std::string& str_Keys) {
    return "USER\tSystem setup: " + str_Keys + ".\tSuccess";
}

void ExpectLines(const std::string& str_Stdout, const std::vector<std::string>& sli_Expected) {
    ASSERT_TRUE(str_Stdout.starts_with(kBanner)) << str_Stdout;
    std::vector<std::string> sli_Got = Lines(str_Stdout.substr(kBanner.size()));
    ASSERT_EQ(sli_Got.size(), sli_Expected.size()) << str_Stdout;
    for (size_t i = 0; i < sli_Got.size(); ++i) {
        EXPECT_TRUE(Matches(sli_Got[i], sli_Expected[i]))
            << "line " << i << ": " << sli_Got[i] << "\nwanted: " << sli_Expected[i];
    }
}

// A demo install for a run of -set, which refuses to run without root.
class SetModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "-set refuses to run without root";
        }
        ASSERT_TRUE(obj_Demo.Made());
    }
    DemoInstall obj_Demo;
};

class SetModeE2E : public SetModeTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetModeE2E, LinesStatusFileAndRecord) {
    const SetCase& c = GetParam();
    const std::string str_ConfPath = obj_Demo / "conf/app.conf";
    SetSetup obj_Setup{obj_Demo, ReadFile(str_ConfPath), {}};
    const SetRun obj_Run = c.fn_Prepare(obj_Setup);
    WriteFile(str_ConfPath, obj_Setup.str_Conf);
    const std::string str_Before = obj_Setup.str_Conf;
    const bool bl_Runs = obj_Demo.ServerRuns();

    std::vector<std::string> sli_Argv{obj_Demo / "OrvantaMan"};
    sli_Argv.insert(sli_Argv.end(), obj_Run.sli_Args.begin(), obj_Run.sli_Args.end());
    RunOptions obj_Opt;
    obj_Opt.str_Cwd = "/";  // it works in its own directory
    obj_Opt.str_Stdin = obj_Run.str_Stdin;
    obj_Opt.obj_Timeout = std::chrono::seconds(60);
    if (obj_Run.bl_AsNobody) {
        ::chmod(obj_Demo.Dir().c_str(), 0755);
        obj_Opt.i_Uid = 65534;
    }
    auto r = RunProcess(sli_Argv, obj_Opt);

    EXPECT_EQ(r.i_ExitCode, obj_Run.i_Status) << r.str_Stdout << r.str_Stderr;
    ExpectLines(r.str_Stdout, obj_Run.sli_Lines);
    EXPECT_EQ(r.str_Stderr, obj_Run.str_Stderr);
    if (obj_Run.sli_Written.empty()) {
        EXPECT_EQ(ReadFile(str_ConfPath), str_Before);
        EXPECT_NE(::access((obj_Demo / "conf/app.conf.prev").c_str(), F_OK), 0);
    } else {
        // Only the lines of the changed settings differ.
        EXPECT_EQ(ReadFile(str_ConfPath), WithLines(str_Before, obj_Run.sli_Written));
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Before);
    }
    EXPECT_EQ(obj_Demo.AuditEntries("System setup"),
              obj_Run.str_Audit.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{obj_Run.str_Audit});
    // -set neither stops nor starts the server.
    EXPECT_EQ(obj_Demo.ServerRuns(), bl_Runs);
    for (const std::string& str_Shown :
         {r.str_Stdout, r.str_Stderr, ReadFile(obj_Demo / "audit.log")}) {
        EXPECT_EQ(str_Shown.find(kPassword), std::string::npos) << str_Shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetModeE2E,
    ::testing::Values(
        SetCase{"OnePortChanged",
                [](SetSetup& s) {
                    const std::string str_New = Port();
                    return SetRun{
                        .sli_Args = {"-set", "HttpPort=" + str_New},
                        .sli_Lines = {"HttpPort: " + s.Value("HttpPort") + " -> " + str_New,
                                      "conf/app.conf: 1 setting(s) changed"},
                        .sli_Written = {{"HttpPort", str_New}},
                        .str_Audit = Audit("HttpPort")};
                }},
        // Values in the file's own forms; the lines and the entry in the writer's order.
        SetCase{"SeveralInWriterOrder",
                [](SetSetup& s) {
                    const std::string str_Nsq = "localhost:" + Port();
                    return SetRun{
                        .sli_Args = {"-set", "SyslogEnabled=false", "NsqServer=" + str_Nsq,
                                     "OutboundIP=127.0.0.1"},
                        .sli_Lines = {"OutboundIP: 0.0.0.0 -> 127.0.0.1",
                                      "NsqServer: " + s.Value("NsqServer") + " -> " + str_Nsq,
                                      "SyslogEnabled: true -> false",
                                      "conf/app.conf: 3 setting(s) changed"},
                        .sli_Written = {{"OutboundIP", "127.0.0.1"},
                                        {"NsqServer", str_Nsq},
                                        {"SyslogEnabled", "false"}},
                        .str_Audit = Audit("OutboundIP, NsqServer, SyslogEnabled")};
                }},
        // Nothing is written, so no other line is in the way (see below).
        SetCase{"TheSameValueIsNothingToChange",
                [](SetSetup& s) {
                    s.str_Conf += "BackupHttpPort = 9999\n";
                    return SetRun{.sli_Args = {"-set", "HttpPort=" + s.Value("HttpPort")},
                                  .sli_Lines = {"conf/app.conf: nothing to change"}};
                }},
        // A value that is no text of a terminal is written as given and shown escaped.
        SetCase{"InvalidUtf8IsWrittenAndShownEscaped",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "SyslogDbUsername=\xff\x1b[2Jop"},
                                  .sli_Lines = {"SyslogDbUsername:  -> \\xff\\x1b[2Jop",
                                                "conf/app.conf: 1 setting(s) changed"},
                                  .sli_Written = {{"SyslogDbUsername", "\xff\x1b[2Jop"}},
                                  .str_Audit = Audit("SyslogDbUsername")};
                }},
        SetCase{"ADuplicatePortIsRefused",
                [](SetSetup& s) {
                    return SetRun{
                        .sli_Args = {"-set", "HttpPort=" + s.Value("GrafanaServerPort")},
                        .sli_Lines = {"HttpPort, GrafanaServerPort: Ports [HTTP] and [Grafana "
                                      "HTTP] are duplicates !",
                                      "conf/app.conf: not changed, 1 problem(s)"},
                        .i_Status = 1};
                }},
        // An unchanged port may be the running server's; a changed one must be free.
        SetCase{"AHeldNewPortIsRefused",
                [](SetSetup& s) {
                    const std::string str_New = Port();
                    s.Hold(s.Value("TimeSeriesDBPort"));
                    s.Hold(str_New);
                    return SetRun{.sli_Args = {"-set", "HttpPort=" + str_New},
                                  .sli_Lines = {"HttpPort: listen tcp 0.0.0.0:" + str_New +
                                                    ": bind: Address already in use << HTTP >>",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        SetCase{"AHeldUnchangedPortPasses",
                [](SetSetup& s) {
                    const std::string str_New = Port();
                    s.Hold(s.Value("TimeSeriesDBPort"));
                    s.Hold(s.Value("HttpPort"));
                    return SetRun{
                        .sli_Args = {"-set", "SFlowPort=" + str_New},
                        .sli_Lines = {"SFlowPort: " + s.Value("SFlowPort") + " -> " + str_New,
                                      "conf/app.conf: 1 setting(s) changed"},
                        .sli_Written = {{"SFlowPort", str_New}},
                        .str_Audit = Audit("SFlowPort")};
                }},
        // Switching a service on bind-tests its port, changed or not.
        SetCase{"SwitchingOnBindTestsItsPort",
                [](SetSetup& s) {
                    s.Hold(s.Value("HTTPSPort"));
                    return SetRun{
                        .sli_Args = {"-set", "EnableHTTPS=true"},
                        .sli_Lines = {"HTTPSPort: listen tcp 0.0.0.0:" + s.Value("HTTPSPort") +
                                          ": bind: Address already in use << HTTPS >>",
                                      "conf/app.conf: not changed, 1 problem(s)"},
                        .i_Status = 1};
                }},
        // What no setup page would store, each in the page's words, one line per fault (a port
        // refused so is not bind-tested too).
        SetCase{"ValuesNoPageStores",
                [](SetSetup&) {
                    return SetRun{
                        .sli_Args = {"-set", "NsqServer=4150", "EnableHTTP=True", "SyslogDbType=7",
                                     "HttpPort="},
                        .sli_Lines = {"HttpPort: HTTP Port value is out of range.",
                                      "EnableHTTP: the value must be true or false.",
                                      "NsqServer: the value must be localhost: followed by the "
                                      "port.",
                                      "SyslogDbType: the value must be 0 or 1.",
                                      "conf/app.conf: not changed, 4 problem(s)"},
                        .i_Status = 1};
                }},
        SetCase{"BothWebServersOff",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "EnableHTTP=false"},
                                  .sli_Lines = {"EnableHTTP, EnableHTTPS: both web servers are "
                                                "switched off, and the setup keeps one of them "
                                                "on.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // Switching a service on touches its port: a port value that no page stores stops it,
        // as the page that switches it on refuses it.
        SetCase{"SwitchingOnOverAFaultyPort",
                [](SetSetup& s) {
                    s.Set({{"HTTPSPort", "99999"}});
                    return SetRun{.sli_Args = {"-set", "EnableHTTPS=true"},
                                  .sli_Lines = {"HTTPSPort: HTTPS Port value is out of range.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // A web switch without a line is off, as its page shows it.
        SetCase{"TheOtherWebSwitchWithoutALine",
                [](SetSetup& s) {
                    const std::string str_Line = "EnableHTTP = " + s.Value("EnableHTTP") + "\n";
                    s.str_Conf.erase(s.str_Conf.find(str_Line), str_Line.size());
                    s.Set({{"EnableHTTPS", "true"}});
                    return SetRun{.sli_Args = {"-set", "EnableHTTPS=false"},
                                  .sli_Lines = {"EnableHTTP, EnableHTTPS: both web servers are "
                                                "switched off, and the setup keeps one of them "
                                                "on.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // Ports compare as the numbers they bind.
        SetCase{"ADuplicateWithLeadingZeros",
                [](SetSetup& s) {
                    return SetRun{.sli_Args = {"-set", "HttpPort=0" + s.Value("TimeSeriesDBPort")},
                                  .sli_Lines = {"HttpPort, TimeSeriesDBPort: Ports [HTTP] and "
                                                "[InfluxDB DB] are duplicates !",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // A value elsewhere that no page stores is noted, and the change is made.
        SetCase{"AnUnrelatedFaultIsANote",
                [](SetSetup& s) {
                    s.Set({{"IPFIXActiveTimeout", "0"}});
                    const std::string str_New = Port();
                    return SetRun{
                        .sli_Args = {"-set", "HttpPort=" + str_New},
                        .sli_Lines = {"Note: IPFIXActiveTimeout: IPFIX Active Timeout value is out "
                                      "of range.",
                                      "HttpPort: " + s.Value("HttpPort") + " -> " + str_New,
                                      "conf/app.conf: 1 setting(s) changed"},
                        .sli_Written = {{"HttpPort", str_New}},
                        .str_Audit = Audit("HttpPort")};
                }},
        // A new outbound address is proved once, whatever port is changed with it.
        SetCase{"AnAddressThisHostLacks",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "OutboundIP=192.0.2.1"},
                                  .sli_Lines = {"OutboundIP: listen tcp 192.0.2.1:0: bind: Cannot "
                                                "assign requested address",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // The words that the console shows for every address are no address of the file.
        SetCase{"TheConsolesWordsForEveryAddress",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "OutboundIP=0.0.0.0 (all)"},
                                  .sli_Lines = {"OutboundIP: the value must be an IPv4 address of "
                                                "this host, or 0.0.0.0 for every address.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // While the server is stopped, a new address must take every port that binds on it,
        // changed or not.
        SetCase{"ANewAddressTakesThePortsLeftAsTheyAre",
                [](SetSetup& s) {
                    s.Hold(s.Value("HttpPort"));
                    return SetRun{
                        .sli_Args = {"-set", "OutboundIP=127.0.0.1"},
                        .sli_Lines = {"HttpPort: listen tcp 127.0.0.1:" + s.Value("HttpPort") +
                                          ": bind: Address already in use << HTTP >>",
                                      "conf/app.conf: not changed, 1 problem(s)"},
                        .i_Status = 1};
                }},
        // A value that the file holds in another of its forms is what the setup would leave:
        // nothing to change. The console's own form is still refused.
        SetCase{"TheFilesValueInAnotherForm",
                [](SetSetup& s) {
                    const std::string str_Port = Port();
                    s.Set({{"NsqServer", "127.0.0.1:" + str_Port}});
                    return SetRun{.sli_Args = {"-set", "NsqServer=localhost:" + str_Port},
                                  .sli_Lines = {"conf/app.conf: nothing to change"}};
                }},
        // Every check of -check on the result, every problem reported.
        SetCase{"EveryProblemOfTheResult",
                [](SetSetup&) {
                    return SetRun{
                        .sli_Args = {"-set", "SyslogRetentionDays=5", "HTTPSKeyFile=conf/none.key"},
                        .sli_Lines =
                            {"SyslogRetentionDays: Retention value is out of range.",
                             "HTTPSCertFile, HTTPSKeyFile: conf/none.key: cannot read the private "
                             "key file: No such file or directory << HTTPS >>",
                             "conf/app.conf: not changed, 2 problem(s)"},
                        .i_Status = 1};
                }},
        SetCase{"TheDryRunChangesNothing",
                [](SetSetup& s) {
                    const std::string str_New = Port();
                    return SetRun{
                        .sli_Args = {"-check", "-set", "HttpPort=" + str_New},
                        .sli_Lines = {"HttpPort: " + s.Value("HttpPort") + " -> " + str_New,
                                      "conf/app.conf: 1 setting(s) would change"}};
                }},
        SetCase{"TheDryRunReportsAProblem",
                [](SetSetup& s) {
                    return SetRun{
                        .sli_Args = {"--set", "-check", "SyslogPort=" + s.Value("HttpPort")},
                        .sli_Lines = {"HttpPort, SyslogPort: Ports [HTTP] and [SyslogPort] are "
                                      "duplicates !",
                                      "conf/app.conf: not changed, 1 problem(s)"},
                        .i_Status = 1};
                }},
        SetCase{"ThePasswordFromStandardInput",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "SyslogDbPassword=-"},
                                  .str_Stdin = kPassword + "\r\nnext line\n",
                                  .sli_Lines = {"SyslogDbPassword: changed",
                                                "conf/app.conf: 1 setting(s) changed"},
                                  .sli_Written = {{"SyslogDbPassword", kPassword}},
                                  .str_Audit = Audit("SyslogDbPassword")};
                }},
        SetCase{"NoPasswordOnStandardInput",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "HttpPort=1", "SyslogDbPassword=-"},
                                  .str_Stderr =
                                      "-set argument 2: SyslogDbPassword: no line on "
                                      "standard input to take it from.\n",
                                  .i_Status = 2};
                }},
        SetCase{"AMegabytePassword",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "SyslogDbPassword=-"},
                                  .str_Stdin = std::string(1 << 20, 'p') + "\n",
                                  .str_Stderr =
                                      "-set argument 1: SyslogDbPassword: the value is "
                                      "longer than 4096 bytes.\n",
                                  .i_Status = 2};
                }},
        SetCase{"TheServerRunning",
                [](SetSetup& s) {
                    EXPECT_TRUE(s.obj_Demo.Watchdog("-startvm"));
                    const std::string str_New = Port();
                    return SetRun{
                        .sli_Args = {"-set", "HttpPort=" + str_New},
                        .sli_Lines = {"HttpPort: " + s.Value("HttpPort") + " -> " + str_New,
                                      "Restart Orvanta for the change to take effect.",
                                      "conf/app.conf: 1 setting(s) changed"},
                        .sli_Written = {{"HttpPort", str_New}},
                        .str_Audit = Audit("HttpPort")};
                }},
        // A file that cannot be read whole is refused, whatever is set.
        SetCase{"ALineWithoutEquals",
                [](SetSetup& s) {
                    // Named by its number, never quoted: it may hold the password.
                    const size_t i_Line = static_cast<size_t>(std::count(s.str_Conf.begin(),
                                                                         s.str_Conf.end(), '\n')) +
                                          1;
                    s.str_Conf += "SyslogDbPassword: " + kPassword + "\n";
                    return SetRun{.sli_Args = {"-set", "HttpPort=" + Port()},
                                  .sli_Lines = {"conf/app.conf line " + std::to_string(i_Line) +
                                                    " is not a key = value line, so the settings "
                                                    "below it cannot be read. Correct it and set "
                                                    "it again.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        SetCase{"AnEmptyFile",
                [](SetSetup& s) {
                    s.str_Conf.clear();
                    return SetRun{.sli_Args = {"-set", "HttpPort=" + Port()},
                                  .sli_Lines = {"conf/app.conf is empty, so its settings cannot "
                                                "be read. Correct it and set it again.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // The writer adds no line, and the value set must read back.
        SetCase{"AKeyOnlyInAComment",
                [](SetSetup& s) {
                    const std::string str_Line = "SyslogDbUsername = \n";
                    s.str_Conf.replace(s.str_Conf.find(str_Line), str_Line.size(),
                                       "# SyslogDbUsername = the database's user\n");
                    return SetRun{.sli_Args = {"-set", "SyslogDbUsername=orvanta"},
                                  .sli_Lines = {"SyslogDbUsername: conf/app.conf has no line for "
                                                "it that is read (only a comment). Add the line "
                                                "\"SyslogDbUsername =\" and set it again.",
                                                "conf/app.conf: not changed, 1 problem(s)"},
                                  .i_Status = 1};
                }},
        // Another program's key that holds a written key's name is never touched.
        SetCase{"AnotherProgramsKeyThatHoldsAName",
                [](SetSetup& s) {
                    s.str_Conf += "BackupHttpPort = 9999\nLegacySyslogPort = 1514\n";
                    const std::string str_New = Port();
                    return SetRun{
                        .sli_Args = {"-set", "HttpPort=" + str_New},
                        .sli_Lines = {"HttpPort: " + s.Value("HttpPort") + " -> " + str_New,
                                      "conf/app.conf: 1 setting(s) changed"},
                        .sli_Written = {{"HttpPort", str_New},
                                        {"BackupHttpPort", "9999"},
                                        {"LegacySyslogPort", "1514"}},
                        .str_Audit = Audit("HttpPort")};
                }},
        // A check that did not run must not read as passed, nor a change as made.
        SetCase{"WithoutRoot",
                [](SetSetup&) {
                    return SetRun{.sli_Args = {"-set", "HttpPort=" + Port()},
                                  .str_Stderr = "This program must be run as root! (sudo)\n",
                                  .i_Status = 1,
                                  .bl_AsNobody = true};
                }}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// Wrong arguments: one line on standard error naming the argument and why, status 2, and
// nothing read or written. No line shows a value.
struct RefusedCase {
    const char* p_Name;
    std::vector<std::string> sli_Args;  // after "-set"
    std::string str_Line;
};

void PrintTo(const RefusedCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class SetArgumentsE2E : public SetModeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SetArgumentsE2E, OneLineStatusTwoAndNothingTouched) {
    const RefusedCase& c = GetParam();
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    // The lock held all along: a run that read the file would wait for it and say so.
    EditLockHolder obj_Lock(obj_Demo / "conf");
    std::vector<std::string> sli_Argv{obj_Demo / "OrvantaMan", "-set"};
    sli_Argv.insert(sli_Argv.end(), c.sli_Args.begin(), c.sli_Args.end());
    auto r = RunProcess(sli_Argv);

    EXPECT_EQ(r.i_ExitCode, 2);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, c.str_Line + "\n");
    EXPECT_EQ(r.str_Stderr.find(kPassword), std::string::npos);
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);
    EXPECT_NE(::access((obj_Demo / "audit.log").c_str(), F_OK), 0);
}

std::vector<std::string> TenThousand() {
    return std::vector<std::string>(10000, "HttpPort=8080");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetArgumentsE2E,
    ::testing::Values(
        RefusedCase{"NoAssignment", {}, "-set: no KEY=VALUE assignment given"},
        RefusedCase{
            "WithoutEquals", {"HttpPort"}, "-set argument 1: \"HttpPort\" is not KEY=VALUE"},
        RefusedCase{"EmptyKey", {"HttpPort=1", "=80"}, "-set argument 2: no key before \"=\""},
        RefusedCase{"EqualsOnly", {"="}, "-set argument 1: no key before \"=\""},
        RefusedCase{"UnknownKey",
                    {"HttpPort=1", "SyslogDbPasswd=" + kPassword},
                    "-set argument 2: \"SyslogDbPasswd\" is not a setting that -set changes"},
        RefusedCase{"AKeyTheSetupDoesNotWrite",
                    {"LrpcPort=1"},
                    "-set argument 1: \"LrpcPort\" is not a setting that -set changes"},
        RefusedCase{"AKeyOfControlBytes",
                    {"\x1b]0;title\x07\xff=1"},
                    "-set argument 1: \"\\x1b]0;title\\x07\\xff\" is not a setting that -set "
                    "changes"},
        RefusedCase{"AnOptionAfterTheAssignments",
                    {"HttpPort=1", "-check"},
                    "-set argument 2: \"-check\" is an option; options go before the assignments"},
        RefusedCase{"TenThousandAssignments", TenThousand(),
                    "-set argument 2: HttpPort is given twice (also argument 1)"},
        RefusedCase{"ALineFeed",
                    {"SyslogDbPassword=" + kPassword + "\nSyslogPort = 1"},
                    "-set argument 1: SyslogDbPassword: the value holds a line break, which "
                    "conf/app.conf cannot store."},
        RefusedCase{"ACarriageReturn",
                    {"HTTPSCertFile=conf/server.crt\r"},
                    "-set argument 1: HTTPSCertFile: the value holds a line break, which "
                    "conf/app.conf cannot store."},
        RefusedCase{"ABlankAtTheStart",
                    {"SyslogDbUsername= orvanta"},
                    "-set argument 1: SyslogDbUsername: the value begins with white space, which "
                    "is lost when conf/app.conf is read."},
        RefusedCase{"QuotesAroundAPath",
                    {"HTTPSKeyFile=\"conf/server.key\""},
                    "-set argument 1: HTTPSKeyFile: the value begins or ends with a double quote, "
                    "which is removed when conf/app.conf is read."},
        // Linux passes no single argument of 128 KiB or more.
        RefusedCase{"AHugeValue",
                    {"HTTPSCertFile=" + std::string(120000, 'a')},
                    "-set argument 1: HTTPSCertFile: the value is longer than 4096 bytes."}),
    [](const auto& info) { return std::string(info.param.p_Name); });

using SetModeLockE2E = SetModeTest;

// Also when conf/app.conf is a symbolic link elsewhere: the lock is still that of conf/, as an
// editor takes it by hand, and the write goes to the file the link leads to.
TEST_F(SetModeLockE2E, ALockHeldBrieflyIsWaitedFor) {
    for (const bool bl_Linked : {false, true}) {
        SCOPED_TRACE(bl_Linked ? "conf/app.conf a link" : "conf/app.conf a file");
        const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
        std::string str_Real = obj_Demo / "conf/app.conf";
        if (bl_Linked) {
            std::filesystem::create_directories(obj_Demo / "shared");
            str_Real = obj_Demo / "shared/app.conf";
            WriteFile(str_Real, str_Conf);
            ::unlink((obj_Demo / "conf/app.conf").c_str());
            std::filesystem::create_symlink(str_Real, obj_Demo / "conf/app.conf");
        }
        const std::string str_New = Port();
        auto p_Lock = std::make_unique<EditLockHolder>(obj_Demo / "conf");
        const std::string str_Out = obj_Demo / "set.out";
        const std::string str_Err = obj_Demo / "set.err";
        for (const std::string& str_Left : {str_Out, str_Err, str_Out + ".rc"}) {
            ::unlink(str_Left.c_str());
        }
        pid_t i_Pid = SpawnBackground(
            {"/bin/sh", "-c", "\"$0\" -set HttpPort=\"$1\" >\"$2\" 2>\"$3\"; echo $? >\"$2.rc\"",
             obj_Demo / "OrvantaMan", str_New, str_Out, str_Err});
        const std::string str_Waiting = "Waiting for another program editing conf/app.conf...\n";
        // -set waits 10 s from that line on: the lock is let go at once after it.
        EXPECT_TRUE(
            WaitUntil([&] { return ReadFile(str_Err) == str_Waiting; }, std::chrono::seconds(30)))
            << ReadFile(str_Err);
        EXPECT_EQ(ReadFile(str_Real), str_Conf);
        p_Lock.reset();
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile(str_Out + ".rc").empty(); },
                              std::chrono::seconds(30)));
        StopProcess(i_Pid);
        EXPECT_EQ(ReadFile(str_Out + ".rc"), "0\n");
        EXPECT_EQ(ReadFile(str_Err), str_Waiting);
        EXPECT_EQ(ReadFile(str_Real), WithLines(str_Conf, {{"HttpPort", str_New}}));
        EXPECT_EQ(std::filesystem::is_symlink(obj_Demo / "conf/app.conf"), bl_Linked);
    }
}

TEST_F(SetModeLockE2E, ALockHeldTooLongEndsWithTheReason) {
    const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
    EditLockHolder obj_Lock(obj_Demo / "conf");
    RunOptions obj_Opt;
    obj_Opt.obj_Timeout = std::chrono::seconds(60);
    auto r = RunProcess({obj_Demo / "OrvantaMan", "-set", "HttpPort=" + Port()}, obj_Opt);
    EXPECT_EQ(r.i_ExitCode, 1);
    ExpectLines(r.str_Stdout, {"conf/app.conf: lock " + obj_Demo.Dir() +
                                   "/conf/app.conf: another program is still editing it",
                               "conf/app.conf: not changed, 1 problem(s)"});
    EXPECT_EQ(r.str_Stderr, "Waiting for another program editing conf/app.conf...\n");
    EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"), str_Conf);
    EXPECT_NE(::access((obj_Demo / "audit.log").c_str(), F_OK), 0);
}

// -set running while a console's OK commits: both wait for the lock held meanwhile, and
// whichever writes second keeps what the first wrote (the console by its comparison with the
// file, -set by reading the file under the lock).
TEST_F(SetModeLockE2E, AConsolesCommitAtTheSameTimeAndBothChangesStay) {
    const std::string str_Http = Port();
    const std::string str_TsHttp = Port();
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(obj_Demo / "OrvantaMan -setup; echo EXIT=$?", 100, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("─ Setup ─")) << obj_Tmux.Screen();
    auto obj_At = obj_Tmux.Find("    InfluxDB    ");
    ASSERT_TRUE(obj_At) << obj_Tmux.Screen();
    obj_Tmux.Click(obj_At->second + 1, obj_At->first);
    ASSERT_TRUE(obj_Tmux.WaitForText("─ InfluxDB ─")) << obj_Tmux.Screen();
    obj_Tmux.SendKeys({"End"});
    for (int i = 0; i < 40; ++i) {
        obj_Tmux.SendKeys({"BSpace"});
    }
    obj_Tmux.SendText(str_TsHttp);
    obj_Tmux.SendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("─ InfluxDB ─")) << obj_Tmux.Screen();

    // -set waits for the lock; the console's OK is pressed, and the lock let go at once, well
    // within the 10 s either of them waits.
    auto p_Lock = std::make_unique<EditLockHolder>(obj_Demo / "conf");
    const std::string str_Out = obj_Demo / "set.out";
    const std::string str_Err = obj_Demo / "set.err";
    pid_t i_Pid = SpawnBackground(
        {"/bin/sh", "-c", "\"$0\" -set HttpPort=\"$1\" >\"$2\" 2>\"$3\"; echo $? >\"$2.rc\"",
         obj_Demo / "OrvantaMan", str_Http, str_Out, str_Err});
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(str_Err).empty(); }, std::chrono::seconds(30)));
    obj_At = obj_Tmux.Find("     OK     ");
    ASSERT_TRUE(obj_At) << obj_Tmux.Screen();
    obj_Tmux.Click(obj_At->second + 1, obj_At->first);
    p_Lock.reset();
    ASSERT_TRUE(
        WaitUntil([&] { return !ReadFile(str_Out + ".rc").empty(); }, std::chrono::seconds(30)));
    StopProcess(i_Pid);
    EXPECT_EQ(ReadFile(str_Out + ".rc"), "0\n") << ReadFile(str_Out) << ReadFile(str_Err);
    ASSERT_TRUE(obj_Tmux.WaitForText("Settings update successfully.")) << obj_Tmux.Screen();

    const std::string str_After = ReadFile(obj_Demo / "conf/app.conf");
    EXPECT_EQ(ConfValue(str_After, "HttpPort"), str_Http);
    EXPECT_EQ(ConfValue(str_After, "TimeSeriesHttpPort"), str_TsHttp);
    std::vector<std::string> sli_Entries = obj_Demo.AuditEntries("System setup");
    ASSERT_EQ(sli_Entries.size(), 2u);
    EXPECT_NE(std::find(sli_Entries.begin(), sli_Entries.end(), Audit("HttpPort")),
              sli_Entries.end());

    obj_Tmux.SendKeys({"Enter"});  // the notice box
    ASSERT_TRUE(obj_Tmux.WaitForTextGone("[ OK ]")) << obj_Tmux.Screen();
    auto obj_Exit = obj_Tmux.Find("Exit");
    ASSERT_TRUE(obj_Exit) << obj_Tmux.Screen();
    obj_Tmux.Press(obj_Exit->second + 1, obj_Exit->first);
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=0")) << obj_Tmux.Screen();
}

// The run of -set with standard output as the shell leaves it (closed, or a pipe whose reader
// has gone); standard error and the exit status.
struct Ended {
    std::string str_Stderr;
    int i_Status = -1;
};

Ended RunWithStdout(const DemoInstall& obj_Demo, bool bl_Closed, const std::string& str_Port) {
    const std::string str_Err = obj_Demo / "set.err";
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        int i_Err = ::open(str_Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(i_Err, STDERR_FILENO);
        ::close(i_Err);
        int a_Pipe[2];
        if (bl_Closed) {
            ::close(STDOUT_FILENO);
        } else if (::pipe(a_Pipe) == 0) {
            ::close(a_Pipe[0]);  // nobody will ever read
            ::dup2(a_Pipe[1], STDOUT_FILENO);
            ::close(a_Pipe[1]);
        }
        const std::string str_Program = obj_Demo / "OrvantaMan";
        const std::string str_Arg = "HttpPort=" + str_Port;
        ::execl(str_Program.c_str(), str_Program.c_str(), "-set", str_Arg.c_str(), nullptr);
        ::_exit(127);
    }
    int i_Wait = 0;
    ::waitpid(i_Pid, &i_Wait, 0);
    return {ReadFile(str_Err), WIFEXITED(i_Wait) ? WEXITSTATUS(i_Wait) : 128 + WTERMSIG(i_Wait)};
}

// A key that the file lacks and the upgrade would add reads as the upgrade's default; setting
// it adds its line where the upgrade would (above the last ORM line), and -check finds it there.
TEST_F(SetModeTest, AKeyTheUpgradeWouldAddGetsItsLineWhereTheUpgradePutsIt) {
    const std::string str_Path = obj_Demo / "conf/app.conf";
    std::string str_Conf = ReadFile(str_Path);
    const std::string str_Line = "SFlowSamplingRate = " + ConfValue(str_Conf, "SFlowSamplingRate");
    str_Conf.erase(str_Conf.find(str_Line + "\n"), str_Line.size() + 1);
    WriteFile(str_Path, str_Conf);
    RunOptions obj_Opt;
    obj_Opt.str_Cwd = "/";
    auto r = RunProcess({obj_Demo / "OrvantaMan", "-set", "SFlowSamplingRate=500"}, obj_Opt);
    EXPECT_EQ(r.i_ExitCode, 0) << r.str_Stdout << r.str_Stderr;
    ExpectLines(r.str_Stdout,
                {"SFlowSamplingRate: 400 -> 500", "conf/app.conf: 1 setting(s) changed"});
    std::string str_Wanted = str_Conf;
    str_Wanted.insert(str_Wanted.rfind("\nORM") + 1, "SFlowSamplingRate = 500\n");
    EXPECT_EQ(ReadFile(str_Path), str_Wanted);
    auto c = RunProcess({obj_Demo / "OrvantaMan", "-check"}, obj_Opt);
    EXPECT_EQ(c.str_Stdout.find("SFlowSamplingRate"), std::string::npos) << c.str_Stdout;
}

TEST(SetModeOutputE2E, AnOutputThatCannotBeWrittenIsToldOnStandardErrorAndTheWriteStands) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "-set refuses to run without root";
    }
    for (bool bl_Closed : {true, false}) {
        SCOPED_TRACE(bl_Closed ? "closed" : "a pipe without a reader");
        DemoInstall obj_Demo;
        const std::string str_Conf = ReadFile(obj_Demo / "conf/app.conf");
        const std::string str_New = Port();
        Ended obj_End = RunWithStdout(obj_Demo, bl_Closed, str_New);
        EXPECT_EQ(obj_End.i_Status, 1);
        EXPECT_EQ(obj_End.str_Stderr, std::string("standard output could not be written (") +
                                          (bl_Closed ? "Bad file descriptor" : "Broken pipe") +
                                          "): conf/app.conf: 1 setting(s) changed\n");
        // Nothing meant for standard output went into a file, and the change is recorded.
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf"),
                  WithLines(str_Conf, {{"HttpPort", str_New}}));
        EXPECT_EQ(ReadFile(obj_Demo / "conf/app.conf.prev"), str_Conf);
        EXPECT_EQ(obj_Demo.AuditEntries("System setup"),
                  std::vector<std::string>{Audit("HttpPort")});
    }
}

// On a terminal the password is asked for and not echoed, and the terminal's modes come back.
TEST(SetModeTerminalE2E, ThePasswordTypedIsNotShown) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "-set refuses to run without root";
    }
    DemoInstall obj_Demo;
    Tmux obj_Tmux;
    ASSERT_TRUE(obj_Tmux.Start(
        obj_Demo / "OrvantaMan -set SyslogDbPassword=-; echo EXIT=$?; stty -a", 120, 30));
    ASSERT_TRUE(obj_Tmux.WaitForText("SyslogDbPassword (not shown):")) << obj_Tmux.Screen();
    obj_Tmux.SendText(kPassword);
    obj_Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(obj_Tmux.WaitForText("EXIT=0")) << obj_Tmux.Screen();
    const std::string str_Screen = obj_Tmux.Screen();
    EXPECT_EQ(str_Screen.find(kPassword), std::string::npos) << str_Screen;
    EXPECT_NE(str_Screen.find("SyslogDbPassword: changed"), std::string::npos) << str_Screen;
    EXPECT_TRUE(SttyModeOn(str_Screen, "echo")) << str_Screen;
    EXPECT_EQ(ConfValue(ReadFile(obj_Demo / "conf/app.conf"), "SyslogDbPassword"), kPassword);
}

}  // namespace
