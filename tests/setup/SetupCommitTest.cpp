// The hub's OK on a real install directory: the stop request of every press, the duplicate
// check, a bind test of each service port against a real listener, the TLS pair, the database
// test, and conf/app.conf written only when everything passed.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "config/ConfigFile.h"
#include "config/Report.h"
#include "services/MsgBox.h"
#include "setup/OrvantaSetup.h"
#include "setup/SetupTestSupport.h"
#include "support/Install.h"
#include "support/MariaDb.h"
#include "support/Process.h"
#include "tui/Background.h"

using namespace setuptest;

namespace {

// A port held by another program: a TCP listener or a bound UDP socket.
class HeldPort {
  public:
    // Does not fail by itself: a port that is taken leaves IsHeld false, and BaseConf relies on
    // that to try a port out.
    HeldPort(bool bl_Udp, const std::string& str_Ip, int i_Port) {
        // Not inherited by the watchdog the commit starts, or the port would outlive Release.
        i_Fd = ::socket(AF_INET, (bl_Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
        sockaddr_in obj_Addr{};
        obj_Addr.sin_family = AF_INET;
        obj_Addr.sin_port = htons(static_cast<uint16_t>(i_Port));
        obj_Addr.sin_addr.s_addr = htonl(str_Ip == "127.0.0.1" ? INADDR_LOOPBACK : INADDR_ANY);
        // A bound UDP socket already occupies its port, so listen is called for TCP alone.
        bl_Held = ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) == 0 &&
                  (bl_Udp || ::listen(i_Fd, 1) == 0);
    }
    ~HeldPort() { Release(); }
    // Setting i_Fd to -1 makes a second call do nothing. The destructor calls Release again after
    // a test has done so, and by then the number could belong to another descriptor.
    void Release() {
        if (i_Fd >= 0) {
            ::close(i_Fd);
            i_Fd = -1;
        }
    }
    // Tells how the constructor fared; it stays true after Release.
    bool IsHeld() const { return bl_Held; }

  private:
    int i_Fd = -1;
    bool bl_Held = false;
};

// The bind tests as the operator meets them: the port's setting, how and where it is tested,
// the suffix of its warning, and the setting that turns the test off (none: always tested).
struct BindRow {
    // The key in map_Settings. Run reads the port from there after the case's changes are in, so
    // that the port held is the one tested.
    const char* p_Key;
    // Has to match the kind of socket that the check opens: a TCP listener does not stand in the
    // way of a UDP bind on the same number.
    bool bl_Udp;
    bool bl_Loopback;
    const char* p_Suffix;
    // RowCases turns off all the keys listed here together; the Grafana rows have two, since
    // either flow service is listed as a reason to test them.
    std::vector<const char*> sli_Off;
};

// CommitCase::i_Held is an index into this table, and EveryCheckInItsOrder writes some as plain
// numbers: 0 is HttpPort, 4 NsqServer, 6 etcdPeerPort. A row put in before these shifts them.
const BindRow a_Rows[] = {
    {"HttpPort", false, false, " << HTTP >>", {"EnableHTTP"}},
    {"HTTPSPort", false, false, " << HTTPS >>", {"EnableHTTPS"}},
    {"TimeSeriesDBPort", false, false, " << InfluxDB DB Port >>", {}},
    {"TimeSeriesHttpPort", false, false, " << InfluxDB HTTP Port >>", {}},
    {"NsqServer", false, true, " << NSQ Port >>", {}},
    {"etcdClientPort", false, true, " << etcd Client Listen Port >>", {}},
    {"etcdPeerPort", false, true, " << etcd Peer Listen Port >>", {}},
    {"SMNPTrapPort", true, false, " << SNMP Trap Port >>", {"EnableSMNPTrap"}},
    {"GrafanaServerPort",
     false,
     false,
     " << Grafana HTTP Port >>",
     {"SFlowEnabled", "IPFIXEnabled"}},
    {"GrafanaServerHttpsPort",
     false,
     false,
     " << Grafana HTTPS Port >>",
     {"SFlowEnabled", "IPFIXEnabled"}},
    {"SFlowPort", false, false, " << sFlow Port >>", {"SFlowEnabled"}},
    {"IPFIXPort", false, false, " << IPFIX Port >>", {"IPFIXEnabled"}},
    {"SyslogPort", true, false, " << SyslogPort Port >>", {"SyslogEnabled"}},
};

// Holds the word that Run looks for in the log, the audit record, the watchdog record and the
// screen. The other characters are ones that a shell, a quoted string or a regular expression
// treats specially, so a step that mishandles them would change the password.
const char* const kPassword = "pw-SECRET-$1\\'\"";

struct CommitCase {
    std::string str_Name;
    std::map<std::string, std::string> map_Set{};  // changed in the map before OK
    // Lines of conf/app.conf as the console finds them at start-up: values that no page stores
    // come only this way, and the OK leaves them as they are.
    std::map<std::string, std::string> map_File{};
    int i_Held = -1;           // the bind row whose port another program holds
    std::string str_Box{};     // the warning (or error) box's message; "" when the commit passes
    bool bl_Suffix = false;    // str_Box is only the end of the message
    bool bl_Retry = false;     // then the port is released and OK pressed again, which passes
    bool bl_Remove = false;    // conf/app.conf disappears before OK
    std::string str_Warned{};  // the end of a log line that says a value is left as it is
};

class SetupCommitTest : public SetupUiTest {
  protected:
    // Makes two self-signed pairs, a and b, once for a whole suite. BaseConf uses a.crt with
    // a.key; b.key is there to be the key of another certificate. SetupMergeTest inherits this
    // function, so the pairs are made again when its suite starts.
    static void SetUpTestSuite() {
        p_Tls = new testsupport::TempDir();
        for (const char* p_Name : {"a", "b"}) {
            auto r = testsupport::RunProcess(
                {"/bin/sh", "-c",
                 "cd " + p_Tls->Path() + " && openssl req -x509 -newkey ec -pkeyopt " +
                     "ec_paramgen_curve:prime256v1 -nodes -subj /CN=orvanta.test -days 2 " +
                     "-keyout " + p_Name + ".key -out " + p_Name + ".crt"});
            ASSERT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
        }
    }
    static void TearDownTestSuite() {
        // Each suite that uses the fixture makes and deletes its own directory, hence the null
        // pointer between them.
        delete p_Tls;
        p_Tls = nullptr;
    }
    void SetUp() override {
        SetupUiTest::SetUp();
        // Errors from the configuration code now open a box, which is where the tests read their
        // text.
        SetConfigErrorSink(&ErrorMsgBox);
    }
    void TearDown() override {
        // Undone before the base class tears down, the reverse of the order in SetUp, so that a
        // late error does not open a box through this sink.
        SetConfigErrorSink(nullptr);
        str_Pwd.clear();
        SetupUiTest::TearDown();
    }

