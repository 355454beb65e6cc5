// The setup pages driven by keys and clicks on the headless screen: what each page stores in
// the settings map, what it logs, which boxes it raises and where the focus ends.

#include <fnmatch.h>

#include <chrono>
#include <memory>
#include <thread>

#include "setup/Pages.h"
#include "setup/SetupTestSupport.h"
#include "support/MariaDb.h"
#include "support/MisbehavingServers.h"
#include "support/Process.h"
#include "tui/Background.h"

using namespace setuptest;

namespace {

// Runs tables of page cases on the headless screen and checks the settings map, the log, the boxes
// and the focus after each. Cases() and MasterSwitchCases() yield PageCase records; Run() resets
// the shared state (the map, the start-up sampling rate, leftover dialogs), opens the page, hands
// each step text to Step() and then compares. Expand() fills in values known only at run time,
// such as the temporary directory and the database port. The tests after the tables use the same
// fixture for the bounds on the hint row, values the configuration file cannot hold, and the
// MariaDB test running in the background.
template <typename P>
std::shared_ptr<SetupPage> Open() {
    auto p_Page = std::make_shared<P>();
    p_Page->CreateView();
    return p_Page;
}

// Differs from -1, which stands for a page that is open with the focus on no field.
constexpr int kClosed = -2;
// The focus on a row's button (a picked field takes none), rather than on its field.
constexpr int kButtonOf = 100;

// Compared letter for letter with the box's message, as an expected text without '*' has to be
// equal; a change of one word on the page's side must be made here too.
const char* const kQuestion =
    "Changing sFlow settings will affect the sFlow statistics baseline and may affect the "
    "display of historical grap_GrafanaHttpsPortLeph. Do you wish to proceed?";

// Keys and clicks, one step per text:
//   F<row>=<text>  erase the row's field by keys and type the text
//   OK, CANCEL     click the page's button
//   R<row>=<pos>   click that radio button of the row
//   PICK<row>, EXTRA<row>  click the row's button, its second button
//   ENTER, ESC, UP, DOWN, LEFT, TAB  a key to the top window
//   TYPE=<text>    type into the focused control
//   SET<row>=<text>  put the text into the row's field as its picker (the file dialog) does
// and checks: ?F<row>=<text> (field text), ?X<row>=on|off (second button enabled),
// ?R<row>=on|off (radio buttons enabled), ?SEL=<i> (the top select dialog's choice),
// ?NO (the top question box has the focus on No).
struct PageCase {
    std::string str_Name;
    // Points to an Open<P>, so that a case gets a page of its own, built after its map is in
    // place.
    std::shared_ptr<SetupPage> (*fn_Open)() = nullptr;
    // The whole map at the start, since Run() clears it first. Values are put in as they are, so a
    // $DIR or $DBPORT here would not be replaced.
    std::map<std::string, std::string> map_Before{};
    std::vector<std::string> sli_Steps{};
    // Only the keys listed are compared; a key that must stay untouched has to be named here.
    std::map<std::string, std::string> map_After{};  // str_Absent: the key is absent
    // Compared in full and in order, so a line too many fails as well.
    std::vector<std::string> sli_Log{};              // lines the case added to the log pane
    std::vector<std::string> sli_Boxes{};            // messages of the boxes that opened
    // The value -1 is for a page left open whose focus is on no field, as after a picker has
    // closed.
    int i_Focus = kClosed;  // row whose field has the focus (kButtonOf + row: its button)
};

// Pages put a prefix such as HTTP or DB before it; the SNMP trap port and the Syslog port use it
// bare.
const std::string kOutOfRange = "Port value is out of range.";

// Each entry stands alone, as Run() starts it from an emptied map. A rejection shows in two
// places, the box and a log line with [ERROR] before the same text, and the first fault ends the
// check: InfluxDB with 80a and x reports the HTTP port alone. The entries for the MariaDB login
// need a running server, which Expand() obtains through $DBPORT; the texts expected from that
// server are patterns with '*'.
std::vector<PageCase> Cases() {
    // Ports and intervals are stored and logged as typed, not as the number read: 0018088 keeps
    // its zeros, and an interval of 1e2 goes in as 1e2. Port fields take 1 to 65535, so 0, 65536,
    // an empty text and a leading blank are refused. The sampling rate is compared with the
    // start-up rate as text: 0400 raises the question although it is the same number as 400. In
    // that question Enter alone means No, Left and Enter mean Yes, and Esc counts as Yes.
    return {
        // ---- InfluxDB: both ports tested before either is stored.
        {"InfluxDB stores and logs both",
         &Open<InfluxDB_Setup>,
         {{"TimeSeriesHttpPort", "8086"}, {"TimeSeriesDBPort", "8088"}},
         {"F0=18086", "F1=0018088", "OK"},
         {{"TimeSeriesHttpPort", "18086"}, {"TimeSeriesDBPort", "0018088"}},
         {"InfluxDB HTTP Port-> 18086", "InfluxDB DB Port-> 0018088"},
         {},
         kClosed},
        {"InfluxDB stores nothing when the DB port is rejected",
         &Open<InfluxDB_Setup>,
         {{"TimeSeriesHttpPort", "8086"}, {"TimeSeriesDBPort", "8088"}},
         {"F0=18086", "F1=65536", "OK"},
         {{"TimeSeriesHttpPort", "8086"}, {"TimeSeriesDBPort", "8088"}},
         {"[ERROR]DB " + kOutOfRange},
         {"DB " + kOutOfRange},
         1},
        {"InfluxDB: what the file held is tested as it is",
         &Open<InfluxDB_Setup>,
         {{"TimeSeriesHttpPort", "8\xff\x01"}, {"TimeSeriesDBPort", std::string(10000, '9')}},
         {"OK", "ENTER", "F0=8086", "OK"},
         {{"TimeSeriesHttpPort", "8\xff\x01"}, {"TimeSeriesDBPort", std::string(10000, '9')}},
         {"[ERROR]HTTP " + kOutOfRange, "[ERROR]DB " + kOutOfRange},
         {"HTTP " + kOutOfRange, "DB " + kOutOfRange},
         1},
        {"InfluxDB reports the HTTP port first",
         &Open<InfluxDB_Setup>,
         {},
         {"F0=80a", "F1=x", "OK"},
         {{"TimeSeriesHttpPort", str_Absent}, {"TimeSeriesDBPort", str_Absent}},
         {"[ERROR]HTTP " + kOutOfRange},
         {"HTTP " + kOutOfRange},
         0},
        // ---- Grafana. A page stores all of its rows or none.
        {"Grafana stores neither port when the second is rejected, nor after Cancel",
         &Open<GrafanaSetup>,
         {{"GrafanaServerPort", "3000"}, {"GrafanaServerHttpsPort", "3443"}},
         {"F0=13000", "F1=0", "OK", "ENTER", "CANCEL"},
         {{"GrafanaServerPort", "3000"}, {"GrafanaServerHttpsPort", "3443"}},
         {"[ERROR]HTTPS " + kOutOfRange},
         {"HTTPS " + kOutOfRange},
         kClosed},
        {"Grafana takes 1 and 65535",
         &Open<GrafanaSetup>,
         {},
         {"F0=1", "F1=65535", "OK"},
         {{"GrafanaServerPort", "1"}, {"GrafanaServerHttpsPort", "65535"}},
         {"Grafana HTTP Port-> 1", "Grafana HTTPS Port-> 65535"},
         {},
         kClosed},
        // ---- NSQ & etcd.
        {"NSQ and etcd: three lines, one per field",
         &Open<NSQ_Setup>,
         {{"NsqServer", "4150"}, {"etcdClientPort", "2379"}, {"etcdPeerPort", "2380"}},
         {"F0=4151", "F1=2479", "F2=2480", "OK"},
         {{"NsqServer", "4151"}, {"etcdClientPort", "2479"}, {"etcdPeerPort", "2480"}},
         {"NSQ Port-> 4151", "etcd Listen Client Port-> 2479", "etcd Listen Peer Port-> 2480"},
         {},
         kClosed},
        {"NSQ and etcd: a rejected peer port after two good ones stores none",
         &Open<NSQ_Setup>,
         {{"NsqServer", "4150"}, {"etcdClientPort", "2379"}, {"etcdPeerPort", "2380"}},
         {"F0=4151", "F1=2479", "F2=", "OK"},
         {{"NsqServer", "4150"}, {"etcdClientPort", "2379"}, {"etcdPeerPort", "2380"}},
         {"[ERROR]etcd Listen Peer Port value is out of range."},
         {"etcd Listen Peer Port value is out of range."},
         2},
        {"NSQ: the message has no prefix of its own",
         &Open<NSQ_Setup>,
         {{"NsqServer", "4150"}},
         {"F0=99999999999999999999", "OK"},
         {{"NsqServer", "4150"}},
         {"[ERROR]NSQ Port value is out of range."},
         {"NSQ Port value is out of range."},
         0},
        // ---- SNMP trap.
        {"SNMP trap: a capitalised True opens on Disable and stores false",
         &Open<SMNP_TrapSetup>,
         {{"SMNPTrapPort", "162"}, {"EnableSMNPTrap", "True"}},
         {"OK"},
         {{"SMNPTrapPort", "162"}, {"EnableSMNPTrap", "false"}},
         {"SMNP Trap Port-> 162", "SMNP Trap Enable-> false"},
         {},
         kClosed},
        {"SNMP trap: Enable, a rejected port stores nothing",
         &Open<SMNP_TrapSetup>,
         {{"SMNPTrapPort", "162"}, {"EnableSMNPTrap", "false"}},
         {"R1=0", "F0=0", "OK"},
         {{"SMNPTrapPort", "162"}, {"EnableSMNPTrap", "false"}},
         {"[ERROR]" + kOutOfRange},
         {kOutOfRange},
         0},
        {"SNMP trap: Enable",
         &Open<SMNP_TrapSetup>,
         {{"SMNPTrapPort", "162"}, {"EnableSMNPTrap", "false"}},
         {"R1=0", "F0=1162", "OK"},
         {{"SMNPTrapPort", "1162"}, {"EnableSMNPTrap", "true"}},
         {"SMNP Trap Port-> 1162", "SMNP Trap Enable-> true"},
         {},
         kClosed},
        // ---- sFlow: the start-up rate is 400 in every case.
        {"sFlow with the start-up rate asks nothing",
         &Open<sFlowSetup>,
         {{"SFlowPort", "6343"},
          {"SFlowSamplingRate", "400"},
          {"SFlowCounterSamplingInterval", "30"},
          {"SFlowEnabled", "true"},
          {"IPFIXEnabled", "false"},
          {"EnableNetworkFlow", "true"}},
         {"F0=6344", "F2=0", "OK"},
         {{"SFlowPort", "6344"},
          {"SFlowSamplingRate", "400"},
          {"SFlowCounterSamplingInterval", "0"},
          {"SFlowEnabled", "true"},
          {"EnableNetworkFlow", "true"}},
         {"sFlow Port-> 6344", "sFlow Sampling Rate-> 400", "sFlow Counter Sampling Interval-> 0",
          "sFlow Enable-> true"},
         {},
         kClosed},
        {"sFlow: No stores nothing and focuses the rate",
         &Open<sFlowSetup>,
         {{"SFlowPort", "6343"}, {"SFlowSamplingRate", "400"}},
         {"F0=6344", "F1=500", "OK", "?NO", "ENTER"},
         {{"SFlowPort", "6343"}, {"SFlowSamplingRate", "400"}},
         {},
         {kQuestion},
         1},
        {"sFlow: Yes stores the rate and the rest",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "400"}, {"SFlowCounterSamplingInterval", "30"}},
         {"F0=6343", "F1=500", "OK", "LEFT", "ENTER"},
         {{"SFlowSamplingRate", "500"}, {"SFlowCounterSamplingInterval", "30"}},
         {"sFlow Port-> 6343", "sFlow Sampling Rate-> 500", "sFlow Counter Sampling Interval-> 30",
          "sFlow Enable-> false"},
         {kQuestion},
         kClosed},
        {"sFlow: closing the question counts as Yes",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "400"}},
         {"F0=6343", "F1=401", "F2=1", "OK", "ESC"},
         {{"SFlowSamplingRate", "401"}},
         {"sFlow Port-> 6343", "sFlow Sampling Rate-> 401", "sFlow Counter Sampling Interval-> 1",
          "sFlow Enable-> false"},
         {kQuestion},
         kClosed},
        {"sFlow: the same number written otherwise asks, even when the map already holds it",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "0400"}},
         {"F0=6343", "OK", "ENTER"},
         {{"SFlowSamplingRate", "0400"}},
         {},
         {kQuestion},
         1},
        {"sFlow: an interval rejected after Yes stores neither port nor rate",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "400"}, {"SFlowCounterSamplingInterval", "30"}},
         {"F0=6343", "F1=500", "F2=301", "OK", "LEFT", "ENTER"},
         {{"SFlowSamplingRate", "400"},
          {"SFlowCounterSamplingInterval", "30"},
          {"SFlowPort", str_Absent}},
         {"[ERROR]sFlow Counter Sampling Interval value is out of range."},
         {kQuestion, "sFlow Counter Sampling Interval value is out of range."},
         2},
        {"sFlow: an interval with an exponent reads as 0 and is stored as typed",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "400"}},
         {"F0=6343", "F2=1e2", "OK"},
         {{"SFlowCounterSamplingInterval", "1e2"}},
         {"sFlow Port-> 6343", "sFlow Sampling Rate-> 400", "sFlow Counter Sampling Interval-> 1e2",
          "sFlow Enable-> false"},
         {},
         kClosed},
        {"sFlow: a rate with an exponent is rejected",
         &Open<sFlowSetup>,
         {{"SFlowSamplingRate", "400"}},
         {"F0=6343", "F1=1e2", "OK"},
         {{"SFlowSamplingRate", "400"}},
         {"[ERROR]sFlow Sampling Rate value is out of range."},
         {"sFlow Sampling Rate value is out of range."},
         1},
        {"NetFlow Enable, timeouts 1 and 65535",
         &Open<NetFlowSetup>,
         {{"IPFIXEnabled", "false"}, {"SFlowEnabled", "false"}, {"EnableNetworkFlow", "false"}},
         {"F0=4739", "F1=1", "F2=65535", "R3=0", "OK"},
         {{"IPFIXEnabled", "true"},
          {"EnableNetworkFlow", "true"},
          {"IPFIXInactiveTimeout", "65535"}},
         {"IPFIX Port-> 4739", "IPFIX Active Timeout-> 1", "IPFIX Inactive Timeout-> 65535",
          "NetFlow Enable-> true"},
         {},
         kClosed},
        {"NetFlow: the port message has one blank after IPFIX, a zero timeout is rejected",
         &Open<NetFlowSetup>,
         {{"IPFIXPort", "4739"}, {"IPFIXActiveTimeout", "300"}},
         {"F0=0", "OK", "ENTER", "F0=4740", "F1=0", "OK"},
         {{"IPFIXPort", "4739"}, {"IPFIXActiveTimeout", "300"}},
         {"[ERROR]IPFIX " + kOutOfRange, "[ERROR]IPFIX Active Timeout value is out of range."},
         {"IPFIX " + kOutOfRange, "IPFIX Active Timeout value is out of range."},
         1},
        // ---- HTTP and HTTPS: each keeps the other server's switch from leaving both off.
        {"HTTP locked while HTTPS is false: stored at once, kept by Cancel",
         &Open<HttpSetup>,
         {{"HttpPort", "80"}, {"EnableHTTP", "false"}, {"EnableHTTPS", "false"}},
         {"?R1=off", "R1=1", "CANCEL"},
         {{"EnableHTTP", "true"}, {"EnableHTTPS", "false"}, {"HttpPort", "80"}},
         {},
         {},
         kClosed},
        {"HTTP locked: a click on Disable changes nothing",
         &Open<HttpSetup>,
         {{"HttpPort", "80"}, {"EnableHTTP", "false"}, {"EnableHTTPS", "false"}},
         {"R1=1", "F0=8080", "OK"},
         {{"EnableHTTP", "true"}, {"HttpPort", "8080"}},
         {"HTTP Port-> 8080", "HTTP Enable-> true"},
         {},
         kClosed},
        {"HTTP: a capital False does not lock; Disable logs false",
         &Open<HttpSetup>,
         {{"HttpPort", "80"}, {"EnableHTTP", "true"}, {"EnableHTTPS", "False"}},
         {"?R1=on", "R1=1", "F0=8080", "OK"},
         {{"EnableHTTP", "false"}, {"HttpPort", "8080"}},
         {"HTTP Port-> 8080", "HTTP Enable-> false"},
         {},
         kClosed},
        {"HTTP: the port message starts with HTTP",
         &Open<HttpSetup>,
         {{"HttpPort", "80"}, {"EnableHTTP", "true"}, {"EnableHTTPS", "true"}},
         {"F0= 80", "OK"},
         {{"HttpPort", "80"}},
         {"[ERROR]HTTP " + kOutOfRange},
         {"HTTP " + kOutOfRange},
         0},
        {"HTTPS logs port, switch, certificate and key in that order",
         &Open<HttpsSetup>,
         {{"HTTPSPort", "443"},
          {"EnableHTTP", "true"},
          {"EnableHTTPS", "true"},
          {"HTTPSCertFile", "conf/a b.crt"},
          {"HTTPSKeyFile", "conf/x\xff\x1b[2J.key"}},
         {"F0=8443", "OK"},
         {{"HTTPSPort", "8443"},
          {"HTTPSCertFile", "conf/a b.crt"},
          {"HTTPSKeyFile", "conf/x\xff\x1b[2J.key"}},
         {"HTTPS Port-> 8443", "HTTPS Enable-> true", "HTTPS Cert File-> conf/a b.crt",
          "HTTPS Key File-> conf/x\xff\x1b[2J.key"},
         {},
         kClosed},
        {"HTTPS locked while HTTP is false",
         &Open<HttpsSetup>,
         {{"HTTPSPort", "443"}, {"EnableHTTP", "false"}, {"EnableHTTPS", "false"}},
         {"?R1=off", "CANCEL"},
         {{"EnableHTTPS", "true"}},
         {},
         {},
         kClosed},
        {"HTTPS: a rejected port stores the files neither",
         &Open<HttpsSetup>,
         {{"HTTPSPort", "443"}, {"EnableHTTP", "true"}, {"HTTPSCertFile", "old.crt"}},
         {"PICK2", "TAB", "TYPE=$DIR/server.crt", "ENTER", "?F2=$DIR/server.crt", "F0=0", "OK"},
         {{"HTTPSPort", "443"}, {"HTTPSCertFile", "old.crt"}},
         {"[ERROR]HTTPS " + kOutOfRange},
         {"HTTPS " + kOutOfRange},
         0},
        {"HTTPS: the file dialog fills the field, OK stores it",
         &Open<HttpsSetup>,
         {{"HTTPSPort", "443"}, {"EnableHTTP", "true"}, {"EnableHTTPS", "true"}},
         {"PICK3", "TAB", "TYPE=$DIR/server.key", "ENTER", "OK"},
         {{"HTTPSKeyFile", "$DIR/server.key"}, {"HTTPSCertFile", ""}},
         {"HTTPS Port-> 443", "HTTPS Enable-> true", "HTTPS Cert File-> ",
          "HTTPS Key File-> $DIR/server.key"},
         {},
         kClosed},
        {"HTTPS: a file chosen and the page cancelled leaves the map",
         &Open<HttpsSetup>,
         {{"EnableHTTP", "true"}, {"HTTPSCertFile", "old.crt"}},
         {"PICK2", "TAB", "TYPE=$DIR/server.crt", "ENTER", "CANCEL"},
         {{"HTTPSCertFile", "old.crt"}},
         {},
         {},
         kClosed},
        {"HTTPS: the file dialog cancelled leaves the field",
         &Open<HttpsSetup>,
         {{"EnableHTTP", "true"}, {"HTTPSCertFile", "old.crt"}},
         {"PICK2", "ESC", "?F2=old.crt", "PICK2", "TAB", "TAB", "TAB", "TAB", "ENTER",
          "?F2=old.crt", "CANCEL"},
         {{"HTTPSCertFile", "old.crt"}},
         {},
         {},
         kClosed},
        // ---- Syslog: the retention is tested before the port.
        {"Syslog: a good retention is not stored when the port is then rejected",
         &Open<SyslogSetup>,
         {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}},
         {"F0=0", "F1=45", "OK"},
         {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}, {"SyslogEnabled", str_Absent}},
         {"[ERROR]" + kOutOfRange},
         {kOutOfRange},
         0},
        {"Syslog: a rejected retention stores nothing",
         &Open<SyslogSetup>,
         {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}},
         {"F0=1514", "F1=181", "OK", "ENTER", "F1=9", "OK"},
         {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}},
         {"[ERROR]Retention value is out of range.", "[ERROR]Retention value is out of range."},
         {"Retention value is out of range.", "Retention value is out of range."},
         1},
        {"Syslog: port, retention 10 and 180, Disable",
         &Open<SyslogSetup>,
         {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}, {"SyslogEnabled", "true"}},
         {"F0=1514", "F1=180", "R2=1", "OK"},
         {{"SyslogPort", "1514"}, {"SyslogRetentionDays", "180"}, {"SyslogEnabled", "false"}},
         {"Syslog Port-> 1514", "Syslog Enable-> false"},
         {},
         kClosed},
        // The database type and the MariaDB button.
        {"Syslog: type 1 shows MariaDB and enables its button; the picker stores Internal",
         &Open<SyslogSetup>,
         {{"SyslogDbType", "1"}},
         {"?F3=MariaDB(MySQL)", "?X3=on", "PICK3", "?SEL=1", "UP", "ENTER", "?F3=Internal(SQLite)",
          "?X3=off", "CANCEL"},
         {{"SyslogDbType", "0"}},
         {"Syslog Database Type-> Internal(SQLite)"},
         {},
         kClosed},
        {"Syslog: an unknown type shows nothing, the picker preselects MariaDB",
         &Open<SyslogSetup>,
         {{"SyslogDbType", "2"}},
         {"?F3=", "?X3=off", "PICK3", "?SEL=1", "ENTER", "?F3=MariaDB(MySQL)", "?X3=on"},
         {{"SyslogDbType", "1"}},
         {"Syslog Database Type-> MariaDB(MySQL)"},
         {},
         -1},
        {"Syslog: type 0 disables the button; the picker cancelled changes nothing",
         &Open<SyslogSetup>,
         {{"SyslogDbType", "0"}},
         {"?F3=Internal(SQLite)", "?X3=off", "EXTRA3", "PICK3", "?SEL=0", "DOWN", "ESC",
          "?F3=Internal(SQLite)"},
         {{"SyslogDbType", "0"}},
         {},
         {},
         -1},
        // ---- MariaDB page.
        {"MariaDB: a port that is no number is refused without a connection",
         &Open<MariaDbSetup>,
         {{"SyslogDbHost", "db1"}, {"SyslogDbPort", "3306"}},
         {"F1=abc", "F3=secret", "OK"},
         {{"SyslogDbPort", "3306"},
          {"SyslogDbPassword", str_Absent},
          {"SyslogDbServerAddr", str_Absent}},
         {"[ERROR]Port is not Numeric. << MariaDB >>"},
         {"Port is not Numeric. << MariaDB >>"},
         0},
        // Against a real MariaDB server.
        {"MariaDB: a refused login stores nothing",
         &Open<MariaDbSetup>,
         {{"SyslogDbPassword", "old"}},
         {"F0=127.0.0.1", "F1=$DBPORT", "F2=$DBUSER", "F3=wrong-SECRET", "OK"},
         {{"SyslogDbPassword", "old"},
          {"SyslogDbHost", str_Absent},
          {"SyslogDbServerAddr", str_Absent}},
         {"*Access denied* << MariaDB >>"},
         {"*Access denied* << MariaDB >>"},
         0},
        {"MariaDB: a user without the database stores nothing",
         &Open<MariaDbSetup>,
         {},
         {"F0=127.0.0.1", "F1=$DBPORT", "F2=orvanta_none", "F3=None-Pass-5190", "OK"},
         {{"SyslogDbUsername", str_Absent}},
         {"*Orvanta* << MariaDB >>"},
         {"*Orvanta* << MariaDB >>"},
         0},
        {"MariaDB: a passed test stores five keys and logs nothing",
         &Open<MariaDbSetup>,
         {{"SyslogDbHost", "db1"}, {"SyslogDbPort", "3306"}},
         {"?F0=db1", "?F1=3306", "F0=127.0.0.1", "F1=$DBPORT", "F2=$DBUSER", "F3=$DBPASS", "OK"},
         {{"SyslogDbHost", "127.0.0.1"},
          {"SyslogDbPort", "$DBPORT"},
          {"SyslogDbUsername", "$DBUSER"},
          {"SyslogDbPassword", "$DBPASS"},
          {"SyslogDbServerAddr", "127.0.0.1:$DBPORT"}},
         {},
         {},
         kClosed},
    };
}

