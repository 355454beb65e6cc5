/*
 * Checks two things about configured ports: that no two settings name the same one, and that an
 * address and port can really be bound. The duplicate checks read the global map_Settings, so
 * their tests fill it anew for each case and clear it at the end. ListenTest gets all it needs as
 * arguments and answers with an empty text for success or with the full error message. Its tests
 * mostly hold a port with a socket of their own, look for the expected message, and often release
 * the port to see the same call succeed.
 */
#include "setup/PortChecks.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "config/Settings.h"
#include "services/Globals.h"
#include "support/PrivateHosts.h"
#include "support/Process.h"
#include "support/Sockets.h"

namespace {

using HeldPort = testsupport::LoopbackSocket;
using testsupport::OpenDescriptorCount;

// The port of a socket bound and released a moment ago.
std::string FreePort(int i_Type) {
    // No port is named, so the system picks a free one. The socket is closed on return and nothing
    // reserves the number after that, so callers use it straight away.
    HeldPort obj_Held(i_Type, AF_INET);
    return obj_Held.Port();
}

// Every listed port set to a value of its own.
std::map<std::string, std::string> DistinctPorts() {
    // The baseline has no duplicate, so a warning can come only from what a case changes. Every
    // port the check looks at must be here: a missing key counts as empty, and two missing ones
    // would be reported as a pair.
    return {{"HttpPort", "80"},
            {"HTTPSPort", "443"},
            {"TimeSeriesDBPort", "8088"},
            {"TimeSeriesHttpPort", "8086"},
            {"SMNPTrapPort", "162"},
            {"NsqServer", "4150"},
            {"GrafanaServerPort", "3000"},
            {"SFlowPort", "6343"},
            {"GrafanaServerHttpsPort", "3443"},
            {"IPFIXPort", "4739"},
            {"SyslogPort", "514"},
            {"etcdClientPort", "2379"},
            {"etcdPeerPort", "2380"}};
}

// The pair with the smallest first position wins, not the closest one: for 7, 9, 9, 7 the answer
// is {0, 3} and not {1, 2}. Whole numbers are compared by value, so "080" equals "+80"; other
// texts, such as "0x50" or "80 ", equal only the same text.
TEST(CheckDuplicateTest, FindsTheFirstPairOfOnePort) {
    struct {
        const char* p_Name;
        std::map<std::string, std::string> map_Values;
        std::vector<std::string> sil_List;
        // Positions in sil_List counted from 0, the smaller first, not the keys or their values.
        std::optional<std::pair<size_t, size_t>> obj_Want;
    } a_Cases[] = {
        {"all differ", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"a", "b", "c"}, std::nullopt},
        {"last two", {{"a", "1"}, {"b", "2"}, {"c", "2"}}, {"a", "b", "c"}, {{1, 2}}},
        {"smallest i first",
         {{"a", "7"}, {"b", "9"}, {"c", "9"}, {"d", "7"}},
         {"a", "b", "c", "d"},
         {{0, 3}}},
        {"three alike", {{"a", "5"}, {"b", "5"}, {"c", "5"}}, {"a", "b", "c"}, {{0, 1}}},
        // As the bind test and the server read them.
        {"numbers are compared as the ports they bind",
         {{"a", "080"}, {"b", "81"}, {"c", "+80"}},
         {"a", "b", "c"},
         {{0, 2}}},
        {"a text that is no whole number as it stands",
         {{"a", "0x50"}, {"b", "80"}, {"c", "8e1"}},
         {"a", "b", "c"},
         std::nullopt},
        {"no trimming", {{"a", "80"}, {"b", "80 "}}, {"a", "b"}, std::nullopt},
        {"absent keys are empty", {{"a", "1"}}, {"a", "b", "c"}, {{1, 2}}},
        {"empty equals absent", {{"a", "1"}, {"b", ""}}, {"a", "b", "c"}, {{1, 2}}},
        {"one key", {{"a", "1"}}, {"a"}, std::nullopt},
        {"no keys", {}, {}, std::nullopt},
    };
    for (const auto& c : a_Cases) {
        // Keys left from the case before would give a value to those that this case means to be
        // absent.
        map_Settings.clear();
        for (const auto& [k, v] : c.map_Values) {
            map_Settings[k] = v;
        }
        EXPECT_EQ(CheckDuplicate(c.sil_List), c.obj_Want) << c.p_Name;
    }
    // The map is shared by the whole test program, so later tests must not find these keys.
    map_Settings.clear();
}