    // conf/app.conf of a server whose every service has a free port of its own.
    std::vector<std::pair<std::string, std::string>> BaseConf() {
        std::set<int> sli_Used;
        auto Port = [&] {
            for (;;) {
                int i_Port = testsupport::FreeTcpPort();
                // FreeTcpPort vouches for TCP only, while the SNMP trap and syslog ports are
                // tested as UDP, so the number must bind as UDP too. A number already handed out
                // fails the insert and the loop goes on, since two equal ports would trip the
                // duplicate check. The trial socket is a temporary and is closed again at the end
                // of the condition.
                if (sli_Used.insert(i_Port).second && HeldPort(true, "0.0.0.0", i_Port).IsHeld()) {
                    return std::to_string(i_Port);
                }
            }
        };
        // The order is that of the lines in the file, and Run counts on OutboundIP being the third
        // entry. The values are in the file's forms: OutboundIP without " (all)" and NsqServer
        // with its "localhost:" prefix, both of which differ from what map_Settings holds after
        // loading.
        return {
            {"RunAsService", "true"},
            {"WindowsFilewallRules", "false"},
            {"OutboundIP", "0.0.0.0"},
            {"EnableHTTP", "true"},
            {"HttpPort", Port()},
            {"EnableHTTPS", "true"},
            {"HTTPSPort", Port()},
            {"HTTPSCertFile", p_Tls->Path() + "/a.crt"},
            {"HTTPSKeyFile", p_Tls->Path() + "/a.key"},
            {"TimeSeriesDBPort", Port()},
            {"TimeSeriesHttpPort", Port()},
            {"EnableSMNPTrap", "true"},
            {"SMNPTrapPort", Port()},
            {"EnableNetworkFlow", "true"},
            {"LrpcPort", "26216"},
            {"NsqServer", "localhost:" + Port()},
            {"GrafanaServerPort", Port()},
            {"GrafanaServerHttpsPort", Port()},
            {"ZelmornFlowCollectorVerbose", "false"},
            {"ZelmornFlowCollectorLogType", "rpc"},
            {"SFlowEnabled", "true"},
            {"SFlowPort", Port()},
            {"SFlowUDPSize", "1500"},
            {"SFlowWorkers", "200"},
            {"SFlowTopic", "vflow.sflow"},
            {"SFlowTypeFilter", "counter&flow"},
            {"SFlowSamplingRate", "400"},
            {"SFlowCounterSamplingInterval", "30"},
            {"IPFIXEnabled", "true"},
            {"IPFIXRPCEnabled", "false"},
            {"IPFIXPort", Port()},
            {"IPFIXUDPSize", "1500"},
            {"IPFIXWorkers", "200"},
            {"IPFIXTopic", "vflow.ipfix"},
            {"IPFIXTplCacheFile", "vflow.templates"},
            {"IPFIXActiveTimeout", "300"},
            {"IPFIXInactiveTimeout", "15"},
            {"IPFIXEncodeDataName", "false"},
            {"SyslogEnabled", "true"},
            {"SyslogPort", Port()},
            {"SyslogrpcPort", "26217"},
            {"SyslogWorkers", "5"},
            {"SyslogRetentionDays", "30"},
            {"CwmpProxyRpcAddr", "localhost:26218"},
            {"ProxyListenAddr", "localhost:9255"},
            {"CwmpWorkerResponseAddr", "localhost:26219"},
            {"CwmpWorkerTr069Addr", "localhost:27000"},
            {"CwmpWorkerRpcAddr", "localhost:28000"},
            {"CwmpWorkersNumber", "1"},
            {"SyslogDbType", "0"},
            {"SyslogDbServerAddr", "db.invalid:3306"},
            {"SyslogDbUsername", "orvanta"},
            {"SyslogDbPassword", kPassword},
            {"etcdClientPort", Port()},
            {"etcdPeerPort", Port()},
        };
    }
    // The comment lines, the blank line and the ORMDriver line stand for text that is not among
    // the settings of BaseConf. Comparing whole files shows that a write leaves them alone.
    static std::string ConfText(const std::vector<std::pair<std::string, std::string>>& sli_Conf) {
        std::string str_Text = "# Orvanta server configuration\n";
        for (const auto& [str_Key, str_Value] : sli_Conf) {
            str_Text += str_Key + " = " + str_Value + "\n";
        }
        return str_Text + "\n# ORM\nORMDriver = sqlite3\n";
    }
    // Counts whole lines only, so "-stop" inside a longer line does not count.
    int Count(const std::string& str_Text, const std::string& str_Line) {
        int n = 0;
        std::istringstream obj_In(str_Text);
        for (std::string s; std::getline(obj_In, s);) {
            n += s == str_Line ? 1 : 0;
        }
        return n;
    }