// The flow collectors' master switch: the page, the choice, the other collector's switch
// (null: absent), and EnableNetworkFlow before and after.
struct MasterCase {
    bool bl_SFlow;
    int i_Choice;  // 0 Enable, 1 Disable
    // Null and the empty text are separate cases: the first leaves the key out of the map, the
    // second puts it in without a value.
    const char* p_Other;
    const char* p_Before;
    const char* p_After;
};

// Turns the rows below into page cases. Together they pin one rule: EnableNetworkFlow ends as
// false only when the page's own choice is Disable and the other collector's switch is exactly
// false. A capital False, an empty value or an absent key still counts as on, so the fourth row
// disables sFlow beside False and expects the master switch to stay true.
std::vector<PageCase> MasterSwitchCases() {
    const MasterCase a_Cases[] = {
        {true, 0, "false", "false", "true"},  {true, 1, "true", "true", "true"},
        {true, 1, "false", "true", "false"},  {true, 1, "False", "true", "true"},
        {false, 0, nullptr, "false", "true"}, {false, 1, nullptr, "true", "true"},
        {false, 1, "false", "true", "false"}, {false, 1, "", "true", "true"},
    };
    std::vector<PageCase> sli_Cases;
    for (const MasterCase& m : a_Cases) {
        const char* p_Own = m.bl_SFlow ? "SFlowEnabled" : "IPFIXEnabled";
        const char* p_OtherKey = m.bl_SFlow ? "IPFIXEnabled" : "SFlowEnabled";
        std::string str_On = m.i_Choice == 0 ? "true" : "false";
        // Names the case after its row, for example SFlowEnabled false beside False; the members
        // not given here start empty.
        PageCase k{std::string(p_Own) + " " + str_On + " beside " +
                       (m.p_Other != nullptr ? m.p_Other : "nothing"),
                   m.bl_SFlow ? &Open<sFlowSetup> : &Open<NetFlowSetup>};
        // The own switch starts as the opposite of the choice, so an OK that stored nothing would
        // be noticed. The other values are within their bounds and the rate equals the start-up
        // rate of 400, so neither a rejection nor the sFlow question gets in the way.
        k.map_Before = {{p_Own, m.i_Choice == 0 ? "false" : "true"},
                        {"EnableNetworkFlow", m.p_Before},
                        {"SFlowPort", "6343"},
                        {"SFlowSamplingRate", "400"},
                        {"SFlowCounterSamplingInterval", "30"},
                        {"IPFIXPort", "4739"},
                        {"IPFIXActiveTimeout", "300"},
                        {"IPFIXInactiveTimeout", "15"}};
        // Assigning through [] would create the key, and an absent switch has to stay absent.
        if (m.p_Other != nullptr) {
            k.map_Before[p_OtherKey] = m.p_Other;
        }
        // Both pages have the switch in row 3, and the choice is the position to click.
        k.sli_Steps = {"R3=" + std::to_string(m.i_Choice), "OK"};
        // The other collector's switch is expected as it was, absent included: a page may change
        // its own switch and the master, not its neighbour's.
        k.map_After = {{p_Own, str_On},
                       {"EnableNetworkFlow", m.p_After},
                       {p_OtherKey, m.p_Other != nullptr ? m.p_Other : str_Absent}};
        // The page logs its own switch but no line for EnableNetworkFlow; the comparison is of the
        // whole list, so an extra line would fail.
        k.sli_Log =
            m.bl_SFlow ? std::vector<std::string>{"sFlow Port-> 6343", "sFlow Sampling Rate-> 400",
                                                  "sFlow Counter Sampling Interval-> 30",
                                                  "sFlow Enable-> " + str_On}
                       : std::vector<std::string>{"IPFIX Port-> 4739", "IPFIX Active Timeout-> 300",
                                                  "IPFIX Inactive Timeout-> 15",
                                                  "NetFlow Enable-> " + str_On};
        sli_Cases.push_back(k);
    }
    return sli_Cases;
}