TEST(CheckPortDuplicateTest, WarnsOnceAboutTheFirstDuplicateInTableOrder) {
    struct {
        const char* p_Name;
        bool bl_NetFlow;
        // Laid over DistinctPorts(); the value "<absent>" removes the key instead of setting it.
        // In the case with "080" and "0x50", only the first equals HTTP's 80, so NSQ is named and
        // etcd is not.
        std::map<std::string, std::string> map_Change;
        std::string str_Warning;  // empty: no duplicate
    } a_Cases[] = {
        {"all differ", false, {}, ""},
        {"all differ with NetFlow", true, {}, ""},
        {"HTTP and Grafana",
         false,
         {{"GrafanaServerPort", "80"}},
         "Ports [HTTP] and [Grafana HTTP] are duplicates !"},
        {"a disabled service counts",
         false,
         {{"EnableHTTPS", "false"}, {"HTTPSPort", "514"}, {"SyslogEnabled", "false"}},
         "Ports [HTTPS] and [SyslogPort] are duplicates !"},
        {"three alike name the first two",
         false,
         {{"etcdPeerPort", "6343"}, {"SMNPTrapPort", "6343"}},
         "Ports [SNMP Trap] and [sFlow] are duplicates !"},
        {"IPFIX left out without NetFlow", false, {{"IPFIXPort", "80"}}, ""},
        {"IPFIX with NetFlow",
         true,
         {{"IPFIXPort", "80"}},
         "Ports [HTTP] and [IPFIX] are duplicates !"},
        {"IPFIX before syslog",
         true,
         {{"IPFIXPort", "514"}},
         "Ports [IPFIX] and [SyslogPort] are duplicates !"},
        {"numbers, as the ports they bind",
         false,
         {{"NsqServer", "080"}, {"etcdPeerPort", "0x50"}},
         "Ports [HTTP] and [NSQ] are duplicates !"},
        {"two empty values",
         false,
         {{"TimeSeriesHttpPort", ""}, {"etcdClientPort", ""}},
         "Ports [InfluxDB HTTP] and [etcd Client Listen] are duplicates !"},
        {"an empty and an absent value",
         false,
         {{"NsqServer", ""}, {"etcdPeerPort", "<absent>"}},
         "Ports [NSQ] and [etcd Peer Listen] are duplicates !"},
        {"last pair",
         false,
         {{"etcdPeerPort", "2379"}},
         "Ports [etcd Client Listen] and [etcd Peer Listen] are duplicates !"},
    };
    for (const auto& c : a_Cases) {
        map_Settings.clear();
        for (const auto& [k, v] : DistinctPorts()) {
            map_Settings[k] = v;
        }
        for (const auto& [k, v] : c.map_Change) {
            if (v == "<absent>") {
                map_Settings.erase(k);
            } else {
                map_Settings[k] = v;
            }
        }
        // Shows that the check only reads: even an empty entry added for the key that a case
        // erased would make the maps differ.
        auto map_Before = map_Settings;
        ::testing::internal::CaptureStderr();
        bool bl_Ok = CheckPortDuplicate(c.bl_NetFlow);
        // Ends the capture, of which gtest allows one at a time, before the next case starts its
        // own.
        std::string str_Out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(bl_Ok, c.str_Warning.empty()) << c.p_Name;
        // The whole output is compared, so a second warning fails the case too, as when three
        // ports are alike and only the first two may be named.
        EXPECT_EQ(str_Out, c.str_Warning.empty() ? "" : "[WARNING]" + c.str_Warning + "\n")
            << c.p_Name;
        EXPECT_EQ(map_Settings, map_Before) << c.p_Name;
    }
    map_Settings.clear();
}

TEST(ListenTestTest, TcpHeldPortFailsWithTheAddressAndTheReason) {
    HeldPort obj_Held(SOCK_STREAM, AF_INET);
    // Without the port really held, the calls below would succeed and show nothing about the
    // message.
    ASSERT_TRUE(obj_Held.Ok());
    EXPECT_EQ(ListenTest(i_ListenTcp, "127.0.0.1", obj_Held.Port()),
              "listen tcp 127.0.0.1:" + obj_Held.Port() + ": bind: Address already in use");
    // The wildcard overlaps the loopback listener.
    EXPECT_EQ(ListenTest(i_ListenTcp, "0.0.0.0", obj_Held.Port()),
              "listen tcp 0.0.0.0:" + obj_Held.Port() + ": bind: Address already in use");
    // A name resolved by the system.
    EXPECT_EQ(ListenTest(i_ListenTcp, "localhost", obj_Held.Port()),
              "listen tcp localhost:" + obj_Held.Port() + ": bind: Address already in use");
}

