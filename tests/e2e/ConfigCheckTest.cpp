// OrvantaMan -check on demo installs: the lines and the exit status for each kind of problem,
// and that the check changes nothing (no upgrade written, no stop request, no audit entry).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ConfText.h"
#include "support/DemoInstall.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TextLines.h"

using namespace testsupport;

namespace {

// Checked as a prefix and then cut off by its length, so the expected lines of a case begin after
// it.
const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";

// What a case may do to its install before the check runs.
struct CheckSetup {
    // For changes beyond the text of app.conf: cases delete the file, add a key, start the server
    // or change the directory's mode through it.
    DemoInstall& obj_Demo;
    std::string str_Conf;  // conf/app.conf as the case leaves it
    // The sockets stay bound until the CheckSetup goes at the end of the test, so the ports are
    // still held while the check runs.
    std::vector<std::unique_ptr<LoopbackSocket>> sli_Held;
    bool bl_AsNobody = false;

    // Reads the edited text, not the file, so a value changed by an earlier Set is the one
    // returned.
    std::string Value(const std::string& str_Key) const { return ConfValue(str_Conf, str_Key); }
    void Set(const std::vector<std::pair<std::string, std::string>>& sli_Lines) {
        str_Conf = WithLines(str_Conf, sli_Lines);
    }
    // Binds the port that str_Conf names at this moment, so a Set of the same key has to come
    // first. The value must be a plain number, since std::stoi throws on anything that does not
    // start with one. A failed ASSERT_TRUE leaves only this function; the case that called it goes
    // on.
    void Hold(int i_Type, const std::string& str_Key) {
        sli_Held.push_back(
            std::make_unique<LoopbackSocket>(i_Type, AF_INET, std::stoi(Value(str_Key))));
        ASSERT_TRUE(sli_Held.back()->Ok()) << str_Key;
    }
};

// Every case prepares its install and gives the lines it expects after the banner; '*' in a
// line stands for any text.
struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // characters that GoogleTest accepts there.
    const char* p_Name;
    // Runs inside the test body, once the install exists, because the expected lines contain ports
    // and paths that are known only then. It changes the setup first and returns the lines last.
    std::function<std::vector<std::string>(CheckSetup&)> fn_Prepare;
    int i_Status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name with it, instead
// of the bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

// The passwords of the cases, which no output may show.
const std::string kPassword = "Pw-Never-Shown-7";

class ConfigCheckE2E : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ConfigCheckE2E, LinesStatusAndNothingChanged) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the check refuses to run without root";
    }
    const CheckCase& c = GetParam();
    DemoInstall obj_Demo;
    ASSERT_TRUE(obj_Demo.Made());
    const std::string str_ConfPath = obj_Demo / "conf/app.conf";
    CheckSetup obj_Setup{obj_Demo, ReadFile(str_ConfPath), {}, false};
    // Must run before the file is written and before the state is sampled below, since it edits
    // str_Conf and may start the server.
    std::vector<std::string> sli_Expected = c.fn_Prepare(obj_Setup);
    // The MissingFile case deletes app.conf; writing the text back regardless would create it
    // again.
    if (::access(str_ConfPath.c_str(), F_OK) == 0) {
        WriteFile(str_ConfPath, obj_Setup.str_Conf);
    }
    // Taken after the case's own edits, so the later comparison sees only what the check itself
    // changed.
    const std::string str_Before = ReadFile(str_ConfPath);
    // Most cases leave the server stopped and one starts it; comparing with this value afterwards
    // catches both a stop and a start by the check.
    const bool bl_Runs = obj_Demo.ServerRuns();

    RunOptions obj_Opt;
    obj_Opt.str_Cwd = "/";  // it works in its own directory
    if (obj_Setup.bl_AsNobody) {
        // An unprivileged user id, to reach the refusal that a run without root gets.
        obj_Opt.i_Uid = 65534;
    }
    auto r = RunProcess({obj_Demo / "OrvantaMan", "-check"}, obj_Opt);

    EXPECT_EQ(r.i_ExitCode, c.i_Status) << r.str_Stdout << r.str_Stderr;
    // Fatal, because the next line cuts the banner off by length and would give nonsense, or
    // throw, on a shorter output.
    ASSERT_TRUE(r.str_Stdout.starts_with(kBanner)) << r.str_Stdout;
    std::vector<std::string> sli_Got = Lines(r.str_Stdout.substr(kBanner.size()));
    // Fatal as well: the loop below indexes both lists with the same i.
    ASSERT_EQ(sli_Got.size(), sli_Expected.size()) << r.str_Stdout;
    for (size_t i = 0; i < sli_Got.size(); ++i) {
        EXPECT_TRUE(Matches(sli_Got[i], sli_Expected[i]))
            << "line " << i << ": " << sli_Got[i] << "\nwanted: " << sli_Expected[i];
    }
    EXPECT_EQ(r.str_Stderr,
              obj_Setup.bl_AsNobody ? "This program must be run as root! (sudo)\n" : "");
    // Checked for every case, though only the MariaDB case and the password line case put the
    // password into the file.
    EXPECT_EQ((r.str_Stdout + r.str_Stderr).find(kPassword), std::string::npos);

    // Nothing written, kept, stopped or recorded.
    EXPECT_EQ(ReadFile(str_ConfPath), str_Before);
    // access returns 0 when the file exists, so "not 0" here and on the next line means that no
    // previous copy and no audit log were left behind.
    EXPECT_NE(::access((obj_Demo / "conf/app.conf.prev").c_str(), F_OK), 0);
    EXPECT_NE(::access((obj_Demo / "audit.log").c_str(), F_OK), 0);
    EXPECT_EQ(obj_Demo.ServerRuns(), bl_Runs);
}