// Interprets the page cases. Run() calls Step() for the actions and the checks in between,
// Expand() for texts with variables, and ExpectLines() for the log and the boxes; the tests at the
// end also use the fixture directly.
class SetupPagesTest : public SetupUiTest {
  protected:
    std::string Expand(std::string str_Text) const {
        // The values are functions so that they are fetched only on a match; being captureless,
        // they convert to plain pointers and get the fixture as an argument.
        const std::pair<const char*, std::string (*)(const SetupPagesTest&)> a_Vars[] = {
            {"$DIR", [](const SetupPagesTest& t) { return t.obj_Files.Path(); }},
            // The server starts when a case first needs it.
            {"$DBPORT",
             [](const SetupPagesTest&) { return testsupport::SharedMariaDb().PortText(); }},
            {"$DBUSER",
             [](const SetupPagesTest&) {
                 return std::string(testsupport::MariaDbServer::str_AppUser);
             }},
            {"$DBPASS",
             [](const SetupPagesTest&) {
                 return std::string(testsupport::MariaDbServer::str_AppPassword);
             }},
        };
        for (const auto& [p_Name, fn_Value] : a_Vars) {
            // The search starts over at the front after each replacement, so a value must not
            // contain its own variable's name or the loop would not end.
            for (size_t i; (i = str_Text.find(p_Name)) != std::string::npos;) {
                str_Text.replace(i, std::string(p_Name).size(), fn_Value(*this));
            }
        }
        return str_Text;
    }
    // An expected text with '*' is a shell pattern (no brackets in them); others must be equal.
    static bool Matches(const std::string& str_Pattern, const std::string& str_Text) {
        // In a pattern [ERROR] would be read as a set of characters, so the patterns leave it to
        // the leading '*': *Access denied* << MariaDB >> matches the box's text and the log line
        // alike. FNM_NOESCAPE keeps a backslash an ordinary character.
        return str_Pattern.find('*') == std::string::npos
                   ? str_Pattern == str_Text
                   : ::fnmatch(str_Pattern.c_str(), str_Text.c_str(), FNM_NOESCAPE) == 0;
    }
    // Compares in order and reports both lists at once, which shows a missing or extra line better
    // than a failure per line.
    static void ExpectLines(const std::vector<std::string>& sli_Got,
                            const std::vector<std::string>& sli_Want, const char* p_What) {
        bool bl_Same = sli_Got.size() == sli_Want.size();
        for (size_t i = 0; bl_Same && i < sli_Got.size(); ++i) {
            bl_Same = Matches(sli_Want[i], sli_Got[i]);
        }
        EXPECT_TRUE(bl_Same) << p_What << ": got " << testing::PrintToString(sli_Got) << "\nwanted "
                             << testing::PrintToString(sli_Want);
        // Some cases type a password with SECRET in it; neither the log nor a box may repeat it,
        // whatever else the case expects.
        for (const std::string& str_Line : sli_Got) {
            EXPECT_EQ(str_Line.find("SECRET"), std::string::npos) << str_Line;
        }
    }