    void Run(const CommitCase& k) {
        SCOPED_TRACE(k.str_Name);
        CloseDialogs();
        TestInstall obj_Install;
        obj_Install.AddRecordingWatchdog();
        obj_Install.AddRecordingAuditLog();
        auto sli_Conf = BaseConf();
        for (auto& [str_Key, str_Value] : sli_Conf) {
            if (auto it = k.map_File.find(str_Key); it != k.map_File.end()) {
                str_Value = it->second;
            }
        }
        const std::string str_Before = ConfText(sli_Conf);
        obj_Install.WriteConf(str_Before);
        str_Pwd = obj_Install.Dir();
        GetSettings();
        if (!k.map_File.count("OutboundIP")) {
            ASSERT_EQ(GetSetting("OutboundIP"), "0.0.0.0 (all)");
        }
        // "$Key" stands for the value that Key has now.
        std::map<std::string, std::string> map_Set;
        for (const auto& [str_Key, str_Value] : k.map_Set) {
            map_Set[str_Key] =
                str_Value.rfind('$', 0) == 0 ? GetSetting(str_Value.substr(1)) : str_Value;
        }
        for (const auto& [str_Key, str_Value] : map_Set) {
            map_Settings[str_Key] = str_Value;
        }
        std::unique_ptr<HeldPort> p_Held;
        if (k.i_Held >= 0) {
            const BindRow& obj_Row = a_Rows[k.i_Held];
            std::string str_Port = GetSetting(obj_Row.p_Key);
            p_Held = std::make_unique<HeldPort>(
                obj_Row.bl_Udp, obj_Row.bl_Loopback ? "127.0.0.1" : "0.0.0.0", std::stoi(str_Port));
            ASSERT_TRUE(p_Held->IsHeld()) << str_Port;
        }
        if (k.bl_Remove) {
            ::unlink((obj_Install / "conf/app.conf").c_str());
        }
        size_t i_Lines = LogLines().size();

        auto p_Hub = std::make_shared<OrvantaSetup>();
        p_Hub->CreateView();
        tui::Window* p_View = p_Hub->p_View;
        int i_Presses = 0;
        auto Press = [&] {
            p_Hub->p_BtnOK->Focus();
            ui.Key(tui::Key::Enter);
            ++i_Presses;
        };
        Press();
        bool bl_Passes = k.str_Box.empty();
        auto sli_Windows = ui.App().Windows();
        bool bl_HubOpen =
            std::find(sli_Windows.begin(), sli_Windows.end(), p_View) != sli_Windows.end();
        auto* p_Box = Top<tui::ConfirmDialog>();
        ASSERT_NE(p_Box, nullptr);
        std::string str_Message = p_Box->Message()->GetText();
        if (bl_Passes) {
            EXPECT_EQ(str_Message, "Settings update successfully.");
            EXPECT_EQ(LogLines().back(), "Settings update successfully.");
            EXPECT_FALSE(bl_HubOpen);
            EXPECT_TRUE(p_Hub->bl_IsSettingOK);
            if (!k.str_Warned.empty()) {
                std::vector<std::string> sli_Log = LogLines();
                EXPECT_TRUE(std::any_of(sli_Log.begin() + static_cast<long>(i_Lines), sli_Log.end(),
                                        [&](const std::string& s) {
                                            return s.find("[WARNING]" +
                                                          k.map_File.begin()->first) == 0 &&
                                                   s.ends_with(k.str_Warned);
                                        }))
                    << testing::PrintToString(sli_Log);
            }
        } else {
            if (k.bl_Suffix) {
                ASSERT_GE(str_Message.size(), k.str_Box.size()) << str_Message;
                EXPECT_EQ(str_Message.substr(str_Message.size() - k.str_Box.size()), k.str_Box)
                    << str_Message;
            } else {
                EXPECT_EQ(str_Message, k.str_Box);
            }
            EXPECT_TRUE(bl_HubOpen);
            EXPECT_FALSE(p_Hub->bl_IsSettingOK);
            std::string str_Conf = testsupport::ReadFile(obj_Install / "conf/app.conf");
            EXPECT_EQ(str_Conf, k.bl_Remove ? "" : str_Before);
            if (k.bl_Retry) {
                ui.Key(tui::Key::Enter);  // the box
                p_Held->Release();
                Press();

                bl_Passes = true;
                EXPECT_TRUE(p_Hub->bl_IsSettingOK);
                ASSERT_NE(Top<tui::ConfirmDialog>(), nullptr);
                EXPECT_EQ(Top<tui::ConfirmDialog>()->Message()->GetText(),
                          "Settings update successfully.");
            }
        }
        // Whatever came of it, the map is back in its editing forms.
        EXPECT_EQ(GetSetting("NsqServer").find(':'), std::string::npos) << GetSetting("NsqServer");
        if (!k.map_Set.count("OutboundIP") && !k.map_File.count("OutboundIP")) {
            EXPECT_EQ(GetSetting("OutboundIP"), "0.0.0.0 (all)");
        }
        if (bl_Passes) {
            // The file: every line as it was, but for the changes, in the file's forms.
            for (auto& [str_Key, str_Value] : sli_Conf) {
                auto it = map_Set.find(str_Key);
                if (it != map_Set.end()) {
                    str_Value = str_Key == "NsqServer" ? "localhost:" + it->second : it->second;
                }
            }
            std::string str_After = testsupport::ReadFile(obj_Install / "conf/app.conf");
            EXPECT_EQ(str_After, ConfText(sli_Conf));
            EXPECT_EQ(Count(str_After, "OutboundIP = " + sli_Conf[2].second), 1);
            if (!k.map_File.count("NsqServer")) {
                EXPECT_EQ(Count(str_After, "NsqServer = localhost:" + GetSetting("NsqServer")), 1);
            }
        }
        // The server was asked to stop on every press, with its audit entry. The watchdog is
        // not waited for, so its record may come a little later.
        std::string str_Watch;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                str_Watch = obj_Install.Recorded("watch.args");
                return Count(str_Watch, "--") >= i_Presses;
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(Count(str_Watch, "-stop"), i_Presses) << str_Watch;
        std::string str_Audit = obj_Install.Recorded("audit.args");
        EXPECT_EQ(Count(str_Audit, "System stop."), i_Presses) << str_Audit;
        // The password shows nowhere but in conf/app.conf.
        auto sli_Log = LogLines();
        for (size_t i = i_Lines; i < sli_Log.size(); ++i) {
            EXPECT_EQ(sli_Log[i].find("SECRET"), std::string::npos) << sli_Log[i];
        }
        EXPECT_EQ(str_Audit.find("SECRET"), std::string::npos);
        EXPECT_EQ(str_Watch.find("SECRET"), std::string::npos);
        EXPECT_EQ(ui.Text().find("SECRET"), std::string::npos);
        CloseDialogs();
    }