// The number of lines of a text that ends with LF.
int LinesOf(const std::string& str_Text) {
    return static_cast<int>(std::count(str_Text.begin(), str_Text.end(), '\n'));
}

// str_Keys names the two settings as app.conf spells them, while str_A and str_B are the bracketed
// labels the message uses for the same ports, such as "HttpPort, SyslogPort" with "[HTTP]" and
// "[SyslogPort]".
std::string Duplicate(const std::string& str_Keys, const std::string& str_A,
                      const std::string& str_B) {
    return str_Keys + ": Ports " + str_A + " and " + str_B + " are duplicates !";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigCheckE2E,
    ::testing::Values(
        // A line the upgrade would add counts with its default, and is not written.
        CheckCase{"CleanWithALineTheUpgradeAdds",
                  [](CheckSetup& s) {
                      const std::string str_Line = "SyslogRetentionDays = 30\n";
                      s.str_Conf.erase(s.str_Conf.find(str_Line), str_Line.size());
                      return std::vector<std::string>{"conf/app.conf: OK"};
                  },
                  0},
        // Three equal ports are three pairs, in the duplicate check's order.
        CheckCase{"EveryDuplicatePair",
                  [](CheckSetup& s) {
                      std::string str_Port = s.Value("HttpPort");
                      s.Set({{"GrafanaServerPort", str_Port}, {"SyslogPort", str_Port}});
                      return std::vector<std::string>{
                          Duplicate("HttpPort, GrafanaServerPort", "[HTTP]", "[Grafana HTTP]"),
                          Duplicate("HttpPort, SyslogPort", "[HTTP]", "[SyslogPort]"),
                          Duplicate("GrafanaServerPort, SyslogPort", "[Grafana HTTP]",
                                    "[SyslogPort]"),
                          "conf/app.conf: 3 problem(s)"};
                  },
                  1},
        // Every held port is reported, not only the first, with the commit's suffix.
        CheckCase{"HeldPorts",
                  [](CheckSetup& s) {
                      s.Hold(SOCK_STREAM, "HttpPort");
                      s.Hold(SOCK_DGRAM, "SyslogPort");
                      return std::vector<std::string>{
                          "HttpPort: listen tcp 0.0.0.0:" + s.Value("HttpPort") +
                              ": bind: Address already in use << HTTP >>",
                          "SyslogPort: listen udp 0.0.0.0:" + s.Value("SyslogPort") +
                              ": bind: Address already in use << SyslogPort Port >>",
                          "conf/app.conf: 2 problem(s)"};
                  },
                  1},
        // The pages' bounds and messages, the NSQ port in its map form; a value refused so is
        // not bind-tested too (port 0 would bind).
        CheckCase{"OutOfRange",
                  [](CheckSetup& s) {
                      s.Set({{"TimeSeriesHttpPort", "0"},
                             {"NsqServer", "localhost:70000"},
                             {"IPFIXActiveTimeout", "0"},
                             {"SyslogRetentionDays", "181"}});
                      return std::vector<std::string>{
                          "TimeSeriesHttpPort: HTTP Port value is out of range.",
                          "NsqServer: NSQ Port value is out of range.",
                          "IPFIXActiveTimeout: IPFIX Active Timeout value is out of range.",
                          "SyslogRetentionDays: Retention value is out of range.",
                          "conf/app.conf: 4 problem(s)"};
                  },
                  1},
        // Forms that the pages never write: the queue's port alone, an address without its
        // port, the console's words for every address.
        CheckCase{"FormsNoPageWrites",
                  [](CheckSetup& s) {
                      s.Set({{"OutboundIP", "0.0.0.0 (all)"},
                             {"NsqServer", s.Value("NsqServer").substr(10)},
                             {"SyslogDbServerAddr", "127.0.0.1"}});
                      return std::vector<std::string>{
                          "OutboundIP: the value must be an IPv4 address of this host, or 0.0.0.0 "
                          "for every address.",
                          "NsqServer: the value must be localhost: followed by the port.",
                          "SyslogDbServerAddr: the value must be the database server's host, a "
                          "colon and its port.",
                          "conf/app.conf: 3 problem(s)"};
                  },
                  1},
        // The writer's words, without "... again": -check changes nothing to do again.
        CheckCase{"AKeyOnlyInAComment",
                  [](CheckSetup& s) {
                      const std::string str_Line = "HttpPort = " + s.Value("HttpPort");
                      s.str_Conf.replace(s.str_Conf.find(str_Line), str_Line.size(),
                                         "# " + str_Line);
                      return std::vector<std::string>{
                          "HttpPort: conf/app.conf has no line for it that is read (only a "
                          "comment). Add the line \"HttpPort =\".",
                          "conf/app.conf: 1 problem(s)"};
                  },
                  1},
        CheckCase{"MismatchedTlsPair",
                  [](CheckSetup& s) {
                      RunProcess({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-out",
                                  s.obj_Demo / "conf/other.key"});
                      s.Set({{"HTTPSKeyFile", "conf/other.key"}});
                      return std::vector<std::string>{
                          "HTTPSCertFile, HTTPSKeyFile: conf/other.key: the private key does not "
                          "match the certificate in conf/server.crt << HTTPS >>",
                          "conf/app.conf: 1 problem(s)"};
                  },
                  1},
        CheckCase{"MariaDbWithNothingListening",
                  [](CheckSetup& s) {
                      std::string str_Addr = "127.0.0.1:" + std::to_string(FreeTcpPort());
                      s.Set({{"SyslogDbType", "1"},
                             {"SyslogDbServerAddr", str_Addr},
                             {"SyslogDbUsername", "orvanta"},
                             {"SyslogDbPassword", kPassword}});
                      return std::vector<std::string>{
                          "SyslogDbServerAddr, SyslogDbUsername, SyslogDbPassword: " + str_Addr +
                              "*<< MariaDB >>",
                          "conf/app.conf: 1 problem(s)"};
                  },
                  1},
        // A running server holds its ports: a held port is not reported then.
        CheckCase{"ServerRunning",
                  [](CheckSetup& s) {
                      EXPECT_TRUE(s.obj_Demo.Watchdog("-startvm"));
                      s.Hold(SOCK_STREAM, "HttpPort");
                      return std::vector<std::string>{
                          "Note: Orvanta is running and holds its ports, so they were not "
                          "bind-tested.",
                          "conf/app.conf: OK"};
                  },
                  0},
        CheckCase{"MissingFile",
                  [](CheckSetup& s) {
                      RemoveAll(s.obj_Demo / "conf/app.conf");
                      return std::vector<std::string>{
                          "conf/app.conf: open */conf/app.conf: No such file or directory",
                          "conf/app.conf: 1 problem(s)"};
                  },
                  1},
        // Named by its number as the writers name it, never quoted: it may hold the password.
        CheckCase{"LineWithoutEquals",
                  [](CheckSetup& s) {
                      s.str_Conf += "SyslogDbPassword: " + kPassword + "\n";
                      return std::vector<std::string>{
                          "conf/app.conf line " + std::to_string(LinesOf(s.str_Conf)) +
                              " is not a key = value line, so the settings below it cannot be "
                              "read.",
                          "conf/app.conf: 1 problem(s)"};
                  },
                  1},
        // A check that did not run must not read as passed.
        CheckCase{"WithoutRoot",
                  [](CheckSetup& s) {
                      ::chmod(s.obj_Demo.Dir().c_str(), 0755);
                      s.bl_AsNobody = true;
                      return std::vector<std::string>{};
                  },
                  1}),
    [](const auto& info) { return std::string(info.param.p_Name); });

}  // namespace