    // Carries out one step of a case or checks one fact. A failed ASSERT leaves this call only,
    // and Run() goes on with the next step.
    void Step(SetupPage& obj_Page, const std::string& str_Step) {
        // Reads the one digit at the given place, which depends on the length of the word before
        // it: 3 for SET2, 4 for PICK2, 5 for EXTRA3. Rows above 9 cannot be written.
        auto Row = [&](size_t i_At) { return static_cast<size_t>(str_Step[i_At] - '0'); };
        // Cuts at the first '=' only, so a value may hold further ones, as the path with HttpPort
        // = 1 in it does. Without an '=' find() gives npos, npos + 1 wraps to 0 and str_Arg is the
        // whole step, which those steps do not use.
        std::string str_Arg = Expand(str_Step.substr(str_Step.find('=') + 1));
        const std::pair<const char*, tui::Key> a_Keys[] = {
            {"ENTER", tui::Key::Enter}, {"ESC", tui::Key::Esc},   {"UP", tui::Key::Up},
            {"DOWN", tui::Key::Down},   {"LEFT", tui::Key::Left}, {"TAB", tui::Key::Tab},
        };
        // Keys go to whatever window is in front, so ENTER after a refused OK answers the box and
        // not the page.
        for (const auto& [p_Name, e_Key] : a_Keys) {
            if (str_Step == p_Name) {
                ui.Key(e_Key);
                return;
            }
        }
        if (str_Step == "OK") {
            Click(obj_Page.p_BtnOK);
        } else if (str_Step == "CANCEL") {
            Click(obj_Page.p_BtnCancel);
        } else if (str_Step.rfind("PICK", 0) == 0) {
            Click(obj_Page.RowButton(Row(4)));
        } else if (str_Step.rfind("EXTRA", 0) == 0) {
            Click(obj_Page.ExtraButton(Row(5)));
        } else if (str_Step.rfind("TYPE=", 0) == 0) {
            ui.Type(str_Arg);
        } else if (str_Step.rfind("SET", 0) == 0) {
            obj_Page.Field(Row(3))->SetText(str_Arg);
        } else if (str_Step[0] == 'F') {
            Retype(obj_Page.Field(Row(1)), str_Arg);
        } else if (str_Step[0] == 'R') {
            Click(obj_Page.Group(Row(1))->Buttons().at(static_cast<size_t>(std::stoi(str_Arg))));
        } else if (str_Step.rfind("?F", 0) == 0) {
            EXPECT_EQ(obj_Page.Field(Row(2))->GetText(), str_Arg) << str_Step;
        } else if (str_Step.rfind("?X", 0) == 0) {
            EXPECT_EQ(obj_Page.ExtraButton(Row(2))->IsEnabled(), str_Arg == "on") << str_Step;
        } else if (str_Step.rfind("?R", 0) == 0) {
            for (tui::RadioButton* p_Radio : obj_Page.Group(Row(2))->Buttons()) {
                EXPECT_EQ(p_Radio->IsEnabled(), str_Arg == "on") << str_Step;
            }
        } else if (str_Step.rfind("?SEL=", 0) == 0) {
            auto* p_Dialog = Top<tui::SelectDialog>();
            ASSERT_NE(p_Dialog, nullptr) << str_Step;
            EXPECT_EQ(p_Dialog->Value(), std::stoi(str_Arg)) << str_Step;
        } else if (str_Step == "?NO") {
            auto* p_Box = Top<tui::ConfirmDialog>();
            ASSERT_NE(p_Box, nullptr);
            // Button 1 is No; with the focus on it, a bare Enter declines.
            EXPECT_EQ(p_Box->FocusedWidget(), p_Box->ButtonAt(1));
        } else {
            // A misspelt step must fail, or the case could pass without having done it.
            FAIL() << "unknown step " << str_Step;
        }
    }