    // BaseConf takes the certificate paths from here, so it can be used only between
    // SetUpTestSuite and TearDownTestSuite.
    static testsupport::TempDir* p_Tls;
};

testsupport::TempDir* SetupCommitTest::p_Tls = nullptr;

// One case per bind row with its port held, and one with it held but its service off.
std::vector<CommitCase> RowCases() {
    std::vector<CommitCase> sli_Cases;
    for (size_t i = 0; i < std::size(a_Rows); ++i) {
        const BindRow& obj_Row = a_Rows[i];
        sli_Cases.push_back({.str_Name = std::string(obj_Row.p_Key) + " held",
                             .i_Held = static_cast<int>(i),
                             .str_Box = obj_Row.p_Suffix,
                             .bl_Suffix = true});
        if (obj_Row.sli_Off.empty()) {
            continue;
        }
        CommitCase obj_Off{.str_Name = std::string(obj_Row.p_Key) + " held but off",
                           .i_Held = static_cast<int>(i)};
        for (const char* p_Key : obj_Row.sli_Off) {
            obj_Off.map_File[p_Key] = "True";  // only the exact "true" is on
        }
        sli_Cases.push_back(obj_Off);
    }
    return sli_Cases;
}

}  // namespace

TEST_F(SetupCommitTest, EveryCheckInItsOrder) {
    const std::string d = p_Tls->Path();
    testsupport::MariaDbServer& obj_Db = testsupport::SharedMariaDb();
    obj_Db.CreateUser("orv_secret", kPassword, true);
    const std::map<std::string, std::string> map_Db = {{"SyslogDbType", "1"},
                                                       {"SyslogDbHost", "127.0.0.1"},
                                                       {"SyslogDbPort", obj_Db.PortText()},
                                                       {"SyslogDbUsername", "orv_secret"}};
    auto WithDb = [&](std::map<std::string, std::string> map_More) {
        map_More.insert(map_Db.begin(), map_Db.end());
        return map_More;
    };
    std::vector<CommitCase> sli_Cases = {
        {.str_Name = "everything passes"},
        {.str_Name = "duplicates are found before any bind test",
         .map_Set = {{"GrafanaServerPort", "$HttpPort"}},
         .i_Held = 0,
         .str_Box = "Ports [HTTP] and [Grafana HTTP] are duplicates !"},
        {.str_Name = "an outbound address that differs in case is used as it is",
         .map_File = {{"OutboundIP", "0.0.0.0 (ALL)"}},
         .str_Box = " << HTTP >>",
         .bl_Suffix = true},
        {.str_Name = "another outbound address is written",
         .map_Set = {{"OutboundIP", "127.0.0.2"}}},
        {.str_Name = "the NSQ and etcd ports are tested on 127.0.0.1",
         .map_Set = {{"OutboundIP", "127.0.0.2"}},
         .i_Held = 4,
         .str_Box = " << NSQ Port >>",
         .bl_Suffix = true},
        {.str_Name = "a failure after the NSQ test, then a success: one prefix",
         .i_Held = 6,
         .str_Box = " << etcd Peer Listen Port >>",
         .bl_Suffix = true,
         .bl_Retry = true},
        {.str_Name = "a certificate that is missing fails while HTTPS is off",
         .map_Set = {{"EnableHTTPS", "false"}, {"HTTPSCertFile", d + "/missing.crt"}},
         .str_Box = " << HTTPS >>",
         .bl_Suffix = true},
        {.str_Name = "a key of another certificate",
         .map_Set = {{"HTTPSKeyFile", d + "/b.key"}},
         .str_Box = " << HTTPS >>",
         .bl_Suffix = true},
        {.str_Name = "no database test for the internal database",
         .map_Set = {{"SyslogDbType", "0"}, {"SyslogDbPort", "abc"}}},
        {.str_Name = "the database test for MariaDB",
         .map_Set = {{"SyslogDbType", "1"}, {"SyslogDbPort", "abc"}},
         .str_Box = "Port is not Numeric. << MariaDB >>"},
        {.str_Name = "a MariaDB server that takes the login", .map_Set = WithDb({})},
        {.str_Name = "a MariaDB server that refuses the login",
         .map_Set = WithDb({{"SyslogDbPassword", "wrong-SECRET"}}),
         .str_Box = " << MariaDB >>",
         .bl_Suffix = true},
        {.str_Name = "the database is tested whether syslog is on or not",
         .map_Set = WithDb({{"SyslogEnabled", "false"}, {"SyslogDbPort", "1"}}),
         .str_Box = " << MariaDB >>",
         .bl_Suffix = true},
        // Values that no page stores, left in the file as they are: their fault is said and they
        // are not bound (no bind test could pass on them).
        {.str_Name = "an empty NSQ port",
         .map_File = {{"NsqServer", ""}},
         .str_Warned = "It is left as it is."},
        {.str_Name = "a syslog port that is no number",
         .map_File = {{"SyslogPort", "abc"}},
         .str_Warned = "It is left as it is."},
        {.str_Name = "a port beyond 65535",
         .map_File = {{"HttpPort", "99999"}},
         .str_Warned = "It is left as it is."},
        {.str_Name = "two ports beyond 65535 are no duplicates",
         .map_File = {{"HttpPort", "99999"}, {"GrafanaServerPort", "99999"}},
         .str_Warned = "It is left as it is."},
        // A value the write would put in must be one that a page stores: refused before any
        // check, in the page's words.
        {.str_Name = "a value that no page stores is not written",
         .map_Set = {{"HttpPort", "99999"}, {"EnableHTTPS", "True"}},
         .i_Held = 0,
         .str_Box = "HttpPort: HTTP Port value is out of range. EnableHTTPS: the value must be "
                    "true or false."},
        {.str_Name = "the file cannot be written",
         .str_Box = ": No such file or directory",
         .bl_Suffix = true,
         .bl_Remove = true},
    };
    for (const CommitCase& k : RowCases()) {
        sli_Cases.push_back(k);
    }
    for (const CommitCase& k : sli_Cases) {
        Run(k);
    }
}

namespace {

// Another program (an editor, a second console) sets a key's line in conf/app.conf, the way
// editors save: a new file renamed over the old one.
void SecondWriter(const std::string& str_Conf, const std::string& str_Key,
                  const std::string& str_Value) {
    // The key and value go into a sed expression as they are. The value must therefore be free of
    // "|", which ends the parts, and of "&" and backslashes, which sed reads specially in a
    // replacement. The ports and plain words used here are.
    auto r = testsupport::RunProcess(
        {"/bin/sed", "-i", "s|^" + str_Key + " = .*|" + str_Key + " = " + str_Value + "|",
         str_Conf});
    ASSERT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
    // sed also ends with 0 when no line matched, so this is what notices a key that the file does
    // not have. A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(testsupport::ReadFile(str_Conf).find(str_Key + " = " + str_Value + "\n"),
              std::string::npos);
}

}  // namespace

