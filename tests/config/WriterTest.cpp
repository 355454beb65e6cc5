#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <unordered_map>

#include "config/ConfigTestSupport.h"
#include "config/Settings.h"
#include "config/Writer.h"

namespace {

using SettingsMap = std::unordered_map<std::string, std::string>;

// The map holds just the keys a case is about. A written key that the text contains but the map
// lacks comes out with an empty value, so a case must supply a value for each such key in its
// input.
struct WriterCase {
    const char* p_Name;
    SettingsMap map_Values;
    std::string str_In;
    std::string str_Out;
};

const WriterCase a_Cases[] = {
    {"EnableHTTP leaves EnableHTTPS alone",
     {{"EnableHTTP", "false"}, {"EnableHTTPS", "true"}},
     "EnableHTTP = true\nEnableHTTPS = true\n",
     "EnableHTTP = false\nEnableHTTPS = true\n"},
    {"EnableHTTP followed by a blank, a tab or = is its line, EnableHTTPS is not",
     {{"EnableHTTP", "false"}},
     "EnableHTTP=true\nEnableHTTP\t= true\nEnableHTT x\nEnableHTTPPP  y\nEnableHTTPS = true\n",
     "EnableHTTP = false\nEnableHTTP = false\nEnableHTT x\nEnableHTTPPP  y\nEnableHTTPS = true\n"},
    {"TimeSeriesHttpPort ends with its own value",
     {{"HttpPort", "8080"}, {"TimeSeriesHttpPort", "8086"}},
     "HttpPort = 80\nTimeSeriesHttpPort = 8086\n",
     "HttpPort = 8080\nTimeSeriesHttpPort = 8086\n"},
    // Rewriting a prose comment would lose the operator's words; one that reads as the key's
    // own line is kept in step with it, comment mark and all.
    {"a comment that only mentions a key stays",
     {{"HttpPort", "8080"}},
     "# HttpPort is the web port\n",
     "# HttpPort is the web port\n"},
    {"a comment that reads as the key's line is kept in step",
     {{"HttpPort", "8080"}},
     "#  HttpPort = 80\n;HttpPort=80\n## HttpPort = 80\n;#HttpPort=80\n",
     "#  HttpPort = 8080\n;HttpPort = 8080\n## HttpPort = 80\n;#HttpPort=80\n"},
    {"names that hold a key are other keys' lines",
     {{"HttpPort", "8080"}},
     "HttpPort.old = 1\nLegacy-HttpPort = 2\nHttpPort = 80\nTimeSeriesHttpPort = 3\n",
     "HttpPort.old = 1\nLegacy-HttpPort = 2\nHttpPort = 8080\nTimeSeriesHttpPort = 3\n"},
    {"below a section header or above the last empty one nothing is a line of a key",
     {{"HttpPort", "8080"}},
     "HttpPort = 80\n[HttpPort notes]\nHttpPort = 1\n# HttpPort = 2\n[]\nHttpPort = 3\n",
     "HttpPort = 80\n[HttpPort notes]\nHttpPort = 1\n# HttpPort = 2\n[]\nHttpPort = 8080\n"},
    {"the unspaced form becomes the spaced one",
     {{"HttpPort", "8080"}, {"SyslogPort", "1514"}},
     "HttpPort=80\nSyslogPort =514\n",
     "HttpPort = 8080\nSyslogPort = 1514\n"},
    {"a key never matches inside a longer name",
     {{"HttpPort", "8080"}, {"SyslogPort", "1514"}},
     "BackupHttpPort = 9999\nLegacySyslogPort = 1514\nHttpPort2 = 1\nHttpPort_x = 2\nHttpPort = "
     "80\n",
     "BackupHttpPort = 9999\nLegacySyslogPort = 1514\nHttpPort2 = 1\nHttpPort_x = 2\nHttpPort = "
     "8080\n"},
    {"dollar backslash and quotes go in literally",
     {{"SyslogDbPassword", "p$1\\0\\\\\"'&$&"}},
     "SyslogDbPassword = old\n",
     "SyslogDbPassword = p$1\\0\\\\\"'&$&\n"},
    {"a key absent from the map is left as it is",
     {},
     "SyslogDbUsername = root\nEnableHTTP = true\n",
     "SyslogDbUsername = root\nEnableHTTP = true\n"},
    {"a certificate path goes in bare, spaces included",
     {{"HTTPSCertFile", "/etc/my certs/a.pem"}},
     "HTTPSCertFile = \"/very/long/path/that/was/here/before/server.pem\"\nx\n",
     "HTTPSCertFile = /etc/my certs/a.pem\nx\n"},
    {"a rewritten CRLF line loses its CR, other lines keep theirs",
     {{"HttpPort", "8080"}},
     "HttpPort = 80\r\nOther = 1\r\n",
     "HttpPort = 8080\nOther = 1\r\n"},
    {"every line holding the key gets the value",
     {{"SFlowPort", "6400"}},
     "SFlowPort = 1\nx\nSFlowPort = 2",
     "SFlowPort = 6400\nx\nSFlowPort = 6400"},
    {"a key that occurs nowhere is not added",
     {{"HttpPort", "8080"}},
     "Other = 1\n",
     "Other = 1\n"},
    {"binary bytes and NUL after a key are consumed to the end of the line",
     {{"HttpPort", "8080"}},
     std::string("HttpPort = \0\xff\xfe\x80 z\nnext\0\n", 24),
     std::string("HttpPort = 8080\nnext\0\n", 22)},
    {"empty text", {{"HttpPort", "8080"}}, "", ""},
    // A match never starts inside a value: only before the line's first "=".
    {"a path naming a later key keeps it",
     {{"HTTPSCertFile", "/srv/SyslogPort/server.crt"}, {"SyslogPort", "29973"}},
     "HTTPSCertFile = /old.crt\nSyslogPort = 514\n",
     "HTTPSCertFile = /srv/SyslogPort/server.crt\nSyslogPort = 29973\n"},
    {"a password naming a later key keeps it",
     {{"SyslogDbPassword", "pw-with-etcdPeerPort-inside"}, {"etcdPeerPort", "30872"}},
     "SyslogDbPassword = old\netcdPeerPort = 2380\n",
     "SyslogDbPassword = pw-with-etcdPeerPort-inside\netcdPeerPort = 30872\n"},
    {"a line of another key whose value names a key is left alone",
     {{"HttpPort", "8080"}, {"EnableHTTP", "false"}},
     "ServerNote = see HttpPort\nProxy = x EnableHTTP y\nA=B HttpPort\n",
     "ServerNote = see HttpPort\nProxy = x EnableHTTP y\nA=B HttpPort\n"},
    {"a key before the first = is matched, one after it is not",
     {{"HttpPort", "8080"}, {"SyslogPort", "1514"}},
     "MyHttpPort = SyslogPort\nHttpPort = a = SyslogPort\n",
     "MyHttpPort = SyslogPort\nHttpPort = 8080\n"},
    {"comments with and without =",
     {{"HttpPort", "8080"}, {"SyslogPort", "1514"}},
     "# HttpPort=80 is the default\n; SyslogPort\n# web = HttpPort\n",
     "# HttpPort = 8080\n; SyslogPort\n# web = HttpPort\n"},
    {"a comment's new value naming a later key keeps it",
     {{"HttpPort", "pw-etcdPeerPort"}, {"etcdPeerPort", "2480"}},
     "# HttpPort = 80\n",
     "# HttpPort = pw-etcdPeerPort\n"},
    {"TimeSeriesHttpPort takes its own value even when HttpPort's names a key",
     {{"HttpPort", "SyslogPort"}, {"TimeSeriesHttpPort", "8086"}, {"SyslogPort", "1"}},
     "TimeSeriesHttpPort = 1\n# TimeSeriesHttpPort = 1\nHttpPort = 80\n",
     "TimeSeriesHttpPort = 8086\n# TimeSeriesHttpPort = 8086\nHttpPort = SyslogPort\n"},
    {"EnableHTTP forms before and after the =",
     {{"EnableHTTP", "true"}},
     "EnableHTTP =false\n#EnableHTTP on\nX = EnableHTTP on\nEnableHTTP= EnableHTTP x\n",
     "EnableHTTP = true\n#EnableHTTP on\nX = EnableHTTP on\nEnableHTTP = true\n"},
    {"CRLF lines: a rewritten one loses its CR, one with a key in its value keeps it",
     {{"HTTPSCertFile", "/a/HttpPort.crt"}, {"HttpPort", "8080"}},
     "HTTPSCertFile = /x\r\nNote = HttpPort\r\nHttpPort = 80\r\n",
     "HTTPSCertFile = /a/HttpPort.crt\nNote = HttpPort\r\nHttpPort = 8080\n"},
};

// Shown by name when a case fails.
void PrintTo(const WriterCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

// Sharing one suite name between TEST_P and a plain TEST works here only because the parameterised
// tests are registered under the prefix "Cases/".
class WriterTextTest : public ::testing::TestWithParam<WriterCase> {};

// A case passes only when untouched lines survive exactly too, including their line endings and a
// missing final LF.
TEST_P(WriterTextTest, ByteExact) {
    EXPECT_EQ(ApplySettingsText(GetParam().str_In, GetParam().map_Values), GetParam().str_Out);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterTextTest, ::testing::ValuesIn(a_Cases), CaseName());

// A file as the server ships it, with every written key, and the map that a commit writes.
const char* const p_ShippedConf =
    "RunAsService = true\r\n"
    "OutboundIP = 0.0.0.0\r\n"
    "TimeSeriesDBPort = 8088\n"
    "TimeSeriesHttpPort = 8086\n"
    "HttpPort = 80\n"
    "HTTPSPort = 443\n"
    "EnableHTTP = true\n"
    "EnableHTTPS = false\n"
    "HTTPSCertFile = \"cert/server.crt\"\n"
    "HTTPSKeyFile = \"cert/server.key\"\n"
    "# ORM settings\n"
    "ORMDriver = sqlite3\n"
    "EnableSMNPTrap = true\n"
    "SMNPTrapPort = 162\n"
    "EnableNetworkFlow = false\n"
    "LrpcPort = 26216\n"
    "NsqServer = localhost:4150\n"
    "GrafanaServerPort = 3000\n"
    "GrafanaServerHttpsPort = 3443\n"
    "SFlowEnabled = false\n"
    "SFlowPort = 6343\n"
    "SFlowUDPSize =1500\n"
    "SFlowSamplingRate = 400\n"
    "SFlowCounterSamplingInterval = 30\n"
    "IPFIXEnabled = false\n"
    "IPFIXPort = 4739\n"
    "IPFIXActiveTimeout = 300\n"
    "IPFIXInactiveTimeout = 15\n"
    "SyslogEnabled = true\n"
    "SyslogPort = 514\n"
    "SyslogrpcPort = 26217\n"
    "SyslogRetentionDays = 30\n"
    "SyslogDbType = 0\n"
    "SyslogDbServerAddr = \n"
    "SyslogDbUsername = \n"
    "SyslogDbPassword = \n"
    "etcdClientPort = 2379\n"
    "etcdPeerPort = 2380\n"
    "gRPCServiceDiscover = 1\n";

// Lines of keys that are not written stay byte for byte: RunAsService keeps its CRLF and
// "SFlowUDPSize =1500" its odd spacing. OutboundIP is written and so loses its CR, and the
// certificate paths lose their quotes. LrpcPort keeps 26216 although the map says 9999. The
// password's "\\\n" is one backslash followed by the line's LF.
const char* const p_WrittenConf =
    "RunAsService = true\r\n"
    "OutboundIP = 10.0.0.5\n"
    "TimeSeriesDBPort = 9088\n"
    "TimeSeriesHttpPort = 9086\n"
    "HttpPort = 8080\n"
    "HTTPSPort = 8443\n"
    "EnableHTTP = false\n"
    "EnableHTTPS = true\n"
    "HTTPSCertFile = /etc/orvanta/my cert.pem\n"
    "HTTPSKeyFile = /etc/orvanta/key.pem\n"
    "# ORM settings\n"
    "ORMDriver = sqlite3\n"
    "EnableSMNPTrap = false\n"
    "SMNPTrapPort = 1162\n"
    "EnableNetworkFlow = true\n"
    "LrpcPort = 26216\n"
    "NsqServer = localhost:4151\n"
    "GrafanaServerPort = 3001\n"
    "GrafanaServerHttpsPort = 3444\n"
    "SFlowEnabled = true\n"
    "SFlowPort = 6344\n"
    "SFlowUDPSize =1500\n"
    "SFlowSamplingRate = 512\n"
    "SFlowCounterSamplingInterval = 20\n"
    "IPFIXEnabled = true\n"
    "IPFIXPort = 4740\n"
    "IPFIXActiveTimeout = 120\n"
    "IPFIXInactiveTimeout = 10\n"
    "SyslogEnabled = false\n"
    "SyslogPort = 1514\n"
    "SyslogrpcPort = 26217\n"
    "SyslogRetentionDays = 90\n"
    "SyslogDbType = 1\n"
    "SyslogDbServerAddr = db.example:3306\n"
    "SyslogDbUsername = orvanta\n"
    "SyslogDbPassword = s3cr$t\\\n"
    "etcdClientPort = 2479\n"
    "etcdPeerPort = 2480\n"
    "gRPCServiceDiscover = 1\n";

// Nearly all values differ from the shipped ones, so a key that was skipped would show.
// SyslogDbHost and SyslogDbPort are the parts of SyslogDbServerAddr; the file has no lines for
// them and, as the expected text shows, none are added.
const SettingsMap map_Committed = {
    {"OutboundIP", "10.0.0.5"},
    {"TimeSeriesDBPort", "9088"},
    {"TimeSeriesHttpPort", "9086"},
    {"HttpPort", "8080"},
    {"HTTPSPort", "8443"},
    {"EnableHTTP", "false"},
    {"EnableHTTPS", "true"},
    {"HTTPSCertFile", "/etc/orvanta/my cert.pem"},
    {"HTTPSKeyFile", "/etc/orvanta/key.pem"},
    {"EnableSMNPTrap", "false"},
    {"SMNPTrapPort", "1162"},
    {"EnableNetworkFlow", "true"},
    {"LrpcPort", "9999"},  // never written
    {"NsqServer", "localhost:4151"},
    {"GrafanaServerPort", "3001"},
    {"GrafanaServerHttpsPort", "3444"},
    {"SFlowEnabled", "true"},
    {"SFlowPort", "6344"},
    {"SFlowSamplingRate", "512"},
    {"SFlowCounterSamplingInterval", "20"},
    {"IPFIXEnabled", "true"},
    {"IPFIXPort", "4740"},
    {"IPFIXActiveTimeout", "120"},
    {"IPFIXInactiveTimeout", "10"},
    {"SyslogEnabled", "false"},
    {"SyslogPort", "1514"},
    {"SyslogRetentionDays", "90"},
    {"SyslogDbType", "1"},
    {"SyslogDbServerAddr", "db.example:3306"},
    {"SyslogDbUsername", "orvanta"},
    {"SyslogDbPassword", "s3cr$t\\"},
    {"SyslogDbHost", "db.example"},
    {"SyslogDbPort", "3306"},
    {"etcdClientPort", "2479"},
    {"etcdPeerPort", "2480"},
};

// Runs all keys together, which the small cases do not: here a value written for one key could be
// damaged by the search for another.
TEST(WriterTextTest, EveryKeyOfAShippedFile) {
    EXPECT_EQ(ApplySettingsText(p_ShippedConf, map_Committed), p_WrittenConf);
}

class WriteSettingTest : public ConfigDirTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, so the directory tools are ready before this class adds its
        // own state.
        ConfigDirTest::SetUp();
        // A copy is taken, so a test may change or replace map_Settings while map_Committed stays
        // intact for later comparisons.
        map_Settings = map_Committed;
    }
    void TearDown() override {
        // map_Settings is global and outlives the test; left filled, it would carry these values
        // into whatever test runs next in the same process. Clearing it before the base TearDown
        // undoes SetUp in reverse order.
        map_Settings.clear();
        ConfigDirTest::TearDown();
    }
};