TEST(ListenTestTest, TcpFreePortSucceedsAndIsFreeAgainRightAfter) {
    for (const char* p_Ip : {"127.0.0.1", "0.0.0.0", "localhost", ""}) {
        // A new port for each address, so that no round depends on what the one before did to its
        // port.
        std::string str_Port = FreePort(SOCK_STREAM);
        EXPECT_EQ(ListenTest(i_ListenTcp, p_Ip, str_Port), "") << p_Ip;
        // Bound again without the reuse option: nothing of the test is left on the port.
        HeldPort obj_Again(SOCK_STREAM, AF_INET, std::stoi(str_Port));
        EXPECT_TRUE(obj_Again.Ok()) << p_Ip;
    }
}

TEST(ListenTestTest, TcpNameOfBothFamiliesListensOnItsIpv4Address) {
    // The name resolves to ::1 first. The port held on IPv4 must make the test fail, the one
    // held on IPv6 must not.
    const std::string str_HeldV4 = std::to_string(testsupport::FreeTcpPort());
    // Both ports are chosen before the child runs, because the expected text below needs the IPv4
    // one.
    const std::string str_HeldV6 = std::to_string(testsupport::FreeTcpPort());
    auto obj_Child = testsupport::RunWithHosts("::1 dual.test\n127.0.0.1 dual.test\n", [&] {
        // Reported back to prove that ::1 does come first. Otherwise a test that simply took the
        // first address could pass unnoticed.
        std::string str_First = testsupport::FirstAddress("dual.test") + " first";
        HeldPort obj_V4(SOCK_STREAM, AF_INET, std::stoi(str_HeldV4));
        HeldPort obj_V6(SOCK_STREAM, AF_INET6, std::stoi(str_HeldV6));
        // An ASSERT cannot be used in a lambda that returns a string, so the failure travels as
        // the result and fails the comparison below.
        if (!obj_V4.Ok() || !obj_V6.Ok()) {
            return std::string("the ports could not be held");
        }
        // Three parts, one per line: the first address, the refusal on the IPv4 port, and an empty
        // text for the port held on IPv6 only. That is why the expected result ends with a line
        // break.
        return str_First + "\n" + ListenTest(i_ListenTcp, "dual.test", str_HeldV4) + "\n" +
               ListenTest(i_ListenTcp, "dual.test", str_HeldV6);
    });
    ASSERT_TRUE(obj_Child.bl_Ok) << obj_Child.str_Result;
    EXPECT_EQ(obj_Child.str_Result,
              "::1 first\nlisten tcp dual.test:" + str_HeldV4 + ": bind: Address already in use\n");
}

TEST(ListenTestTest, TcpPortWithThePagesSignIsThatPort) {
    HeldPort obj_Held(SOCK_STREAM, AF_INET);
    ASSERT_TRUE(obj_Held.Ok());
    // The sign is dropped for the bind but kept in the message, which shows the port as it was
    // typed.
    EXPECT_EQ(ListenTest(i_ListenTcp, "127.0.0.1", "+" + obj_Held.Port()),
              "listen tcp 127.0.0.1:+" + obj_Held.Port() + ": bind: Address already in use");
}

TEST(ListenTestTest, TcpIpv6LoopbackIsWrittenInBrackets) {
    HeldPort obj_Held(SOCK_STREAM, AF_INET6);
    ASSERT_TRUE(obj_Held.Ok());
    EXPECT_EQ(ListenTest(i_ListenTcp, "::1", obj_Held.Port()),
              "listen tcp [::1]:" + obj_Held.Port() + ": bind: Address already in use");
    // Port() still gives the number after the release, so the next call asks for the very port
    // that was refused.
    obj_Held.Release();
    EXPECT_EQ(ListenTest(i_ListenTcp, "::1", obj_Held.Port()), "");
}

