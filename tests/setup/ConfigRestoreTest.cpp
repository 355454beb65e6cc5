// Which written keys of conf/app.conf differ from those of conf/app.conf.good: compared as the
// console takes them, only the keys .good holds, in writer order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/ConfigRestore.h"

namespace {

struct DifferenceCase {
    const char* p_Name;
    std::string str_Conf;
    std::string str_Good;
    // "KEY NOW GOOD" per differing key, in order.
    std::vector<std::string> sli_Keys;
};

void PrintTo(const DifferenceCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class GoodDifferencesTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(GoodDifferencesTest, TheKeysAsTheConsoleTakesThem) {
    const DifferenceCase& c = GetParam();
    std::vector<std::string> sli_Got;
    for (const RestoreKey& obj_Key : GoodDifferences(c.str_Conf, c.str_Good)) {
        sli_Got.push_back(obj_Key.str_Key + " " + obj_Key.str_Now + " " + obj_Key.str_Good);
    }
    EXPECT_EQ(sli_Got, c.sli_Keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodDifferencesTest,
    ::testing::Values(
        DifferenceCase{
            "Equal", "HttpPort = 80\nSyslogPort = 514\n", "HttpPort=80\nSyslogPort = 514\n", {}},
        // Writer order, not the order of the lines.
        DifferenceCase{"TwoPortsInWriterOrder",
                       "SyslogPort = 515\nHttpPort = 8080\n",
                       "SyslogPort = 514\nHttpPort = 8081\n",
                       {"HttpPort 8080 8081", "SyslogPort 515 514"}},
        // Forms the console rewrites anyway are no difference.
        DifferenceCase{"QuotesAndTheLoopbackQueue",
                       "HTTPSCertFile = \"conf/a.crt\"\nNsqServer = 127.0.0.1:4150\n",
                       "HTTPSCertFile = conf/a.crt\nNsqServer = localhost:4150\n",
                       {}},
        DifferenceCase{"CollectorsUnderAMasterSwitchOff",
                       "EnableNetworkFlow = false\nSFlowEnabled = true\n",
                       "EnableNetworkFlow = false\nSFlowEnabled = false\n",
                       {}},
        // A key .good lacks has nothing to go back to; one conf/app.conf lacks differs.
        DifferenceCase{"OnlyTheKeysGoodHolds",
                       "HttpPort = 80\nSyslogPort = 514\n",
                       "SyslogPort = 514\nSMNPTrapPort = 162\n",
                       {"SMNPTrapPort  162"}},
        // Keys the console does not write are not compared.
        DifferenceCase{"KeysTheConsoleDoesNotWrite",
                       "SyslogWorkers = 5\nLrpcPort = 1\n",
                       "SyslogWorkers = 7\nLrpcPort = 2\n",
                       {}},
        DifferenceCase{"APathInQuotesThatDiffers",
                       "HTTPSCertFile = \"conf/a.crt\"\n",
                       "HTTPSCertFile = \"conf/b.crt\"\n",
                       {"HTTPSCertFile conf/a.crt conf/b.crt"}}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// What a restore puts back: .good's values as the console takes them, but none that a setup
// page would not store; those get a note each.
TEST(PlanRestoreTest, OnlyValuesThePagesStoreArePutBack) {
    const std::string str_Conf =
        "EnableHTTP = true\nEnableHTTPS = false\nHttpPort = 8080\nSyslogPort = 515\n"
        "HTTPSCertFile = conf/a.crt\nSyslogRetentionDays = 30\n";
    const std::string str_Good =
        "EnableHTTP = false\nEnableHTTPS = false\nHttpPort = 8081\nSyslogPort = 99999\n"
        "HTTPSCertFile = \"conf/b.crt\"\nSyslogRetentionDays = 30\n";
    const RestorePlan obj_Plan = PlanRestore(str_Conf, str_Good);
    std::vector<std::string> sli_Back;
    for (const RestoreKey& obj_Key : obj_Plan.sli_Back) {
        sli_Back.push_back(obj_Key.str_Key + "=" + obj_Key.str_Good);
    }
    // The quoted path is put back without its quotes; the port out of range and the switch
    // that would turn both web servers off are not.
    EXPECT_EQ(sli_Back, (std::vector<std::string>{"HttpPort=8081", "HTTPSCertFile=conf/b.crt"}));
    std::vector<std::string> sli_Not;
    for (const EditLine& obj_Line : obj_Plan.sli_Not) {
        EXPECT_FALSE(obj_Line.bl_Problem);
        sli_Not.push_back(obj_Line.Text());
    }
    EXPECT_EQ(sli_Not,
              (std::vector<std::string>{
                  "SyslogPort: conf/app.conf.good holds a value that the setup does not store "
                  "(Port value is out of range.), so a restore does not put it back.",
                  "EnableHTTP: conf/app.conf.good holds a value that the setup does not store "
                  "(EnableHTTP, EnableHTTPS: both web servers are switched off, and the setup "
                  "keeps one of them on.), so a restore does not put it back."}));
}

}  // namespace