    // Plays one case from a fresh state and compares in a fixed order: map, log, boxes, then the
    // page and its focus. A failed ASSERT ends this case only, and the caller's loop goes on.
    void Run(const PageCase& k) {
        SCOPED_TRACE(k.str_Name);
        // A case may end with its page or a box still open, and those would take the next one's
        // clicks.
        CloseDialogs();
        map_Settings.clear();
        for (const auto& [str_Key, str_Value] : k.map_Before) {
            map_Settings[str_Key] = str_Value;
        }
        // The start-up rate the sFlow cases are written against, set before the page opens: 400
        // passes without a question, 500 and 0400 raise it.
        str_sFlowSR = "400";
        // Counted before the page opens, so a line logged while opening belongs to the case too.
        size_t i_Before = LogLines().size();
        std::shared_ptr<SetupPage> p_Page = k.fn_Open();
        ASSERT_NE(p_Page->p_View, nullptr);
        std::vector<std::string> sli_Boxes;
        // The box in front after the previous step, null if there was none. One that stays up for
        // several steps is thus recorded once: in the sFlow case with the interval 301, OK brings
        // the question, LEFT adds nothing and ENTER brings the range message.
        tui::Window* p_LastBox = nullptr;
        for (const std::string& str_Step : k.sli_Steps) {
            Step(*p_Page, str_Step);
            auto* p_Box = Top<tui::ConfirmDialog>();
            if (p_Box != nullptr && p_Box != p_LastBox) {
                sli_Boxes.push_back(p_Box->Message()->GetText());
            }
            // Becomes null as well once no box is up, so the next box counts as new even with the
            // same text.
            p_LastBox = p_Box;
        }
        for (const auto& [str_Key, str_Value] : k.map_After) {
            EXPECT_EQ(Shown(str_Key), Expand(str_Value)) << str_Key;
        }
        std::vector<std::string> sli_Log = LogLines();
        sli_Log.erase(sli_Log.begin(), sli_Log.begin() + static_cast<long>(i_Before));
        std::vector<std::string> sli_Expected;
        for (const std::string& str_Line : k.sli_Log) {
            sli_Expected.push_back(Expand(str_Line));
        }
        ExpectLines(sli_Log, sli_Expected, "log");
        ExpectLines(sli_Boxes, k.sli_Boxes, "boxes");
        auto sli_Windows = ui.App().Windows();
        // The page object is kept alive by p_Page, so its view's address can still be looked up
        // after the window has closed.
        bool bl_Open =
            std::find(sli_Windows.begin(), sli_Windows.end(), p_Page->p_View) != sli_Windows.end();
        if (k.i_Focus == kClosed) {
            EXPECT_FALSE(bl_Open);
            return;
        }
        ASSERT_TRUE(bl_Open);
        int i_Focus = -1;
        for (size_t i = 0; i < p_Page->Spec().sli_Rows.size(); ++i) {
            // A row may have no field; without the null check, a view with nothing focused would
            // match such a row.
            if (p_Page->Field(i) != nullptr &&
                p_Page->p_View->FocusedWidget() == p_Page->Field(i)) {
                i_Focus = static_cast<int>(i);
            }
            // The focus on a button counts only when the case asks for it. Elsewhere a focused
            // button leaves i_Focus at -1, the value for no field.
            if (k.i_Focus >= kButtonOf && p_Page->RowButton(i) != nullptr &&
                p_Page->p_View->FocusedWidget() == p_Page->RowButton(i)) {
                i_Focus = kButtonOf + static_cast<int>(i);
            }
        }
        EXPECT_EQ(i_Focus, k.i_Focus);
    }