TEST(ListenTestTest, TcpPortTextsThatAreNoPort) {
    // "unknown port" is for texts that are neither a number nor a known service, "invalid port"
    // for whole numbers above 65535, with or without one plus sign. A minus sign makes the text
    // unknown, not out of range. An empty port is written as one blank, so it reads the same as "
    // ".
    struct {
        const char* p_Port;
        const char* p_Want;
    } a_Cases[] = {
        {"", "listen tcp 127.0.0.1: : unknown port"},
        {" ", "listen tcp 127.0.0.1: : unknown port"},
        {" 80", "listen tcp 127.0.0.1: 80: unknown port"},
        {"+", "listen tcp 127.0.0.1:+: unknown port"},
        {"++80", "listen tcp 127.0.0.1:++80: unknown port"},
        {"+70000", "listen tcp 127.0.0.1:+70000: invalid port"},
        {"-1", "listen tcp 127.0.0.1:-1: unknown port"},
        {"8.5", "listen tcp 127.0.0.1:8.5: unknown port"},
        {"no-such-service", "listen tcp 127.0.0.1:no-such-service: unknown port"},
        {"65536", "listen tcp 127.0.0.1:65536: invalid port"},
        {"70000", "listen tcp 127.0.0.1:70000: invalid port"},
        {"99999999999999999999999", "listen tcp 127.0.0.1:99999999999999999999999: invalid port"},
    };
    for (const auto& c : a_Cases) {
        EXPECT_EQ(ListenTest(i_ListenTcp, "127.0.0.1", c.p_Port), c.p_Want) << c.p_Port;
    }
}

TEST(ListenTestTest, TcpServiceNameIsResolvedByTheSystem) {
    // "http" is port 80 in the system's services list: holding 80 makes the test fail.
    HeldPort obj_Held(SOCK_STREAM, AF_INET, 80);
    // Binding a port below 1024 can need a privilege, so the test steps aside wherever 80 cannot
    // be held instead of failing.
    if (!obj_Held.Ok()) {
        GTEST_SKIP() << "port 80 is taken on this host";
    }
    EXPECT_EQ(ListenTest(i_ListenTcp, "127.0.0.1", "http"),
              "listen tcp 127.0.0.1:http: bind: Address already in use");
    obj_Held.Release();
    // The same name now succeeds, so it was the held port 80 that stood in the way and not the
    // lookup of "http".
    EXPECT_EQ(ListenTest(i_ListenTcp, "127.0.0.1", "http"), "");
}

TEST(ListenTestTest, TcpAddressProblemsNameTheAddress) {
    // The port is free, so each failure below comes from the address. The word after the port
    // tells the stage: "bind" for an address the system understood, "lookup" for a name it could
    // not resolve.
    std::string str_Port = FreePort(SOCK_STREAM);
    // An address of no interface of this host.
    EXPECT_EQ(ListenTest(i_ListenTcp, "192.0.2.1", str_Port),
              "listen tcp 192.0.2.1:" + str_Port + ": bind: Cannot assign requested address");
    // A name that the resolver refuses without asking anyone.
    EXPECT_EQ(ListenTest(i_ListenTcp, "no..such", str_Port),
              "listen tcp no..such:" + str_Port + ": lookup no..such: Name or service not known");
    // The wildcard's display form is no address: the TCP test fails on it.
    EXPECT_EQ(ListenTest(i_ListenTcp, "0.0.0.0 (all)", str_Port),
              "listen tcp 0.0.0.0 (all):" + str_Port +
                  ": lookup 0.0.0.0 (all): Name or service not known");
}

TEST(ListenTestTest, UdpPortMustBeNumericBeforeAnythingIsOpened) {
    // The message names neither address nor port. The check takes more than whole numbers, but not
    // every spelling: "0x200" and "-nan" are refused here, while "0x1p4" and "nan" pass as numeric
    // in the range test below.
    for (const char* p_Port : {"abc", "", " ", " 514", "514 ", "0x200", "-nan"}) {
        EXPECT_EQ(ListenTest(i_ListenUdp, "0.0.0.0", p_Port), "Port is not Numeric.") << p_Port;
    }
}

TEST(ListenTestTest, UdpHeldPortFails) {
    HeldPort obj_Held(SOCK_DGRAM, AF_INET);
    ASSERT_TRUE(obj_Held.Ok());
    EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.1", obj_Held.Port()),
              "listen udp 127.0.0.1:" + obj_Held.Port() + ": bind: Address already in use");
    // Unlike the TCP message, this one shows the port without its plus sign.
    EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.1", "+" + obj_Held.Port()),
              "listen udp 127.0.0.1:" + obj_Held.Port() + ": bind: Address already in use");
    // Another loopback address is another place.
    EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.2", obj_Held.Port()), "");
    obj_Held.Release();
    EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.1", obj_Held.Port()), "");

    HeldPort obj_Held6(SOCK_DGRAM, AF_INET6);
    ASSERT_TRUE(obj_Held6.Ok());
    EXPECT_EQ(ListenTest(i_ListenUdp, "::1", obj_Held6.Port()),
              "listen udp [::1]:" + obj_Held6.Port() + ": bind: Address already in use");
}