TEST_F(WriteSettingTest, RewritesTheFileAndKeepsItsModeAndTheMap) {
    WriteConf(p_ShippedConf);
    // The mode is set explicitly to 0600 because the file holds a password: a replacement created
    // with default permissions could open it to other users, and the check below would catch that.
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0600), 0);
    EXPECT_TRUE(WriteSetting());
    EXPECT_EQ(ReadConf(), p_WrittenConf);
    EXPECT_EQ(StatOf(ConfPath()).st_mode & 07777, 0600u);
    // The map must survive the write unchanged, including LrpcPort, SyslogDbHost and SyslogDbPort,
    // which never reach the file.
    EXPECT_EQ(map_Settings, map_Committed);
    EXPECT_TRUE(CapturedErrors().empty());
    // The text before the write is kept beside the file, no easier to read than the file.
    EXPECT_EQ(ConfDirNames(), (std::vector<std::string>{"app.conf", "app.conf.prev"}));
    EXPECT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), p_ShippedConf);
    // The kept copy holds the old password settings, so it has to carry the same 0600 as the file.
    EXPECT_EQ(StatOf(ConfPath() + ".prev").st_mode & 07777, 0600u);
}

TEST_F(WriteSettingTest, ValueThatCannotBeStoredIsRefusedAndNothingIsWritten) {
    WriteConf(p_ShippedConf);
    const struct stat obj_Before = StatOf(ConfPath());
    // A certificate file whose name holds a line feed, picked in a file dialog.
    map_Settings["HTTPSCertFile"] = "/srv/a.crt\nHttpPort = 1";
    map_Settings["SyslogDbPassword"] = " pw";  // each is named, in writer order
    EXPECT_FALSE(WriteSetting());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{
                  "HTTPSCertFile: the value holds a line break, which conf/app.conf cannot store. "
                  "SyslogDbPassword: the value begins with white space, which is lost when "
                  "conf/app.conf is read."});
    EXPECT_EQ(ReadConf(), p_ShippedConf);
    EXPECT_EQ(StatOf(ConfPath()).st_ino, obj_Before.st_ino);
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
}