    testsupport::TempDir obj_Files;
};

}  // namespace

// The two tables run in one test; the name traced by Run() tells which case failed.
TEST_F(SetupPagesTest, EveryPageByKeys) {
    // The HTTPS cases type these paths into the file dialog, so the files have to exist before the
    // loop.
    testsupport::WriteFile(obj_Files / "server.crt", "certificate");
    testsupport::WriteFile(obj_Files / "server.key", "key");
    for (const PageCase& k : Cases()) {
        Run(k);
    }
    for (const PageCase& k : MasterSwitchCases()) {
        Run(k);
    }
}

// A field with bounds in the settings registry shows them on the hint row while it has the
// focus, and turns the warning colour while its text is outside them; the OK still refuses
// such a text with the page's box.
TEST_F(SetupPagesTest, TheHintRowShowsTheRegistrysBoundsOfTheFocusedField) {
    map_Settings = {{"SyslogPort", "514"}, {"SyslogRetentionDays", "30"}};
    auto p_Page = Open<SyslogSetup>();
    auto HintRow = [&] { return ui.Lines().back(); };
    tui::EditField* p_Port = p_Page->FieldOf("SyslogPort");
    tui::EditField* p_Days = p_Page->FieldOf("SyslogRetentionDays");
    EXPECT_EQ(p_Page->p_View->FocusedWidget(), p_Port);
    EXPECT_NE(HintRow().find("1-65535: valid range"), std::string::npos) << HintRow();
    p_Days->Focus();
    EXPECT_NE(HintRow().find("10-180: valid range"), std::string::npos) << HintRow();
    // End goes behind the 30, so the typed 0 makes 300, above the limit of 180.
    ui.Key(tui::Key::End);
    ui.Type("0");  // 300 days
    // The next check reads a cell's style from the screen itself, which must be redrawn after the
    // typing.
    ui.Paint();
    EXPECT_EQ(ui.Screen().Screen().At(p_Days->Area().x, p_Days->Area().y).obj_Style,
              tui::DialogPalette().editWarning);
    Click(p_Page->p_BtnOK);
    ASSERT_NE(Top<tui::ConfirmDialog>(), nullptr);
    EXPECT_EQ(Top<tui::ConfirmDialog>()->Message()->GetText(), "Retention value is out of range.");
    // The colour only warns; the refusal at OK is what keeps 300 out of the map.
    EXPECT_EQ(map_Settings["SyslogRetentionDays"], "30");
}