TEST(ListenTestTest, UdpAddressThatIsNoIpBindsTheWildcard) {
    HeldPort obj_Held(SOCK_DGRAM, AF_INET);
    ASSERT_TRUE(obj_Held.Ok());
    // The wildcard overlaps the port held on 127.0.0.1.
    for (const char* p_Ip : {"localhost", "0.0.0.0 (all)", ""}) {
        EXPECT_EQ(ListenTest(i_ListenUdp, p_Ip, obj_Held.Port()),
                  "listen udp :" + obj_Held.Port() + ": bind: Address already in use")
            << p_Ip;
    }
    obj_Held.Release();
    EXPECT_EQ(ListenTest(i_ListenUdp, "localhost", obj_Held.Port()), "");
}

TEST(ListenTestTest, UdpPortOutsideTheRangeNeverWrapsRound) {
    // Cut to 16 bits, 65536 would become 0, 70000 would become 4464 and -1 would become 65535, and
    // the test would report on a port that nobody entered.
    for (const char* p_Port : {"65536", "70000", "-1", "99999999999999999999999"}) {
        EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.1", p_Port),
                  std::string("listen udp 127.0.0.1:") + p_Port + ": invalid port")
            << p_Port;
    }
    // A numeric text that is no whole number reads as port 0: any free port.
    for (const char* p_Port : {"8.5", "1e3", "inf", "nan", "0x1p4", "0"}) {
        EXPECT_EQ(ListenTest(i_ListenUdp, "127.0.0.1", p_Port), "") << p_Port;
    }
}

TEST(ListenTestTest, OtherProtocolCodesTestNothing) {
    HeldPort obj_Held(SOCK_STREAM, AF_INET);
    EXPECT_EQ(ListenTest(2, "127.0.0.1", obj_Held.Port()), "");
    // With the UDP code this port text would give "Port is not Numeric.", so the port is not even
    // looked at.
    EXPECT_EQ(ListenTest(-1, "127.0.0.1", "abc"), "");
}

TEST(ListenTestTest, NoDescriptorIsLeftOpenOnAnyPath) {
    HeldPort obj_HeldTcp(SOCK_STREAM, AF_INET);
    HeldPort obj_HeldUdp(SOCK_DGRAM, AF_INET);
    std::string str_FreeTcp = FreePort(SOCK_STREAM);
    std::string str_FreeUdp = FreePort(SOCK_DGRAM);
    // Counted after the two held sockets are open, so that they are in both counts.
    size_t i_Before = OpenDescriptorCount();
    for (int i = 0; i < 3; ++i) {
        // The answers do not matter here, only that each way out closes what it opened: success, a
        // held port, a resolved name, a foreign address, a failed lookup and a bad port. "http"
        // may succeed or fail depending on the host, and either will do. Over three rounds, one
        // descriptor left open per call adds up to three.
        ListenTest(i_ListenTcp, "127.0.0.1", str_FreeTcp);
        ListenTest(i_ListenTcp, "127.0.0.1", obj_HeldTcp.Port());
        ListenTest(i_ListenTcp, "localhost", str_FreeTcp);
        ListenTest(i_ListenTcp, "192.0.2.1", str_FreeTcp);
        ListenTest(i_ListenTcp, "no..such", str_FreeTcp);
        ListenTest(i_ListenTcp, "127.0.0.1", "http");
        ListenTest(i_ListenTcp, "127.0.0.1", "no-such-service");
        ListenTest(i_ListenTcp, "127.0.0.1", "");
        ListenTest(i_ListenUdp, "127.0.0.1", str_FreeUdp);
        ListenTest(i_ListenUdp, "127.0.0.1", obj_HeldUdp.Port());
        ListenTest(i_ListenUdp, "192.0.2.1", str_FreeUdp);
        ListenTest(i_ListenUdp, "localhost", str_FreeUdp);
        ListenTest(i_ListenUdp, "127.0.0.1", "70000");
    }
    EXPECT_EQ(OpenDescriptorCount(), i_Before);
}

}  // namespace
