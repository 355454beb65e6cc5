// The registry's ordered lists hold exactly the keys, lines, labels and orders that the server
// and the operator rely on; an edit that moves, drops or changes one fails here at once. Then
// the display and file forms of the keys that have two.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/SettingsRegistry.h"

namespace {

// Compares the registry's tables with expected values written out by hand, so that no expectation
// is computed from the registry itself. The row lists hold pointers to SettingRow; Keys reduces
// such a list to its key names, and vector equality then checks length, content and order in one
// step. The two port tests instead compare lengths first and then go field by field, printing the
// row's index on a mismatch. The last test sends each case through one map, from file form to
// display form and back, so its steps depend on their order.
template <typename T>
std::vector<std::string> Keys(const T& a_Rows) {
    std::vector<std::string> sli_Keys;
    for (const SettingRow* p_Row : a_Rows) {
        sli_Keys.emplace_back(p_Row->str_Key);
    }
    return sli_Keys;
}

TEST(RegistryTest, TheUpgradeAddsItsEntriesInTheirOrderWithTheirLines) {
    // Lines are compared character by character, spacing included: "SFlowUDPSize =1500" has no
    // space after the equals sign, and "SyslogDbServerAddr = " ends in one. Tidying either here or
    // in the registry makes the test fail.
    const std::vector<std::pair<std::string, std::string>> sli_Want = {
        {"RunAsService", "RunAsService = true"},
        {"WindowsFilewallRules", "WindowsFilewallRules = false"},
        {"EnableSMNPTrap", "EnableSMNPTrap = true"},
        {"SMNPTrapPort", "SMNPTrapPort = 162"},
        {"EnableNetworkFlow", "EnableNetworkFlow = false"},
        {"LrpcPort", "LrpcPort = 26216"},
        {"NsqServer", "NsqServer = localhost:4150"},
        {"GrafanaServerPort", "GrafanaServerPort = 3000"},
        {"GrafanaServerHttpsPort", "GrafanaServerHttpsPort = 3443"},
        {"ZelmornFlowCollectorVerbose", "ZelmornFlowCollectorVerbose = false"},
        {"ZelmornFlowCollectorLogType", "ZelmornFlowCollectorLogType = rpc"},
        {"SFlowEnabled", "SFlowEnabled = false"},
        {"SFlowPort", "SFlowPort = 6343"},
        {"SFlowUDPSize", "SFlowUDPSize =1500"},
        {"SFlowWorkers", "SFlowWorkers =200"},
        {"SFlowTopic", "SFlowTopic = vflow.sflow"},
        {"SFlowTypeFilter", "SFlowTypeFilter = counter&flow"},
        {"SFlowSamplingRate", "SFlowSamplingRate = 400"},
        {"SFlowCounterSamplingInterval", "SFlowCounterSamplingInterval = 30"},
        {"IPFIXEnabled", "IPFIXEnabled = false"},
        {"IPFIXRPCEnabled", "IPFIXRPCEnabled = false"},
        {"IPFIXPort", "IPFIXPort = 4739"},
        {"IPFIXUDPSize", "IPFIXUDPSize = 1500"},
        {"IPFIXWorkers", "IPFIXWorkers = 200"},
        {"IPFIXTopic", "IPFIXTopic = vflow.ipfix"},
        {"IPFIXTplCacheFile", "IPFIXTplCacheFile = vflow.templates"},
        {"IPFIXActiveTimeout", "IPFIXActiveTimeout = 300"},
        {"IPFIXInactiveTimeout", "IPFIXInactiveTimeout = 15"},
        {"IPFIXEncodeDataName", "IPFIXEncodeDataName = false"},
        {"SyslogEnabled", "SyslogEnabled = true"},
        {"SyslogPort", "SyslogPort = 514"},
        {"SyslogrpcPort", "SyslogrpcPort = 26217"},
        {"SyslogWorkers", "SyslogWorkers = 5"},
        {"SyslogRetentionDays", "SyslogRetentionDays = 30"},
        {"CwmpProxyRpcAddr", "CwmpProxyRpcAddr = localhost:26218"},
        {"ProxyListenAddr", "ProxyListenAddr = localhost:9255"},
        {"CwmpWorkerResponseAddr", "CwmpWorkerResponseAddr = localhost:26219"},
        {"CwmpWorkerTr069Addr", "CwmpWorkerTr069Addr = localhost:27000"},
        {"CwmpWorkerRpcAddr", "CwmpWorkerRpcAddr = localhost:28000"},
        {"CwmpWorkersNumber", "CwmpWorkersNumber = 1"},
        {"SyslogDbType", "SyslogDbType = 0"},
        {"SyslogDbServerAddr", "SyslogDbServerAddr = "},
        {"SyslogDbUsername", "SyslogDbUsername = "},
        {"SyslogDbPassword", "SyslogDbPassword = "},
        {"etcdClientPort", "etcdClientPort = 2379"},
        {"etcdPeerPort", "etcdPeerPort = 2380"},
    };
    std::vector<std::pair<std::string, std::string>> sli_Got;
    // Key and line are collected as a pair, so a line that ends up under another row's key fails
    // even if both lists still hold the same texts.
    for (const SettingRow* p_Row : a_UpgradeRows) {
        sli_Got.emplace_back(p_Row->str_Key, p_Row->str_UpgradeLine);
    }
    EXPECT_EQ(sli_Got, sli_Want);
}

TEST(RegistryTest, TheLoaderAndTheWriterTakeTheirKeysInTheirOrder) {
    // This order is independent of the writer's below: IPFIXActiveTimeout comes before
    // IPFIXInactiveTimeout here and after it there. A new key therefore has to be placed in each
    // list separately.
    const std::vector<std::string> sli_Loaded = {
        "OutboundIP",
        "TimeSeriesDBPort",
        "TimeSeriesHttpPort",
        "HttpPort",
        "HTTPSPort",
        "EnableHTTP",
        "EnableHTTPS",
        "HTTPSCertFile",
        "HTTPSKeyFile",
        "EnableSMNPTrap",
        "SMNPTrapPort",
        "NsqServer",
        "GrafanaServerPort",
        "GrafanaServerHttpsPort",
        "SFlowPort",
        "SFlowSamplingRate",
        "SFlowCounterSamplingInterval",
        "IPFIXPort",
        "IPFIXActiveTimeout",
        "IPFIXInactiveTimeout",
        "EnableNetworkFlow",
        "SFlowEnabled",
        "IPFIXEnabled",
        "LrpcPort",
        "SyslogEnabled",
        "SyslogPort",
        "SyslogRetentionDays",
        "SyslogDbType",
        "SyslogDbServerAddr",
        "SyslogDbUsername",
        "SyslogDbPassword",
        "etcdClientPort",
        "etcdPeerPort",
    };
    EXPECT_EQ(Keys(a_LoadedRows), sli_Loaded);

    // "HttpPort" stays ahead of "TimeSeriesHttpPort", whose line its pattern also matches.
    const std::vector<std::string> sli_Written = {
        "OutboundIP",
        "EnableHTTPS",
        "HttpPort",
        "HTTPSPort",
        "TimeSeriesDBPort",
        "TimeSeriesHttpPort",
        "HTTPSCertFile",
        "HTTPSKeyFile",
        "EnableSMNPTrap",
        "SMNPTrapPort",
        "EnableNetworkFlow",
        "NsqServer",
        "GrafanaServerPort",
        "SFlowEnabled",
        "SFlowPort",
        "SFlowSamplingRate",
        "SFlowCounterSamplingInterval",
        "IPFIXEnabled",
        "IPFIXPort",
        "IPFIXInactiveTimeout",
        "IPFIXActiveTimeout",
        "SyslogEnabled",
        "SyslogPort",
        "SyslogRetentionDays",
        "SyslogDbType",
        "SyslogDbServerAddr",
        "SyslogDbUsername",
        "SyslogDbPassword",
        "GrafanaServerHttpsPort",
        "etcdClientPort",
        "etcdPeerPort",
    };
    // a_WriterKeys already holds key names rather than row pointers, so it is copied by range
    // instead of going through Keys. Two of the loaded keys do not appear in it: LrpcPort, and
    // EnableHTTP, which has its own list checked next.
    EXPECT_EQ(std::vector<std::string>(a_WriterKeys.begin(), a_WriterKeys.end()), sli_Written);
    // A second key in these braces would need parentheses round the whole vector, because the
    // preprocessor splits macro arguments at a comma inside braces.
    EXPECT_EQ(Keys(a_WrittenFirstRows), std::vector<std::string>{"EnableHTTP"});
}

TEST(RegistryTest, TheDuplicateCheckComparesThePortsInItsOrder) {
    struct Want {
        const char* p_Key;
        const char* p_Label;
        // Expected to be true for IPFIXPort alone.
        bool bl_NetFlowOnly;
    };
    const Want a_Want[] = {
        {"HttpPort", "[HTTP]", false},
        {"HTTPSPort", "[HTTPS]", false},
        {"TimeSeriesDBPort", "[InfluxDB DB]", false},
        {"TimeSeriesHttpPort", "[InfluxDB HTTP]", false},
        {"SMNPTrapPort", "[SNMP Trap]", false},
        {"NsqServer", "[NSQ]", false},
        {"GrafanaServerPort", "[Grafana HTTP]", false},
        {"SFlowPort", "[sFlow]", false},
        {"GrafanaServerHttpsPort", "[Grafana HTTPS]", false},
        {"IPFIXPort", "[IPFIX]", true},
        {"SyslogPort", "[SyslogPort]", false},
        {"etcdClientPort", "[etcd Client Listen]", false},
        {"etcdPeerPort", "[etcd Peer Listen]", false},
    };
    // An ASSERT rather than an EXPECT: the loop indexes both lists by the same i, so with unequal
    // lengths it could read past the end of the shorter one. A row added to the registry needs its
    // entry here at the same position.
    ASSERT_EQ(a_DuplicateRows.size(), std::size(a_Want));
    for (size_t i = 0; i < std::size(a_Want); ++i) {
        const SettingRow& r = *a_DuplicateRows[i];
        EXPECT_EQ(r.str_Key, a_Want[i].p_Key) << i;
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(r.obj_Port.p_Label, a_Want[i].p_Label) << i;
        EXPECT_EQ(r.obj_Port.bl_NetFlowOnly, a_Want[i].bl_NetFlowOnly) << i;
    }
}

TEST(RegistryTest, TheCommitBindTestsThePortsInItsOrder) {
    struct Want {
        std::vector<std::string> sli_When;  // empty: always
        const char* p_Key;
        // Expected to be 1 for SMNPTrapPort and SyslogPort and 0 for the other rows.
        int i_Protocol;
        // Expected to be true for NsqServer and the two etcd ports only.
        bool bl_Loopback;
        // Compared whole, with the leading space that sets it off from whatever text comes before
        // it.
        const char* p_Suffix;
    };
    const Want a_Want[] = {
        {{"EnableHTTP"}, "HttpPort", 0, false, " << HTTP >>"},
        {{"EnableHTTPS"}, "HTTPSPort", 0, false, " << HTTPS >>"},
        {{}, "TimeSeriesDBPort", 0, false, " << InfluxDB DB Port >>"},
        {{}, "TimeSeriesHttpPort", 0, false, " << InfluxDB HTTP Port >>"},
        {{}, "NsqServer", 0, true, " << NSQ Port >>"},
        {{}, "etcdClientPort", 0, true, " << etcd Client Listen Port >>"},
        {{}, "etcdPeerPort", 0, true, " << etcd Peer Listen Port >>"},
        {{"EnableSMNPTrap"}, "SMNPTrapPort", 1, false, " << SNMP Trap Port >>"},
        {{"SFlowEnabled", "IPFIXEnabled"},
         "GrafanaServerPort",
         0,
         false,
         " << Grafana HTTP Port >>"},
        {{"SFlowEnabled", "IPFIXEnabled"},
         "GrafanaServerHttpsPort",
         0,
         false,
         " << Grafana HTTPS Port >>"},
        {{"SFlowEnabled"}, "SFlowPort", 0, false, " << sFlow Port >>"},
        {{"IPFIXEnabled"}, "IPFIXPort", 0, false, " << IPFIX Port >>"},
        {{"SyslogEnabled"}, "SyslogPort", 1, false, " << SyslogPort Port >>"},
    };
    ASSERT_EQ(a_BindRows.size(), std::size(a_Want));
    for (size_t i = 0; i < std::size(a_Want); ++i) {
        const SettingRow& r = *a_BindRows[i];
        EXPECT_EQ(r.str_Key, a_Want[i].p_Key) << i;
        std::vector<std::string> sli_When;
        // Empty entries in a_When stand for no key and are skipped, so a_Want lists just the real
        // ones. A row whose entries are all empty yields an empty list and matches {}. The
        // remaining keys keep their order, so SFlowEnabled must come before IPFIXEnabled in the
        // Grafana rows.
        for (std::string_view str_Key : r.obj_Port.a_When) {
            if (!str_Key.empty()) {
                sli_When.emplace_back(str_Key);
            }
        }
        EXPECT_EQ(sli_When, a_Want[i].sli_When) << i;
        EXPECT_EQ(r.obj_Port.i_Protocol, a_Want[i].i_Protocol) << i;
        EXPECT_EQ(r.obj_Port.bl_Loopback, a_Want[i].bl_Loopback) << i;
        EXPECT_STREQ(r.obj_Port.p_Suffix, a_Want[i].p_Suffix) << i;
    }
}

// Display forms from file values, and back: a file value turns into the map entries listed;
// where the key is written, those entries give back the file value (or, for a value that is not
// in its canonical file form, str_Back).
TEST(RegistryTest, EachKeyHasOneDisplayAndOneFileForm) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* p_Key;
        // nullopt means that the key is missing from the file, which differs from a key present
        // with an empty value: SyslogDbServerAddr is tested with "".
        std::optional<std::string> str_File;
        // In the order DisplayForms returns them, the key's own entry first and any derived ones
        // after it.
        Entries sli_Display;
        // Read only when str_File has a value.
        std::optional<std::string> str_Back;  // nullopt: the file value itself
    };
    const Case a_Cases[] = {
        {"OutboundIP", "0.0.0.0", {{"OutboundIP", "0.0.0.0 (all)"}}, std::nullopt},
        {"OutboundIP", "0.0.0.01", {{"OutboundIP", "0.0.0.01"}}, std::nullopt},
        {"OutboundIP", "0.0.0.0 (all)", {{"OutboundIP", "0.0.0.0 (all)"}}, "0.0.0.0"},
        {"OutboundIP", std::nullopt, {}, std::nullopt},
        {"NsqServer", "localhost:4150", {{"NsqServer", "4150"}}, std::nullopt},
        {"NsqServer", "a:b:c", {{"NsqServer", "b"}}, "localhost:b"},
        {"NsqServer", "4150", {{"NsqServer", "4150"}}, "localhost:4150"},
        {"NsqServer", std::nullopt, {}, std::nullopt},
        {"HTTPSCertFile", "\"a \"b\".pem\"", {{"HTTPSCertFile", "a \"b\".pem"}}, "a \"b\".pem"},
        {"HTTPSKeyFile", "\"\"", {{"HTTPSKeyFile", ""}}, ""},
        {"HTTPSKeyFile", std::nullopt, {{"HTTPSKeyFile", ""}}, ""},
        {"SyslogDbServerAddr",
         "db:3306",
         {{"SyslogDbServerAddr", "db:3306"}, {"SyslogDbHost", "db"}, {"SyslogDbPort", "3306"}},
         std::nullopt},
        {"SyslogDbServerAddr", "::1:3306", {{"SyslogDbServerAddr", "::1:3306"}}, std::nullopt},
        {"SyslogDbServerAddr", "", {{"SyslogDbServerAddr", ""}}, std::nullopt},
        {"HttpPort", "80 ", {{"HttpPort", "80 "}}, std::nullopt},
        {"HttpPort", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : a_Cases) {
        // All cases share the same assertions, so the trace is what tells which key and value
        // failed.
        SCOPED_TRACE(std::string(c.p_Key) + " " + c.str_File.value_or("(absent)"));
        EXPECT_EQ(DisplayForms(c.p_Key, c.str_File), c.sli_Display);

        // The unrelated entry shows that the conversions leave other keys in the map alone.
        SettingsMap map_Values{{"Other", "x"}};
        if (c.str_File) {
            map_Values[c.p_Key] = *c.str_File;
        }
        ToDisplayForm(c.p_Key, map_Values);
        SettingsMap map_Want{{"Other", "x"}};
        // The map should gain exactly the entries that DisplayForms listed. Equality of maps says
        // nothing about order, which the comparison of the lists above covers.
        map_Want.insert(c.sli_Display.begin(), c.sli_Display.end());
        EXPECT_EQ(map_Values, map_Want);

        if (c.str_File) {
            // FileForm has to run before ToFileForm, because it reads the display form that
            // ToFileForm then overwrites in the same map. For NsqServer the map holds "4150" at
            // this point, and both must give "localhost:4150".
            EXPECT_EQ(FileForm(c.p_Key, map_Values), c.str_Back.value_or(*c.str_File));
            ToFileForm(c.p_Key, map_Values);
            EXPECT_EQ(map_Values[c.p_Key], c.str_Back.value_or(*c.str_File));
        } else {
            // Without a file value the map must come through unchanged. HTTPSKeyFile thus keeps
            // the empty entry that ToDisplayForm gave it, while OutboundIP, NsqServer and HttpPort
            // gain none.
            ToFileForm(c.p_Key, map_Values);
            EXPECT_EQ(map_Values, map_Want);  // an absent key stays absent
        }
    }
    // The reverse of the split shown for SyslogDbServerAddr: host and port joined by a single
    // colon.
    EXPECT_EQ(JoinHostAndPort("db1", "3306"), "db1:3306");
}

}  // namespace
