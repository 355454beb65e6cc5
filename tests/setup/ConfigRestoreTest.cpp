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
    // "KEY NOW GOOD GOODRAW" per differing key, in order.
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
        sli_Got.push_back(obj_Key.str_Key + " " + obj_Key.str_Now + " " + obj_Key.str_Good + " " +
                          obj_Key.str_GoodRaw);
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
                       {"HttpPort 8080 8081 8081", "SyslogPort 515 514 514"}},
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
                       {"SMNPTrapPort  162 162"}},
        // Keys the console does not write are not compared.
        DifferenceCase{"KeysTheConsoleDoesNotWrite",
                       "SyslogWorkers = 5\nLrpcPort = 1\n",
                       "SyslogWorkers = 7\nLrpcPort = 2\n",
                       {}},
        DifferenceCase{"APathInQuotesThatDiffers",
                       "HTTPSCertFile = \"conf/a.crt\"\n",
                       "HTTPSCertFile = \"conf/b.crt\"\n",
                       {"HTTPSCertFile conf/a.crt conf/b.crt \"conf/b.crt\""}}),
    [](const auto& info) { return std::string(info.param.p_Name); });

}  // namespace