TEST_F(WriteSettingTest, ShorterTextLeavesNoTraceOfTheOldEnd) {
    // The old line is much longer than the new one, so overwriting in place without cutting the
    // file would leave the tail of the old path behind.
    WriteConf("HTTPSCertFile = /a/very/long/path/to/a/certificate/file/somewhere.pem\n");
    // Replaces the whole map. That is harmless here because the text holds no other written key
    // that could be emptied.
    map_Settings = {{"HTTPSCertFile", "/c.pem"}};
    EXPECT_TRUE(WriteSetting());
    EXPECT_EQ(ReadConf(), "HTTPSCertFile = /c.pem\n");
}

// WriteConf is not called, so the path does not exist. The write must fail instead of creating a
// file, since it only changes lines that are already there.
TEST_F(WriteSettingTest, MissingFileIsReportedAndNotCreated) {
    EXPECT_FALSE(WriteSetting());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ": No such file or directory"});
    EXPECT_TRUE(ConfDirNames().empty());
    // A failed write leaves the settings in memory as they were, so they are still there for
    // another attempt.
    EXPECT_EQ(map_Settings, map_Committed);
}

// The error names the step, the path and the system's reason, in the same form as for a missing
// file.
TEST_F(WriteSettingTest, DirectoryInPlaceOfTheFileIsReported) {
    testsupport::MakeDirs(ConfPath());
    EXPECT_FALSE(WriteSetting());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ": Is a directory"});
}