// Tests of what OK does when conf/app.conf is no longer the file that was read. Three states
// matter: the file as Open loaded it, the file as SecondWriter left it, and map_Settings with the
// operator's changes. Which of the last two differ from the first decides whether a value is kept,
// written or refused.
class SetupMergeTest : public SetupCommitTest {
  protected:
    // Loads a fresh install and opens the hub.
    void Open() {
        // Open may run several times in one test, so what the last round left on the screen goes
        // first.
        CloseDialogs();
        p_Install = std::make_unique<TestInstall>();
        p_Install->AddRecordingWatchdog();
        p_Install->AddRecordingAuditLog();
        sli_Conf = BaseConf();
        p_Install->WriteConf(ConfText(sli_Conf));
        str_Pwd = p_Install->Dir();
        // This read is what later changes are measured against. It has to follow WriteConf and
        // come before any SecondWriter, or the other program's change would count as loaded.
        GetSettings();
        p_Hub = std::make_shared<OrvantaSetup>();
        p_Hub->CreateView();
    }
    // Gives the path of the file, not its text.
    std::string Conf() { return *p_Install / "conf/app.conf"; }
    // The value in the file as Open wrote it, in the file's form: NsqServer comes with
    // "localhost:". Later changes to the file or the map do not show here.
    std::string Value(const std::string& str_Key) {
        for (const auto& [str_Name, str_Value] : sli_Conf) {
            if (str_Name == str_Key) {
                return str_Value;
            }
        }
        return "";
    }
    std::string FreePort() { return std::to_string(testsupport::FreeTcpPort()); }
    void PressOK() {
        p_Hub->p_BtnOK->Focus();
        ui.Key(tui::Key::Enter);
    }
    std::string TopMessage() {
        auto* p_Box = Top<tui::ConfirmDialog>();
        // Empty when the window on top is no ConfirmDialog, so that a comparison fails with a
        // readable text and not on a null pointer.
        return p_Box == nullptr ? std::string() : p_Box->Message()->GetText();
    }
    // An OK that passes and writes no record: the stop request's line, then the notice.
    void PressOKRecordingNothing(size_t i_Lines) {
        PressOK();
        ASSERT_EQ(TopMessage(), "Settings update successfully.");
        std::vector<std::string> sli_New = LogLines();
        // i_Lines must be taken right before the call: what remains after the cut has to be
        // exactly the two lines below, and one line about a setting would break the equality.
        sli_New.erase(sli_New.begin(), sli_New.begin() + static_cast<long>(i_Lines));
        EXPECT_EQ(sli_New,
                  (std::vector<std::string>{"Orvanta Stop.....", "Settings update successfully."}));
    }
    bool HubOpen() {
        auto sli_Windows = ui.App().Windows();
        // Looks for the window by its address alone, so it can be asked after the hub has closed.
        return std::find(sli_Windows.begin(), sli_Windows.end(), p_Hub->p_View) !=
               sli_Windows.end();
    }

