/*
 * Checks how the text of conf/app.conf becomes the entries of map_Settings, and how a reading
 * error is worded for display. The loading tests write a file, call GetSettings and look at the
 * map and the captured errors; a load also upgrades the file with missing entries and puts some
 * values into display form. Resettings is tested on a map filled by hand, without a file.
 * map_Settings outlives a single test, so tests fill it with old values before a load to prove
 * that these go. ShownConfError works on texts alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/Settings.h"

namespace {

// Expected map entries; nullopt means the key must be absent.
using Expectation = std::map<std::string, std::optional<std::string>>;

// map_Expected names just the keys a row is about. Others go unchecked, so a row need not list the
// defaults that the upgrade adds.
struct LoadCase {
    const char* p_Name;
    std::string str_File;
    Expectation map_Expected;
};

// The upgrade adds its missing entries after the first line, so with a comment first the cases'
// own lines stay below that block and keep their values.
const std::string str_Base = "# conf\n";

// str_Base must stay defined above this table, since both are initialised at run time in the order
// they are written. The master switch is matched by its exact text: "false" turns the collectors
// off, "False" does not. The queue address is split at its colons and the second piece kept, so
// "a:b:c" gives "b". The database address must give exactly two pieces, which "::1:3306" does not.
// Quotes are stripped from the ends however many there are, so a value of three quotes becomes
// empty.
const LoadCase a_Cases[] = {
    {"the master switch off turns both collectors off",
     str_Base + "EnableNetworkFlow = false\nSFlowEnabled = true\nIPFIXEnabled = true\n",
     {{"SFlowEnabled", "false"}, {"IPFIXEnabled", "false"}, {"EnableNetworkFlow", "false"}}},
    {"any other form of the master switch leaves them",
     str_Base + "EnableNetworkFlow = False\nSFlowEnabled = true\nIPFIXEnabled = true\n",
     {{"SFlowEnabled", "true"}, {"IPFIXEnabled", "true"}}},
    {"the any-address gets its display form",
     str_Base + "OutboundIP = 0.0.0.0\n",
     {{"OutboundIP", "0.0.0.0 (all)"}}},
    {"an address that only begins like the any-address stays",
     str_Base + "OutboundIP = 0.0.0.01\n",
     {{"OutboundIP", "0.0.0.01"}}},
    {"quotes around the certificate paths go, inner ones stay",
     str_Base + "HTTPSCertFile = \"cert/a \"b\".pem\"\nHTTPSKeyFile = \"\"\"\n",
     {{"HTTPSCertFile", "cert/a \"b\".pem"}, {"HTTPSKeyFile", ""}}},
    {"absent certificate paths read as empty texts",
     str_Base,
     {{"HTTPSCertFile", ""}, {"HTTPSKeyFile", ""}}},
    {"the queue address loads as its port",
     str_Base + "NsqServer = localhost:4150\n",
     {{"NsqServer", "4150"}}},
    {"a queue address with three pieces keeps the middle one",
     str_Base + "NsqServer = a:b:c\n",
     {{"NsqServer", "b"}}},
    {"a bare queue port stays", str_Base + "NsqServer = 4150\n", {{"NsqServer", "4150"}}},
    {"the database address fills host and port",
     str_Base + "SyslogDbServerAddr = db.local:3306\n",
     {{"SyslogDbHost", "db.local"},
      {"SyslogDbPort", "3306"},
      {"SyslogDbServerAddr", "db.local:3306"}}},
    {"an empty database address fills neither",
     str_Base + "SyslogDbServerAddr = \n",
     {{"SyslogDbHost", std::nullopt}, {"SyslogDbPort", std::nullopt}, {"SyslogDbServerAddr", ""}}},
    {"an IPv6 database address fills neither",
     str_Base + "SyslogDbServerAddr = ::1:3306\n",
     {{"SyslogDbHost", std::nullopt}, {"SyslogDbPort", std::nullopt}}},
    {"an empty value is stored, an absent key is not",
     str_Base + "HttpPort =\n",
     {{"HttpPort", ""}, {"HTTPSPort", std::nullopt}, {"TimeSeriesDBPort", std::nullopt}}},
    {"keys outside the table never enter the map",
     str_Base + "RunAsService = true\nMyKey = 1\n",
     {{"RunAsService", std::nullopt}, {"MyKey", std::nullopt}}},
    {"keys below a section header are not seen",
     str_Base + "[server]\nHttpPort = 80\n",
     {{"HttpPort", std::nullopt}}},
    {"values keep quotes, inner spaces and '='",
     str_Base + "SyslogDbPassword = 'a = b'\nHttpPort=80\r\n",
     {{"SyslogDbPassword", "'a = b'"}, {"HttpPort", "80"}}},
    {"an empty file loads the upgrade's defaults",
     "",
     {{"SMNPTrapPort", "162"},
      {"EnableSMNPTrap", "true"},
      {"NsqServer", "4150"},
      {"SFlowSamplingRate", "400"},
      {"LrpcPort", "26216"},
      {"SyslogDbPassword", ""},
      {"etcdPeerPort", "2380"},
      {"SyslogDbHost", std::nullopt},
      {"HttpPort", std::nullopt}}},
};

// Shown by name when a case fails.
void PrintTo(const LoadCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class GetSettingsCaseTest : public ConfigDirTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GetSettingsCaseTest, Loads) {
    WriteConf(GetParam().str_File);
    // The old host must be gone after the load. Without it, the rows that expect SyslogDbHost to
    // be absent would pass even if the load kept earlier entries.
    map_Settings = {{"SyslogDbHost", "stale"}};
    GetSettings();
    EXPECT_TRUE(CapturedErrors().empty());
    for (const auto& [str_Key, str_Value] : GetParam().map_Expected) {
        auto it = map_Settings.find(str_Key);
        if (str_Value) {
            // An ASSERT, because the next line dereferences the iterator, which must not happen at
            // end().
            ASSERT_NE(it, map_Settings.end()) << str_Key;
            EXPECT_EQ(it->second, *str_Value) << str_Key;
        } else {
            EXPECT_EQ(it, map_Settings.end()) << str_Key;
        }
    }
}

// A new row in a_Cases becomes a test of its own with no further code.
INSTANTIATE_TEST_SUITE_P(Cases, GetSettingsCaseTest, ::testing::ValuesIn(a_Cases), CaseName());

class GetSettingsTest : public ConfigDirTest {};

TEST_F(GetSettingsTest, SamplingRateIsRemembered) {
    // 512 is not the upgrade's default of 400, so a default cannot pass for the value in the file.
    WriteConf("# conf\nSFlowSamplingRate = 512\n");
    GetSettings();
    EXPECT_EQ(str_sFlowSR, "512");
    EXPECT_EQ(GetSetting("SFlowSamplingRate"), "512");
}

TEST_F(GetSettingsTest, BadLineShowsTheErrorAndKeepsTheEntriesAboveIt) {
    // The bad line stands between two good ones: HttpPort above it must load and HTTPSPort below
    // it must not.
    WriteConf("# conf\nHttpPort = 80\nthis line is bad\nHTTPSPort = 443\n");
    GetSettings();
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{
                  "Came accross an error : this line is bad is NOT a valid key/value pair"});
    EXPECT_EQ(GetSetting("HttpPort"), "80");
    // The count tells an absent key from one stored with an empty value.
    EXPECT_EQ(map_Settings.count("HTTPSPort"), 0u);
    // The upgrade put its block above "HttpPort", so those defaults loaded as well.
    EXPECT_EQ(GetSetting("SMNPTrapPort"), "162");
}

TEST_F(GetSettingsTest, MissingFileGivesTwoErrorBoxesAndAnEmptyMap) {
    // The map and the sampling rate start with values from an earlier load, so the checks below
    // prove that a failed load clears both.
    map_Settings = {{"HttpPort", "80"}};
    str_sFlowSR = "400";
    GetSettings();
    const std::string str_Open = "open " + ConfPath() + ": No such file or directory";
    // One call reports the same open error twice, and both entries are expected.
    EXPECT_EQ(CapturedErrors(), (std::vector<std::string>{str_Open, str_Open}));
    EXPECT_EQ(GetSetting("HttpPort"), "");
    EXPECT_EQ(str_sFlowSR, "");
    // A failed load must not leave a new file behind in the directory.
    EXPECT_TRUE(ConfDirNames().empty());
}

TEST(ResettingsTest, NormalisesInPlaceAndKeepsDerivedKeys) {
    // "host:" has an empty piece after its colon, so the port becomes empty. "a:b:c" has three
    // pieces, so the old host and port stay as they are. The key file is not given and comes back
    // as an empty text.
    map_Settings = {{"OutboundIP", "0.0.0.0"}, {"HTTPSCertFile", "\"\"/c.pem\""},
                    {"NsqServer", "host:"},    {"SyslogDbServerAddr", "a:b:c"},
                    {"SyslogDbHost", "old"},   {"SyslogDbPort", "1"}};
    Resettings();
    EXPECT_EQ(map_Settings,
              (std::unordered_map<std::string, std::string>{{"OutboundIP", "0.0.0.0 (all)"},
                                                            {"HTTPSCertFile", "/c.pem"},
                                                            {"HTTPSKeyFile", ""},
                                                            {"NsqServer", ""},
                                                            {"SyslogDbServerAddr", "a:b:c"},
                                                            {"SyslogDbHost", "old"},
                                                            {"SyslogDbPort", "1"}}));
    // Running it again changes nothing: the display form is not the any-address.
    auto map_Once = map_Settings;
    Resettings();
    EXPECT_EQ(map_Settings, map_Once);
    // This test has no fixture, so it empties the shared map itself to keep its entries out of
    // later tests.
    map_Settings.clear();
}

}  // namespace

// The reader's error as the start-up box and -check show it.
TEST(ShownConfErrorTest, ABadLineIsQuotedAtMost200BytesAndNeverWithThePassword) {
    const std::string str_Head = "Came accross an error : ";
    const std::string str_Tail = " is NOT a valid key/value pair";
    // This text replaces the whole message, including the opening words in str_Head.
    const std::string str_Hidden =
        "a line that mentions SyslogDbPassword is NOT a valid key/value pair (the line is not "
        "shown)";
    const std::string str_Long(250, 'x');
    // The limit counts the quoted line alone: 200 bytes are shown whole, and 250 are cut to 200
    // with "..." after them. The key's name is looked for without regard to case and in the full
    // line, so it hides the line even when it stands behind 250 other bytes, past the cut. A
    // message of another kind comes back unchanged.
    const struct {
        std::string str_Error;
        std::string str_Shown;
    } a_Cases[] = {
        {str_Head + "TODO check the db" + str_Tail, str_Head + "TODO check the db" + str_Tail},
        {str_Head + str_Long.substr(0, 200) + str_Tail,
         str_Head + str_Long.substr(0, 200) + str_Tail},
        {str_Head + str_Long + str_Tail, str_Head + str_Long.substr(0, 200) + "..." + str_Tail},
        {str_Head + "SyslogDbPassword: Sup3rSecret" + str_Tail, str_Hidden},
        {str_Head + "syslogdbpassword Sup3rSecret" + str_Tail, str_Hidden},
        {str_Head + str_Long + " SyslogDbPassword" + str_Tail, str_Hidden},
        {"open /x/conf/app.conf: No such file or directory",
         "open /x/conf/app.conf: No such file or directory"},
    };
    for (const auto& k : a_Cases) {
        EXPECT_EQ(ShownConfError(k.str_Error), k.str_Shown);
    }
    // A password's value wrapped onto the next line is not quoted; a bad line further down is.
    const std::string str_Wrapped = str_Head + "correct horse battery staple" + str_Tail;
    // The second argument is the file's text, which lets the bad line be found in its place. Here
    // it stands directly below the password's line, so it may be the rest of the password.
    EXPECT_EQ(
        ShownConfError(str_Wrapped,
                       "A = 1\nSyslogDbPassword = Tr0ub4dor&3\ncorrect horse battery staple\n"),
        str_Hidden);
    // With "A = 1" between the two, the same line no longer counts as part of the password and is
    // quoted.
    EXPECT_EQ(
        ShownConfError(str_Wrapped, "SyslogDbPassword = x\nA = 1\ncorrect horse battery staple\n"),
        str_Wrapped);
}