TEST_F(WriteSettingTest, HugeFileWithLongLines) {
    std::string str_Filler;
    for (int i = 0; i < 200000; ++i) {
        str_Filler += "Filler" + std::to_string(i) + " = HttpPor\r\n";
    }
    const std::string str_Long(1 << 20, 'x');
    const std::string str_Note = "Note = " + str_Long + " HttpPort\r\n";
    WriteConf(str_Filler + str_Note + "HttpPort = 80" + str_Long + "\r\n" + str_Filler);
    map_Settings = {{"HttpPort", "8080"}};
    EXPECT_TRUE(WriteSetting());
    EXPECT_TRUE(ReadConf() == str_Filler + str_Note + "HttpPort = 8080\n" + str_Filler);
}

}  // namespace

namespace {

struct ProofCase {
    const char* p_Name;
    std::string str_Read;
    SettingsMap map_Wanted;
    std::vector<std::string> sli_Problems;  // "KEY: reason"; none: the write may be made
};

const ProofCase a_Proofs[] = {
    {"a plain change", "HttpPort = 80\n", {{"HttpPort", "8080"}}, {}},
    {"a key only in a comment",
     "# SyslogDbPassword = old\nA = 1\n",
     {{"SyslogDbPassword", "new"}},
     {"SyslogDbPassword: conf/app.conf has no line for it that is read (only a comment). Add the "
      "line \"SyslogDbPassword =\" and press OK again."}},
    {"a key nowhere",
     "A = 1\n",
     {{"HttpPort", "8080"}},
     {"HttpPort: conf/app.conf has no line for it that is read. Add the line \"HttpPort =\" "
      "and press OK again."}},
    // The upgrade would add its line: the write adds it there.
    {"a key the upgrade would add", "A = 1\n# ORM\n", {{"SyslogPort", "1514"}}, {}},
    {"a key below a header",
     "A = 1\n[x]\nB = 2\n# no written key is hidden\nSyslogPort = 514 \n",
     {{"SyslogPort", "1514"}},
     {"conf/app.conf line 2 is a section header, so the settings below it cannot be read."}},
    // Its line is another key's, which the write never touches.
    {"another key's name that holds it",
     "HttpPort = 80\nHttpPort.Backup = 81\n",
     {{"HttpPort", "8080"}},
     {}},
    {"a value the file cannot hold",
     "HttpPort = 80\n",
     {{"HttpPort", "80 "}},
     {"HttpPort: the value ends with white space, which is lost when conf/app.conf is read."}},
    {"the same value is no change", "HttpPort = 80\n# HttpPort\n", {{"HttpPort", "80"}}, {}},
};

}  // namespace

TEST(WriterProofTest, EachWriteIsProvedBeforeItMayBeMade) {
    for (const ProofCase& k : a_Proofs) {
        SCOPED_TRACE(k.p_Name);
        const SettingsWrite obj_Write = PrepareSettingsWrite(k.str_Read, k.map_Wanted);
        std::vector<std::string> sli_Problems;
        for (const WriteProblem& obj_Problem : obj_Write.sli_Problems) {
            sli_Problems.push_back(ProblemsText({obj_Problem}));
        }
        EXPECT_EQ(sli_Problems, k.sli_Problems);
    }
    // The text of a change: only its line, the rest byte for byte.
    const SettingsWrite obj_Write = PrepareSettingsWrite(
        "X=1\r\nHttpPort=80\r\nHTTPSCertFile = \"/a b.crt\"\r\n", {{"HttpPort", "8080"}});
    EXPECT_EQ(obj_Write.str_New, "X=1\r\nHttpPort = 8080\nHTTPSCertFile = \"/a b.crt\"\r\n");
    ASSERT_EQ(obj_Write.sli_Changes.size(), 1u);
    EXPECT_EQ(ChangeLine(obj_Write.sli_Changes[0]), "HttpPort: 80 -> 8080");
}