    // Owns the directory that str_Pwd points to; a new Open replaces it and the old install is
    // destroyed.
    std::unique_ptr<TestInstall> p_Install;
    std::vector<std::pair<std::string, std::string>> sli_Conf;
    std::shared_ptr<OrvantaSetup> p_Hub;
};

TEST_F(SetupMergeTest, AChangeMadeInTheFileAloneIsKeptAndLogged) {
    Open();
    const std::string str_Http = FreePort();
    const std::string str_TsDb = FreePort();
    const std::string str_Nsq = FreePort();
    // The operator edits one key and the other program three different ones, so no setting is
    // changed on both sides and the OK must go through at the first press.
    map_Settings["HttpPort"] = str_Http;  // the operator's change
    SecondWriter(Conf(), "TimeSeriesDBPort", str_TsDb);
    SecondWriter(Conf(), "NsqServer", "localhost:" + str_Nsq);
    SecondWriter(Conf(), "SyslogDbPassword", "new-SECRET");
    // Taken after the last outside change, as the expected result is this text with one line
    // replaced.
    const std::string str_Theirs = testsupport::ReadFile(Conf());
    size_t i_Lines = LogLines().size();
    PressOK();
    EXPECT_EQ(TopMessage(), "Settings update successfully.");
    EXPECT_TRUE(p_Hub->bl_IsSettingOK);
    // Their lines stay as they wrote them, and ours is written beside them.
    std::string str_Expected = str_Theirs;
    // "HttpPort = " also occurs inside the TimeSeriesHttpPort line. find takes the first match,
    // and HttpPort's own line stands earlier in BaseConf.
    str_Expected.replace(str_Expected.find("HttpPort = " + Value("HttpPort")),
                         ("HttpPort = " + Value("HttpPort")).size(), "HttpPort = " + str_Http);
    EXPECT_EQ(testsupport::ReadFile(Conf()), str_Expected);
    // The map shows their values in its own forms.
    EXPECT_EQ(GetSetting("TimeSeriesDBPort"), str_TsDb);
    // The file has "localhost:" and the port, the map the bare port: a value taken over from the
    // file is converted just as on loading.
    EXPECT_EQ(GetSetting("NsqServer"), str_Nsq);
    EXPECT_EQ(GetSetting("SyslogDbPassword"), "new-SECRET");
    std::vector<std::string> sli_Log = LogLines();
    sli_Log.erase(sli_Log.begin(), sli_Log.begin() + static_cast<long>(i_Lines));
    // The lines give the value as the file has it, with the prefix, except for the password, which
    // is replaced by "(hidden)".
    const std::vector<std::string> sli_Kept = {
        "NsqServer: kept localhost:" + str_Nsq + " from conf/app.conf",
        "TimeSeriesDBPort: kept " + str_TsDb + " from conf/app.conf",
        "SyslogDbPassword: kept (hidden) from conf/app.conf"};
    for (const std::string& str_Line : sli_Kept) {
        EXPECT_EQ(std::count(sli_Log.begin(), sli_Log.end(), str_Line), 1) << str_Line;
    }
    for (const std::string& str_Line : sli_Log) {
        EXPECT_EQ(str_Line.find("SECRET"), std::string::npos) << str_Line;
    }
    // In writer order: TimeSeriesDBPort (4) before NsqServer (11) before the password (27).
    auto At = [&](const std::string& str_Line) {
        return std::find(sli_Log.begin(), sli_Log.end(), str_Line) - sli_Log.begin();
    };
    // sli_Kept starts with the NSQ line, so the order expected in the log is 1, 0, 2.
    EXPECT_LT(At(sli_Kept[1]), At(sli_Kept[0]));
    EXPECT_LT(At(sli_Kept[0]), At(sli_Kept[2]));
}