// A value that conf/app.conf cannot hold as it is (Bad input: a line break, white space or
// quotes that the reader would drop) is refused at the page's OK with the key and the reason,
// its field focused, and the page stores nothing, as for a range rejection: neither the HTTPS
// page's port and switch before the refused path, nor anything of the MariaDB page, which
// tests nothing then.
TEST_F(SetupPagesTest, ValuesTheFileCannotHoldAreRefusedAtTheirField) {
    // Complete with its key, as one case uses it; the two texts on white space below start at the
    // colon and get the key in front, for they serve several.
    const std::string kBreak =
        "HTTPSCertFile: the value holds a line break, which conf/app.conf cannot store.";
    const std::string kEnds =
        ": the value ends with white space, which is lost when "
        "conf/app.conf is read.";
    const std::string kBegins =
        ": the value begins with white space, which is lost when "
        "conf/app.conf is read.";
    const std::string kQuote =
        "HTTPSKeyFile: the value begins or ends with a double quote, "
        "which is removed when conf/app.conf is read.";
    // Both servers are on, so the switch is not locked and R1=1 does choose Disable; that the map
    // still says true afterwards shows that nothing was stored.
    const std::map<std::string, std::string> map_Https = {{"HTTPSPort", "443"},
                                                          {"EnableHTTP", "true"},
                                                          {"EnableHTTPS", "true"},
                                                          {"HTTPSCertFile", "old.crt"},
                                                          {"HTTPSKeyFile", "old.key"}};
    const std::map<std::string, std::string> map_Db = {{"SyslogDbHost", "db1"},
                                                       {"SyslogDbPort", "3306"},
                                                       {"SyslogDbUsername", "orv"},
                                                       {"SyslogDbPassword", "old"}};
    // The map as before, with no SyslogDbServerAddr, which a passed test would have written. That
    // key is host and port joined by a colon, so a blank in front of the host or behind the port
    // spoils the joined value: both are reported under SyslogDbServerAddr, yet the focus goes to
    // row 0 for the host and to row 1 for the port.
    const std::map<std::string, std::string> map_DbAfter = {{"SyslogDbHost", "db1"},
                                                            {"SyslogDbPort", "3306"},
                                                            {"SyslogDbUsername", "orv"},
                                                            {"SyslogDbPassword", "old"},
                                                            {"SyslogDbServerAddr", str_Absent}};
    // The MariaDB cases name port 1, where nothing listens: a test that ran would say so.
    const std::vector<PageCase> sli_Cases = {
        {"HTTPS: a certificate whose name holds a line break",
         &Open<HttpsSetup>,
         map_Https,
         {"F0=8443", "R1=1", "SET2=$DIR/a\nHttpPort = 1", "SET3=$DIR/server.key", "OK"},
         {{"HTTPSPort", "443"},
          {"EnableHTTPS", "true"},
          {"HTTPSCertFile", "old.crt"},
          {"HTTPSKeyFile", "old.key"}},
         {"[ERROR]" + kBreak},
         {kBreak},
         kButtonOf + 2},
        {"HTTPS: a key in quotes, after a good certificate that is not stored either",
         &Open<HttpsSetup>,
         map_Https,
         {"SET2=$DIR/server.crt", "SET3=\"$DIR/server.key\"", "OK"},
         {{"HTTPSCertFile", "old.crt"}, {"HTTPSKeyFile", "old.key"}},
         {"[ERROR]" + kQuote},
         {kQuote},
         kButtonOf + 3},
        {"HTTPS: a certificate path ending in a blank, then mended",
         &Open<HttpsSetup>,
         map_Https,
         {"SET2=$DIR/server.crt ", "OK", "ENTER", "SET2=$DIR/server.crt", "OK"},
         {{"HTTPSCertFile", "$DIR/server.crt"}},
         {"[ERROR]HTTPSCertFile" + kEnds, "HTTPS Port-> 443", "HTTPS Enable-> true",
          "HTTPS Cert File-> $DIR/server.crt", "HTTPS Key File-> old.key"},
         {"HTTPSCertFile" + kEnds},
         kClosed},
        {"MariaDB: a host that begins with a blank",
         &Open<MariaDbSetup>,
         map_Db,
         {"F0= 127.0.0.1", "F1=1", "F2=orv2", "OK"},
         map_DbAfter,
         {"[ERROR]SyslogDbServerAddr" + kBegins},
         {"SyslogDbServerAddr" + kBegins},
         0},
        {"MariaDB: a port that ends with a blank",
         &Open<MariaDbSetup>,
         map_Db,
         {"F0=127.0.0.1", "F1=1 ", "OK"},
         map_DbAfter,
         {"[ERROR]SyslogDbServerAddr" + kEnds},
         {"SyslogDbServerAddr" + kEnds},
         1},
        {"MariaDB: a user name that begins with a blank",
         &Open<MariaDbSetup>,
         map_Db,
         {"F0=127.0.0.1", "F1=1", "F2= orv", "OK"},
         map_DbAfter,
         {"[ERROR]SyslogDbUsername" + kBegins},
         {"SyslogDbUsername" + kBegins},
         2},
        {"MariaDB: a password that ends with a blank is refused without showing it",
         &Open<MariaDbSetup>,
         map_Db,
         {"F0=127.0.0.1", "F1=1", "F3=pw-SECRET ", "OK"},
         map_DbAfter,
         {"[ERROR]SyslogDbPassword" + kEnds},
         {"SyslogDbPassword" + kEnds},
         3},
    };
    // Run() expands $DIR in the steps, the map values and the log lines, so the quoted and
    // blank-ended paths are built around the test's directory.
    for (const PageCase& k : sli_Cases) {
        Run(k);
    }
}