// Two settings are changed on both sides and a third in the file only. The first OK must refuse
// and name the two; the second, with no further change in the file, writes the operator's values.
TEST_F(SetupMergeTest, AChangeMadeInBothIsRefusedOnceThenTheOperatorsIsWritten) {
    Open();
    const std::string str_Ours = FreePort();
    const std::string str_Theirs = FreePort();
    map_Settings["HttpPort"] = str_Ours;
    map_Settings["SyslogDbPassword"] = "ours-SECRET";
    SecondWriter(Conf(), "HttpPort", str_Theirs);
    SecondWriter(Conf(), "SyslogDbPassword", "theirs-SECRET");
    // A change in the file alone, shown by the hub's field at once.
    SecondWriter(Conf(), "OutboundIP", "127.0.0.1");
    // The text after the other program's last change; the refused OK must leave exactly this.
    const std::string str_Written = testsupport::ReadFile(Conf());
    PressOK();
    // OutboundIP is not listed, since only the file changed it. Both ports are shown so that the
    // operator can choose; for the password it is said only that it differs.
    EXPECT_EQ(TopMessage(),
              "conf/app.conf was changed by another program since it was read, and these "
              "settings were changed both there and here: HttpPort (there: " +
                  str_Theirs + ", here: " + str_Ours +
                  "); SyslogDbPassword (there: (hidden), here: (hidden)). Nothing was written. "
                  "Press OK again to write the values set here.");
    EXPECT_EQ(LogLines().back().rfind("[WARNING]conf/app.conf was changed", 0), 0u);
    EXPECT_TRUE(HubOpen());
    EXPECT_FALSE(p_Hub->bl_IsSettingOK);
    EXPECT_EQ(testsupport::ReadFile(Conf()), str_Written);
    EXPECT_EQ(GetSetting("HttpPort"), str_Ours);
    // Taken over although nothing was written: a refused OK still brings changes made in the file
    // alone into the map and into the field below.
    EXPECT_EQ(GetSetting("OutboundIP"), "127.0.0.1");
    EXPECT_EQ(p_Hub->p_EditOutb0undIP->GetText(), "127.0.0.1");

    ui.Key(tui::Key::Enter);  // the warning
    // Nothing is edited between the presses, so the repeat alone is what confirms the operator's
    // values.
    PressOK();
    EXPECT_EQ(TopMessage(), "Settings update successfully.");
    std::string str_After = testsupport::ReadFile(Conf());
    // The line break in front keeps the search from matching the end of the TimeSeriesHttpPort
    // line.
    EXPECT_NE(str_After.find("\nHttpPort = " + str_Ours + "\n"), std::string::npos) << str_After;
    EXPECT_NE(str_After.find("\nSyslogDbPassword = ours-SECRET\n"), std::string::npos);
    EXPECT_NE(str_After.find("\nOutboundIP = 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(GetSetting("OutboundIP"), "127.0.0.1");
}

TEST_F(SetupMergeTest, AFileThatTurnedIntoADirectoryIsAnErrorAndTheMapStays) {
    Open();
    const std::string str_Http = FreePort();
    map_Settings["HttpPort"] = str_Http;
    const std::string str_Saved = *p_Install / "saved.conf";
    // The real file is moved aside and not deleted, so that the second half of the test can put it
    // back unchanged.
    ASSERT_EQ(::rename(Conf().c_str(), str_Saved.c_str()), 0);
    testsupport::MakeDirs(Conf());
    PressOK();
    EXPECT_EQ(TopMessage(), "open " + Conf() + ": Is a directory");
    EXPECT_EQ(LogLines().back(), "[ERROR]open " + Conf() + ": Is a directory");
    EXPECT_TRUE(HubOpen());
    // The operator's edit survives the error; that is what lets the second OK write it without
    // typing it again.
    EXPECT_EQ(GetSetting("HttpPort"), str_Http);
    // Nothing was written anywhere: the directory is empty, no previous text was kept.
    EXPECT_TRUE(std::filesystem::is_empty(Conf()));
    EXPECT_FALSE(std::filesystem::exists(*p_Install / "conf/app.conf.prev"));
    // Once the file is back, the same OK writes it.
    ui.Key(tui::Key::Enter);
    ::rmdir(Conf().c_str());
    // The directory had to be removed first, because rename does not put a file in the place of a
    // directory.
    ASSERT_EQ(::rename(str_Saved.c_str(), Conf().c_str()), 0);
    PressOK();
    EXPECT_EQ(TopMessage(), "Settings update successfully.");
    EXPECT_NE(testsupport::ReadFile(Conf()).find("\nHttpPort = " + str_Http + "\n"),
              std::string::npos);
}

// Every write that changes a value leaves a line per setting in the log pane and one audit
// entry, and keeps the text it replaced as conf/app.conf.prev.
TEST_F(SetupMergeTest, EachWriteIsRecordedAndThePreviousTextKept) {
    Open();
    const std::string str_Before = testsupport::ReadFile(Conf());
    const std::string str_Http = FreePort();
    map_Settings["HttpPort"] = str_Http;
    map_Settings["SyslogDbPassword"] = "new-SECRET";
    PressOK();
    ASSERT_EQ(TopMessage(), "Settings update successfully.");
    std::vector<std::string> sli_Log = LogLines();
    ASSERT_GE(sli_Log.size(), 3u);
    // One line per changed setting, then the notice. A port is shown with its old and new value,
    // the password only as "changed".
    EXPECT_EQ(
        std::vector<std::string>(sli_Log.end() - 3, sli_Log.end()),
        (std::vector<std::string>{"HttpPort: " + Value("HttpPort") + " -> " + str_Http,
                                  "SyslogDbPassword: changed", "Settings update successfully."}));
    // The audit program's arguments as recorded, one to a line and closed by "--". The entry names
    // the settings and leaves out their values.
    const std::string str_Entry =
        "-s\nUSER\n-d\nSystem setup: HttpPort, SyslogDbPassword.\n-r\nSuccess\n--\n";
    EXPECT_NE(p_Install->Recorded("audit.args").find(str_Entry), std::string::npos)
        << p_Install->Recorded("audit.args");
    // The previous text is the whole file as it stood before the write, not just the replaced
    // lines.
    EXPECT_EQ(testsupport::ReadFile(*p_Install / "conf/app.conf.prev"), str_Before);
    const std::string str_Written = testsupport::ReadFile(Conf());

    // An OK that changes nothing records nothing and keeps the previous text as it was.
    CloseDialogs();
    // The commit that passed closed the first hub, so a new one is opened on the same map and the
    // same file.
    p_Hub = std::make_shared<OrvantaSetup>();
    p_Hub->CreateView();
    size_t i_Lines = LogLines().size();
    PressOKRecordingNothing(i_Lines);
    auto Entries = [&] {
        std::string str_Audit = p_Install->Recorded("audit.args");
        size_t n = 0;
        // Stepping i on by one after a match lets the next search begin behind it; without that,
        // find would give the same place for ever.
        for (size_t i = 0; (i = str_Audit.find("System setup:", i)) != std::string::npos; ++i) {
            ++n;
        }
        return n;
    };
    // Still the one entry of the first write.
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(testsupport::ReadFile(Conf()), str_Written);
    // Had this OK saved a previous text, it would be str_Written; the older text shows that it did
    // not.
    EXPECT_EQ(testsupport::ReadFile(*p_Install / "conf/app.conf.prev"), str_Before);

    // A write that fails (no previous text can be kept) gives the entry with "Fail".
    CloseDialogs();
    ASSERT_EQ(::unlink((*p_Install / "conf/app.conf.prev").c_str()), 0);
    // A directory with something in it now stands where the previous text goes, and no file can be
    // renamed over that. The write must stop there, before conf/app.conf is touched.
    testsupport::MakeDirs(*p_Install / "conf/app.conf.prev/x");
    p_Hub = std::make_shared<OrvantaSetup>();
    p_Hub->CreateView();
    const std::string str_Other = FreePort();
    map_Settings["HttpPort"] = str_Other;
    PressOK();
    ASSERT_NE(Top<tui::ConfirmDialog>(), nullptr);
    EXPECT_NE(Top<tui::ConfirmDialog>()->GetTitle().find("Error"), std::string::npos);
    EXPECT_TRUE(HubOpen());
    // The file still has the port of the first write, not str_Other: without a kept previous text
    // there is no new one.
    EXPECT_EQ(testsupport::ReadFile(Conf()), str_Written);
    // The attempt is recorded with the setting it was about and "Fail" in place of "Success".
    EXPECT_NE(p_Install->Recorded("audit.args").find("-d\nSystem setup: HttpPort.\n-r\nFail\n--\n"),
              std::string::npos)
        << p_Install->Recorded("audit.args");
    EXPECT_EQ(LogLines().back().rfind("[ERROR]", 0), 0u) << LogLines().back();
}

// An OK that changes no value writes nothing, whatever form the file's lines have: the spacing
// of a line, quotes around the certificate paths, another host for the queue, CRLF line ends.
// No line, no audit entry, no previous text.
TEST_F(SetupMergeTest, AnOkThatChangesNoValueWritesNothing) {
    Open();
    std::string str_Text = testsupport::ReadFile(Conf());
    auto fn_Replace = [&](const std::string& str_Old, const std::string& str_New) {
        size_t i_At = str_Text.find(str_Old);
        ASSERT_NE(i_At, std::string::npos) << str_Old;
        str_Text.replace(i_At, str_Old.size(), str_New);
    };
    fn_Replace("HttpPort = " + Value("HttpPort") + "\n", "HttpPort=" + Value("HttpPort") + "\r\n");
    fn_Replace("HTTPSCertFile = " + Value("HTTPSCertFile"),
               "HTTPSCertFile = \"" + Value("HTTPSCertFile") + "\"");
    fn_Replace("HTTPSKeyFile = " + Value("HTTPSKeyFile"),
               "HTTPSKeyFile = \"" + Value("HTTPSKeyFile") + "\"");
    fn_Replace("NsqServer = localhost:", "NsqServer = 127.0.0.1:");
    fn_Replace("SyslogPort = " + Value("SyslogPort") + "\n",
               "SyslogPort\t= " + Value("SyslogPort") + "\r\n");
    p_Install->WriteConf(str_Text);
    GetSettings();
    size_t i_Lines = LogLines().size();
    PressOKRecordingNothing(i_Lines);
    EXPECT_EQ(p_Install->Recorded("audit.args").find("System setup"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(Conf()), str_Text);
    EXPECT_FALSE(std::filesystem::exists(*p_Install / "conf/app.conf.prev"));
}

// conf/app.conf changed by another program while the checks run in the background: the write
// finds that out under its lock and compares again. A changed value is checked again before it
// is written; a change of nothing the console writes is written around; a setting that both
// changed refuses the OK.
TEST_F(SetupMergeTest, AChangeMadeWhileTheChecksRunIsComparedBeforeTheWrite) {
    struct Case {
        const char* p_Name;
        const char* p_Key;  // what the other program changes
        bool bl_HeldPort;   // to a port that another program holds
        std::string str_Box;
    };
    const Case a_Cases[] = {
        {"a value the checks then refuse", "TimeSeriesDBPort", true, " << InfluxDB DB Port >>"},
        {"a value that passes", "TimeSeriesDBPort", false, "Settings update successfully."},
        {"a key the console never writes", "SyslogWorkers", false, "Settings update successfully."},
        {"the key the operator changed", "HttpPort", false,
         "and these settings were changed both there and here: HttpPort"},
    };
    for (const Case& k : a_Cases) {
        SCOPED_TRACE(k.p_Name);
        Open();
        ui.bl_WaitForBackground = false;
        const std::string str_Ours = FreePort();
        map_Settings["HttpPort"] = str_Ours;
        PressOK();
        // The checks follow the stop request's audit entry, and are under way under their note.
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.Shows("Testing, please wait..."); }));
        ASSERT_NE(Top<tui::BusyNote>(), nullptr);
        const std::string str_Theirs = FreePort();
        HeldPort obj_Held(false, "0.0.0.0", std::stoi(str_Theirs));
        if (!k.bl_HeldPort) {
            obj_Held.Release();
        }
        SecondWriter(Conf(), k.p_Key, str_Theirs);
        const std::string str_Their = testsupport::ReadFile(Conf());
        ui.WaitForBackground();
        ui.bl_WaitForBackground = true;
        ASSERT_NE(TopMessage().find(k.str_Box), std::string::npos) << TopMessage();
        const std::string str_After = testsupport::ReadFile(Conf());
        if (k.str_Box != "Settings update successfully.") {
            EXPECT_EQ(str_After, str_Their);
            EXPECT_TRUE(HubOpen());
            continue;
        }
        // Their line as they wrote it, ours beside it.
        EXPECT_NE(str_After.find("\n" + std::string(k.p_Key) + " = " + str_Theirs + "\n"),
                  std::string::npos)
            << str_After;
        EXPECT_NE(str_After.find("\nHttpPort = " + str_Ours + "\n"), std::string::npos);
        EXPECT_EQ(testsupport::ReadFile(*p_Install / "conf/app.conf.prev"), str_Their);
    }
}