// The MariaDB page's test runs off the UI thread: the page shows a note and takes no key until
// the test has ended, then OK goes on as before (the box, the focus, nothing stored). A page
// closed meanwhile stores nothing when the test ends.
TEST_F(SetupPagesTest, TheDatabaseTestRunsInTheBackgroundUnderANote) {
    // The second round closes the page while the test is under way; both rounds must leave the map
    // as it was.
    for (bool bl_CloseMeanwhile : {false, true}) {
        SCOPED_TRACE(bl_CloseMeanwhile ? "page closed meanwhile" : "page open");
        // A server that takes the connection and says nothing until it is stopped.
        testsupport::ScriptedServer obj_Server(
            [](testsupport::ScriptedServer& s, int i_Conn) { s.Hold(i_Conn); });
        // Without a listening server the connection would fail at once and there would be no note
        // to look at.
        ASSERT_TRUE(obj_Server.Ok());
        CloseDialogs();
        map_Settings = {{"SyslogDbHost", "db1"}, {"SyslogDbPort", "3306"}};
        size_t i_Before = LogLines().size();
        std::shared_ptr<SetupPage> p_Page = Open<MariaDbSetup>();
        // The fields get values other than the map's, so a wrongful store would show in the checks
        // below.
        Retype(p_Page->FieldOf("SyslogDbHost"), "127.0.0.1");
        Retype(p_Page->FieldOf("SyslogDbPort"), obj_Server.Port());
        Retype(p_Page->FieldOf("SyslogDbPassword"), "pw-SECRET");
        // Elsewhere a click on OK returns with the test finished; here it has to return while the
        // server is still holding the connection, so that the note can be examined.
        ui.bl_WaitForBackground = false;
        Click(p_Page->p_BtnOK);
        ASSERT_NE(Top<tui::BusyNote>(), nullptr);
        EXPECT_TRUE(ui.Shows("Testing, please wait..."));
        // If the note let them through, Esc would close the page, Enter could start a second test
        // and Tab would move the focus.
        ui.Keys({tui::Key::Esc, tui::Key::Enter, tui::Key::Tab});
        ASSERT_NE(Top<tui::BusyNote>(), nullptr);
        EXPECT_TRUE(p_Page->p_View->IsOpen());
        if (bl_CloseMeanwhile) {
            // Closed from code, since the note keeps the keys away from the page.
            p_Page->p_View->Close(-1);
        }
        auto obj_Start = std::chrono::steady_clock::now();
        // WaitForBackground() blocks this thread, so the server is stopped from another one. The
        // 300 ms give the wait time to begin; the server lets go of the held connection only with
        // Stop().
        std::thread obj_Stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            obj_Server.Stop();
        });
        ui.WaitForBackground();
        // The thread works on obj_Server, so it is joined before that goes out of scope; a
        // std::thread destroyed unjoined ends the program.
        obj_Stop.join();
        ui.bl_WaitForBackground = true;
        EXPECT_LT(std::chrono::steady_clock::now() - obj_Start, std::chrono::seconds(9));
        // Holds in both rounds: a failed test stores nothing, whether or not the page is still
        // there to show it.
        EXPECT_EQ(Shown("SyslogDbServerAddr"), str_Absent);
        EXPECT_EQ(Shown("SyslogDbHost"), "db1");
        EXPECT_EQ(Top<tui::BusyNote>(), nullptr);
        std::vector<std::string> sli_Log = LogLines();
        sli_Log.erase(sli_Log.begin(), sli_Log.begin() + static_cast<long>(i_Before));
        if (bl_CloseMeanwhile) {
            // Nobody is left to be told, so a closed page gets neither a log line nor a box.
            EXPECT_TRUE(sli_Log.empty()) << testing::PrintToString(sli_Log);
            EXPECT_EQ(Top<tui::ConfirmDialog>(), nullptr);
            continue;
        }
        auto* p_Box = Top<tui::ConfirmDialog>();
        ASSERT_NE(p_Box, nullptr);
        const std::string str_Message = p_Box->Message()->GetText();
        EXPECT_EQ(str_Message.rfind("127.0.0.1:" + obj_Server.Port() + ": ", 0), 0u) << str_Message;
        EXPECT_EQ(str_Message.substr(str_Message.size() - 14), " << MariaDB >>");
        EXPECT_EQ(str_Message.find("SECRET"), std::string::npos);
        ASSERT_EQ(sli_Log.size(), 1u);
        // Log and box carry the same text, the log with [ERROR] before it.
        EXPECT_EQ(sli_Log[0], "[ERROR]" + str_Message);
        ui.Key(tui::Key::Enter);
        // As with a refused login, closing the box puts the focus on the host field, row 0 of the
        // page.
        EXPECT_EQ(p_Page->p_View->FocusedWidget(), p_Page->FieldOf("SyslogDbHost"));
    }
}
