#include "mariadb/MariaDbClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/MariaDb.h"
#include "support/MisbehavingServers.h"
#include "support/PrivateHosts.h"
#include "support/Sockets.h"

namespace {

using testsupport::MariaDbServer;
using testsupport::SharedMariaDb;

using testsupport::OpenDescriptorCount;
using testsupport::ScriptedServer;
using namespace std::chrono_literals;

// The test's one deadline, and the margin that tells an end at the deadline from a hang.
constexpr auto t_Deadline = 10s;
constexpr auto t_NoHang = t_Deadline + 5s;

// A test run on a thread of its own, with its wall time.
struct TimedTest {
    std::string str_Error;
    std::chrono::milliseconds obj_Took{0};
};

TimedTest RunTimed(const std::string& str_Host, const std::string& str_Port) {
    auto t_Start = std::chrono::steady_clock::now();
    TimedTest obj_Run;
    obj_Run.str_Error =
        TestMariaDB(str_Host, str_Port, MariaDbServer::str_AppUser, MariaDbServer::str_AppPassword);
    obj_Run.obj_Took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t_Start);
    return obj_Run;
}

// The beginning of a server's greeting: a packet of 90 bytes, protocol 10, a version text.
const std::string str_Greeting = std::string("\x5a\x00\x00\x00\x0a", 5) + "5.5.5-10.11.6-MariaDB" +
                                 std::string(1, '\0') + std::string(64, 'x');

// Between the client and the real server: everything passes at once up to the server's
// second packet (its greeting and the login's answer); what the server sends after that, the
// answer to the statement, passes one byte every 4 s.
ScriptedServer::Script DripAfterLogin(int i_DbPort, std::shared_ptr<std::atomic<bool>> p_SawUse) {
    return [i_DbPort, p_SawUse](ScriptedServer& obj_Server, int i_Conn) {
        int i_Db = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in obj_Addr{};
        obj_Addr.sin_family = AF_INET;
        obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        obj_Addr.sin_port = htons(static_cast<uint16_t>(i_DbPort));
        if (::connect(i_Db, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
            ::close(i_Db);
            return;
        }
        std::string str_FromClient;
        std::string str_FromDb;  // not passed on yet
        int i_Passed = 0;        // whole packets passed
        auto t_NextDrip = std::chrono::steady_clock::now();
        while (!obj_Server.Stopping()) {
            pollfd a_Poll[2] = {{i_Conn, POLLIN, 0}, {i_Db, POLLIN, 0}};
            ::poll(a_Poll, 2, 50);
            char a_Buf[4096];
            if (a_Poll[0].revents != 0) {
                ssize_t i_Read = ::recv(i_Conn, a_Buf, sizeof a_Buf, 0);
                if (i_Read <= 0) {
                    break;
                }
                str_FromClient.append(a_Buf, static_cast<size_t>(i_Read));
                ::send(i_Db, a_Buf, static_cast<size_t>(i_Read), MSG_NOSIGNAL);
                if (str_FromClient.find("USE `Orvanta`") != std::string::npos) {
                    *p_SawUse = true;
                }
            }
            if (a_Poll[1].revents != 0) {
                ssize_t i_Read = ::recv(i_Db, a_Buf, sizeof a_Buf, 0);
                if (i_Read <= 0) {
                    break;
                }
                str_FromDb.append(a_Buf, static_cast<size_t>(i_Read));
            }
            while (i_Passed < 2 && str_FromDb.size() >= 4) {
                size_t i_Size = 4 + (static_cast<unsigned char>(str_FromDb[0]) |
                                     static_cast<unsigned char>(str_FromDb[1]) << 8 |
                                     static_cast<unsigned char>(str_FromDb[2]) << 16);
                if (str_FromDb.size() < i_Size) {
                    break;
                }
                obj_Server.Send(i_Conn, std::string_view(str_FromDb).substr(0, i_Size));
                str_FromDb.erase(0, i_Size);
                ++i_Passed;
            }
            if (i_Passed >= 2 && !str_FromDb.empty() &&
                std::chrono::steady_clock::now() >= t_NextDrip) {
                obj_Server.Send(i_Conn, std::string_view(str_FromDb).substr(0, 1));
                str_FromDb.erase(0, 1);
                t_NextDrip = std::chrono::steady_clock::now() + 4s;
            }
        }
        ::close(i_Db);
    };
}

// Connections the server has seen since it started (its reading adds one).
long Connections(MariaDbServer& obj_Db) {
    std::string str_Row = obj_Db.Sql("SHOW GLOBAL STATUS LIKE 'Connections';");
    return std::stol(str_Row.substr(str_Row.find('\t') + 1));
}

// A TCP listener on 127.0.0.1 that never accepts: the system completes the handshake, and
// then nothing ever answers.
class SilentListener : public testsupport::LoopbackSocket {
  public:
    explicit SilentListener(int i_Port = 0) : LoopbackSocket(SOCK_STREAM, AF_INET, i_Port) {}
    // Connections that reached the listener and wait to be accepted.
    int Waiting() {
        ::fcntl(Fd(), F_SETFL, O_NONBLOCK);
        int i_Count = 0;
        for (int i_Conn; (i_Conn = ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(i_Conn);
            ++i_Count;
        }
        return i_Count;
    }
};

class MariaDbClientTest : public ::testing::Test {
  protected:
    MariaDbServer& Db() { return SharedMariaDb(); }
};

TEST_F(MariaDbClientTest, ConnectsOverTcpAndLeavesNoConnectionOpen) {
    size_t i_Before = OpenDescriptorCount();
    // "localhost" too goes over TCP to the given port, never to a local socket.
    for (const char* p_Host : {"127.0.0.1", "localhost"}) {
        EXPECT_EQ(TestMariaDB(p_Host, Db().PortText(), MariaDbServer::str_AppUser,
                              MariaDbServer::str_AppPassword),
                  "")
            << p_Host;
    }
    EXPECT_EQ(TestMariaDB("127.0.0.1", "+0" + Db().PortText(), MariaDbServer::str_AppUser,
                          MariaDbServer::str_AppPassword),
              "");
    EXPECT_TRUE(Db().WaitNoConnectionOf(MariaDbServer::str_AppUser));
    EXPECT_EQ(OpenDescriptorCount(), i_Before);
}

TEST_F(MariaDbClientTest, EachRefusalGivesTheClientsErrorWithTheAddress) {
    std::string str_Port = Db().PortText();
    std::string str_Free = std::to_string(testsupport::FreeTcpPort());
    std::string str_At = "127.0.0.1:" + str_Port + ": ";
    struct {
        const char* p_Name;
        std::string str_Host;
        std::string str_Port;
        std::string str_User;
        std::string str_Password;
        std::string str_Want;  // ending in "(": the beginning of the error
    } a_Cases[] = {
        {"wrong password", "127.0.0.1", str_Port, MariaDbServer::str_AppUser, "Wrong-Pass-1",
         str_At + "Access denied for user 'orvanta_app'@'127.0.0.1' (using password: YES)"},
        {"unknown user", "127.0.0.1", str_Port, "nobody_here", "Some-Pass-2",
         str_At + "Access denied for user 'nobody_here'@'127.0.0.1' (using password: YES)"},
        {"no password", "127.0.0.1", str_Port, MariaDbServer::str_AppUser, "",
         str_At + "Access denied for user 'orvanta_app'@'127.0.0.1' (using password: NO)"},
        {"no rights on the database", "127.0.0.1", str_Port, MariaDbServer::str_NoRightsUser,
         MariaDbServer::str_NoRightsPassword,
         str_At + "Access denied for user 'orvanta_none'@'%' to database 'Orvanta'"},
        {"nothing listening", "127.0.0.1", str_Free, MariaDbServer::str_AppUser,
         MariaDbServer::str_AppPassword,
         "127.0.0.1:" + str_Free + ": Can't connect to server on '127.0.0.1' ("},
        {"unknown host", "no..such", str_Port, MariaDbServer::str_AppUser,
         MariaDbServer::str_AppPassword,
         "no..such:" + str_Port + ": Unknown server host 'no..such' ("},
        // The client library would put the system's user in place of an empty name.
        {"no user name", "127.0.0.1", str_Port, "", MariaDbServer::str_AppPassword,
         str_At + "no user name is set"},
    };
    size_t i_Before = OpenDescriptorCount();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const auto& c : a_Cases) {
        std::string str_Error = TestMariaDB(c.str_Host, c.str_Port, c.str_User, c.str_Password);
        if (c.str_Want.back() == '(') {
            EXPECT_EQ(str_Error.substr(0, c.str_Want.size()), c.str_Want) << c.p_Name;
        } else {
            EXPECT_EQ(str_Error, c.str_Want) << c.p_Name;
        }
        if (!c.str_Password.empty()) {
            EXPECT_EQ(str_Error.find(c.str_Password), std::string::npos) << c.p_Name;
        }
    }
    // The client library printed nothing and left nothing open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(OpenDescriptorCount(), i_Before);
}

TEST_F(MariaDbClientTest, MissingDatabaseIsNamed) {
    Db().Sql("DROP DATABASE Orvanta;");
    std::string str_Error = TestMariaDB("127.0.0.1", Db().PortText(), MariaDbServer::str_AppUser,
                                        MariaDbServer::str_AppPassword);
    Db().Sql("CREATE DATABASE Orvanta;");
    EXPECT_EQ(str_Error, "127.0.0.1:" + Db().PortText() + ": Unknown database 'Orvanta'");
}

TEST_F(MariaDbClientTest, PortsThatAreNoPortContactNothing) {
    struct {
        const char* p_Port;
        const char* p_Want;
    } a_Cases[] = {
        {"abc", "Port is not Numeric."},
        {"", "Port is not Numeric."},
        {" 3306", "Port is not Numeric."},
        {"3306 ", "Port is not Numeric."},
        {"0", "127.0.0.1:0: the port must be a whole number from 1 to 65535"},
        {"-1", "127.0.0.1:-1: the port must be a whole number from 1 to 65535"},
        {"65536", "127.0.0.1:65536: the port must be a whole number from 1 to 65535"},
        {"70000", "127.0.0.1:70000: the port must be a whole number from 1 to 65535"},
        {"99999999999999999999",
         "127.0.0.1:99999999999999999999: the port must be a whole "
         "number from 1 to 65535"},
        {"3306.5", "127.0.0.1:3306.5: the port must be a whole number from 1 to 65535"},
        {"1e3", "127.0.0.1:1e3: the port must be a whole number from 1 to 65535"},
        {"inf", "127.0.0.1:inf: the port must be a whole number from 1 to 65535"},
    };
    // The client library's own default port: nothing may reach it in place of port 0.
    SilentListener obj_Default(3306);
    long i_Before = Connections(Db());
    for (const auto& c : a_Cases) {
        EXPECT_EQ(TestMariaDB("127.0.0.1", c.p_Port, MariaDbServer::str_AppUser,
                              MariaDbServer::str_AppPassword),
                  c.p_Want)
            << c.p_Port;
    }
    EXPECT_EQ(Connections(Db()), i_Before + 1);
    if (obj_Default.Ok()) {
        EXPECT_EQ(obj_Default.Waiting(), 0);
    }
}

TEST_F(MariaDbClientTest, ASilentServerIsGivenUpWithinTheLimits) {
    SilentListener obj_Silent;
    ASSERT_TRUE(obj_Silent.Ok());
    auto obj_Test = std::async(std::launch::async, [&] {
        return TestMariaDB("127.0.0.1", obj_Silent.Port(), MariaDbServer::str_AppUser,
                           MariaDbServer::str_AppPassword);
    });
    // The test has one deadline of 10 s; this bound only tells a hang from an answer.
    ASSERT_EQ(obj_Test.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    std::string str_Error = obj_Test.get();
    EXPECT_EQ(str_Error, "127.0.0.1:" + obj_Silent.Port() + ": no answer within 10 s");
}

TEST_F(MariaDbClientTest, ServersThatDripStallResetOrBabbleAreGivenUpWithinTheDeadline) {
    auto p_SawUse = std::make_shared<std::atomic<bool>>(false);
    const int i_DbPort = Db().Port();
    struct Case {
        const char* p_Name;
        ScriptedServer::Script fn_Script;
        bool bl_AtDeadline;  // ends at the deadline rather than on an error of its own
        bool bl_HoldsOn;     // keeps the connection until the client closes it
    };
    const Case a_Cases[] = {
        {"greeting one byte every 4 s",
         [](ScriptedServer& s, int i_Conn) {
             if (s.Drip(i_Conn, str_Greeting, 4s)) {
                 s.Hold(i_Conn);
             }
         },
         true, true},
        {"a long packet announced and dripped",
         [](ScriptedServer& s, int i_Conn) {
             // 16000 bytes announced (the library refuses a greeting of a megabyte at once).
             if (s.Send(i_Conn, std::string("\x80\x3e\x00\x00", 4))) {
                 s.Drip(i_Conn, std::string(16000, 'x'), 200ms);
             }
         },
         true, true},
        {"silent after the accept", [](ScriptedServer& s, int i_Conn) { s.Hold(i_Conn); }, true,
         true},
        {"reset in the greeting",
         [](ScriptedServer& s, int i_Conn) {
             s.Send(i_Conn, str_Greeting.substr(0, 10));
             s.Wait(i_Conn, 500ms);
             ScriptedServer::Reset(i_Conn);
         },
         false, false},
        {"garbage",
         [](ScriptedServer& s, int i_Conn) {
             if (s.Send(i_Conn, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")) {
                 s.Hold(i_Conn);
             }
         },
         false, true},
        {"the statement's answer dripped", DripAfterLogin(i_DbPort, p_SawUse), true, false},
    };
    size_t i_Before = OpenDescriptorCount();
    {
        // All at once, each from a thread of its own, as the console will run them.
        std::vector<std::unique_ptr<ScriptedServer>> sli_Servers;
        std::vector<std::future<TimedTest>> sli_Runs;
        for (const Case& c : a_Cases) {
            sli_Servers.push_back(std::make_unique<ScriptedServer>(c.fn_Script));
            ASSERT_TRUE(sli_Servers.back()->Ok()) << c.p_Name;
            sli_Runs.push_back(
                std::async(std::launch::async, RunTimed, "127.0.0.1", sli_Servers.back()->Port()));
        }
        for (size_t i = 0; i < sli_Runs.size(); ++i) {
            const Case& c = a_Cases[i];
            ScriptedServer& obj_Server = *sli_Servers[i];
            ASSERT_EQ(sli_Runs[i].wait_for(t_NoHang + 30s), std::future_status::ready) << c.p_Name;
            TimedTest obj_Run = sli_Runs[i].get();
            std::string str_At = "127.0.0.1:" + obj_Server.Port() + ": ";
            EXPECT_LE(obj_Run.obj_Took, t_NoHang) << c.p_Name;
            if (c.bl_AtDeadline) {
                EXPECT_GE(obj_Run.obj_Took, t_Deadline - 100ms) << c.p_Name;
                EXPECT_EQ(obj_Run.str_Error, str_At + "no answer within 10 s") << c.p_Name;
            } else {
                // The library's own error, e.g. "Lost connection to server at 'handshake:
                // reading initial communication packet', system error: 104".
                EXPECT_EQ(obj_Run.str_Error.rfind(str_At + "Lost connection to server", 0), 0u)
                    << c.p_Name << ": " << obj_Run.str_Error;
            }
            // The client closed the connection it gave up on.
            if (c.bl_HoldsOn) {
                EXPECT_TRUE(
                    testsupport::WaitUntil([&] { return obj_Server.PeerCloses() == 1; }, 5000ms))
                    << c.p_Name;
            }
        }
    }
    // The drip came after the statement was sent: the deadline held in the statement's step.
    EXPECT_TRUE(*p_SawUse);
    EXPECT_EQ(OpenDescriptorCount(), i_Before);
}

// A name with two addresses that drop every connection attempt, and one with twenty.
TEST_F(MariaDbClientTest, ANameWhoseAddressesDropEveryAttemptIsGivenUpAtTheDeadline) {
    const int i_Port = testsupport::FreeTcpPort();
    const std::string str_Port = std::to_string(i_Port);
    size_t i_Before = OpenDescriptorCount();
    {
        testsupport::DroppingAddresses obj_Dead(20, i_Port);
        ASSERT_TRUE(obj_Dead.Ok()) << obj_Dead.Problem();
        std::string str_Hosts = obj_Dead.HostsLines("twenty-dead.test");
        for (int i = 0; i < 2; ++i) {
            str_Hosts += obj_Dead.Addresses()[i] + " two-dead.test\n";
        }
        auto obj_Child = testsupport::RunWithHosts(str_Hosts, [&] {
            size_t i_ChildBefore = OpenDescriptorCount();
            auto obj_Two = std::async(std::launch::async, RunTimed, "two-dead.test", str_Port);
            auto obj_Twenty =
                std::async(std::launch::async, RunTimed, "twenty-dead.test", str_Port);
            std::string str_Result;
            for (auto* p_Run : {&obj_Two, &obj_Twenty}) {
                TimedTest obj_Run = p_Run->get();
                str_Result += obj_Run.str_Error + "|" +
                              (obj_Run.obj_Took <= t_NoHang ? "in time" : "too late") + "\n";
            }
            str_Result += OpenDescriptorCount() == i_ChildBefore ? "closed" : "left open";
            return str_Result;
        });
        ASSERT_TRUE(obj_Child.bl_Ok) << obj_Child.str_Result;
        EXPECT_EQ(obj_Child.str_Result, "two-dead.test:" + str_Port +
                                            ": no answer within 10 s|in time\n"
                                            "twenty-dead.test:" +
                                            str_Port +
                                            ": no answer within 10 s|in time\n"
                                            "closed");
    }
    EXPECT_EQ(OpenDescriptorCount(), i_Before);
}

TEST_F(MariaDbClientTest, EachAddressOfANameIsTriedUntilOneTakesTheConnection) {
    // ::1 comes first, and the server listens on 127.0.0.1 only.
    const std::string str_Port = Db().PortText();
    auto obj_Child = testsupport::RunWithHosts("127.0.0.1 dual.test\n::1 dual.test\n", [&] {
        return testsupport::FirstAddress("dual.test") + " first|" +
               TestMariaDB("dual.test", str_Port, MariaDbServer::str_AppUser,
                           MariaDbServer::str_AppPassword);
    });
    ASSERT_TRUE(obj_Child.bl_Ok) << obj_Child.str_Result;
    EXPECT_EQ(obj_Child.str_Result, "::1 first|");
}

TEST_F(MariaDbClientTest, ALookupThatGetsNoAnswerIsGivenUpAtTheDeadline) {
    // A DNS server on a loopback address that takes the questions and never answers; the
    // resolver waits 14 s for it, longer than the test may.
    auto obj_Child = testsupport::RunWithHosts(
        "",
        [&] {
            int i_Dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in obj_Addr{};
            obj_Addr.sin_family = AF_INET;
            obj_Addr.sin_port = htons(53);
            obj_Addr.sin_addr.s_addr = htonl(0x7f000009);  // 127.0.0.9
            if (::bind(i_Dns, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
                return std::string("no DNS socket");
            }
            size_t i_ChildBefore = OpenDescriptorCount();
            TimedTest obj_Run = RunTimed("db.silent.test", "3306");
            std::string str_Result =
                obj_Run.str_Error + "|" + (obj_Run.obj_Took <= t_NoHang ? "in time" : "too late");
            // The lookup given up ends on its own when the resolver gives up, and leaves
            // nothing open.
            bool bl_Closed = testsupport::WaitUntil(
                [&] { return OpenDescriptorCount() == i_ChildBefore; }, 15000ms);
            ::close(i_Dns);
            return str_Result + (bl_Closed ? "|closed" : "|left open");
        },
        60s, "nameserver 127.0.0.9\noptions timeout:14 attempts:1\n");
    ASSERT_TRUE(obj_Child.bl_Ok) << obj_Child.str_Result;
    EXPECT_EQ(obj_Child.str_Result, "db.silent.test:3306: no answer within 10 s|in time|closed");
}

// The lookup takes 7 s of the 10 and then gives an address that drops every connection attempt:
// the rest of the test gets what is left, so that the whole ends at the deadline, not 10 s after
// the lookup.
TEST_F(MariaDbClientTest, ADeadlineThatALookupUsedMostOfHoldsForTheConnection) {
    const int i_Port = testsupport::FreeTcpPort();
    const std::string str_Port = std::to_string(i_Port);
    testsupport::DroppingAddresses obj_Dead(1, i_Port);
    ASSERT_TRUE(obj_Dead.Ok()) << obj_Dead.Problem();
    const std::string str_Dead = obj_Dead.Addresses()[0];
    auto obj_Child = testsupport::RunWithHosts(
        "",
        [&] {
            testsupport::SlowDnsServer obj_Dns("127.0.0.14", str_Dead, 7s);
            if (!obj_Dns.Ok()) {
                return obj_Dns.Problem();
            }
            // The same lookup beside the test, so that its answer is seen to come, and late.
            auto t_Start = std::chrono::steady_clock::now();
            auto obj_Lookup = std::async(std::launch::async, [&] {
                std::string str_First = testsupport::FirstAddress("db.slow.test");
                return str_First + " after " +
                       (std::chrono::steady_clock::now() - t_Start >= 6s ? "6 s or more"
                                                                         : "less than 6 s");
            });
            TimedTest obj_Run = RunTimed("db.slow.test", str_Port);
            return obj_Lookup.get() + "|" + obj_Run.str_Error + "|" +
                   (obj_Run.obj_Took <= t_NoHang ? "in time" : "too late") + "|" +
                   (obj_Run.obj_Took >= t_Deadline - 100ms ? "at the deadline" : "too early");
        },
        60s, "nameserver 127.0.0.14\noptions timeout:20 attempts:1\n");
    ASSERT_TRUE(obj_Child.bl_Ok) << obj_Child.str_Result;
    EXPECT_EQ(obj_Child.str_Result, str_Dead + " after 6 s or more|db.slow.test:" + str_Port +
                                        ": no answer within 10 s|in time|at the deadline");
}

TEST_F(MariaDbClientTest, NamesAndPasswordsMayHoldAnyCharacters) {
    const std::string str_User = "o'p\"e@r:a/t?o r-\xc3\xbc";
    const std::string str_Password = "p@ss:w/o?rd 'q\"u\\\xc3\xb6\xe2\x82\xac%s;--";
    Db().CreateUser(str_User, str_Password, true);
    EXPECT_EQ(TestMariaDB("127.0.0.1", Db().PortText(), str_User, str_Password), "");
    // A password that differs in its last character only is refused.
    std::string str_Wrong = str_Password.substr(0, str_Password.size() - 1) + "+";
    std::string str_Error = TestMariaDB("127.0.0.1", Db().PortText(), str_User, str_Wrong);
    EXPECT_EQ(str_Error, "127.0.0.1:" + Db().PortText() + ": Access denied for user '" + str_User +
                             "'@'127.0.0.1' (using password: YES)");
    EXPECT_TRUE(Db().WaitNoConnectionOf(str_User));
    Db().DropUser(str_User);
}

TEST_F(MariaDbClientTest, APasswordThatShowsInTheErrorIsMasked) {
    // The password is the user name itself: the refusal would show it.
    std::string str_Error = TestMariaDB("127.0.0.1", Db().PortText(), MariaDbServer::str_AppUser,
                                        MariaDbServer::str_AppUser);
    EXPECT_EQ(str_Error, "127.0.0.1:" + Db().PortText() +
                             ": Access denied for user '******'@'127.0.0.1' (using password: YES)");
}

TEST_F(MariaDbClientTest, OnlyTheClientsOwnTextIsMaskedAndOnlyWhereTheWholeLongPasswordStands) {
    const std::string str_Port = Db().PortText();
    ASSERT_GE(str_Port.size(), 4u);
    const std::string str_At = "127.0.0.1:" + str_Port + ": ";
    const std::string str_Denied =
        "Access denied for user 'orvanta_app'@'127.0.0.1' (using password: ";
    struct {
        const char* p_Name;
        std::string str_User;
        std::string str_Port;
        std::string str_Password;
        std::string str_Want;
    } a_Cases[] = {
        // The address in front is the console's: never masked.
        {"a one-digit password in the port", MariaDbServer::str_AppUser, str_Port,
         str_Port.substr(0, 1), str_At + str_Denied + "YES)"},
        {"the port as the password", MariaDbServer::str_AppUser, str_Port, str_Port,
         str_At + str_Denied + "YES)"},
        {"the host as the password", MariaDbServer::str_AppUser, str_Port, "127.0.0.1",
         str_At + "Access denied for user 'orvanta_app'@'******' (using password: YES)"},
        // In the client's text: the whole password of four bytes or more.
        {"four bytes inside the user name", MariaDbServer::str_AppUser, str_Port, "orva",
         str_At + "Access denied for user '******nta_app'@'127.0.0.1' (using password: YES)"},
        {"a word of the text", MariaDbServer::str_AppUser, str_Port, "password",
         str_At + "Access denied for user 'orvanta_app'@'127.0.0.1' (using ******: YES)"},
        {"three bytes are ordinary text", MariaDbServer::str_AppUser, str_Port, "YES",
         str_At + str_Denied + "YES)"},
        {"a longer password of which only a part stands there", MariaDbServer::str_AppUser,
         str_Port, "orvanta_app_x", str_At + str_Denied + "YES)"},
        // The console's own texts are never masked.
        {"no user name", "", str_Port, "user name", str_At + "no user name is set"},
        {"no port", MariaDbServer::str_AppUser, "0", "port",
         "127.0.0.1:0: the port must be a whole number from 1 to 65535"},
    };
    for (const auto& c : a_Cases) {
        EXPECT_EQ(TestMariaDB("127.0.0.1", c.str_Port, c.str_User, c.str_Password), c.str_Want)
            << c.p_Name;
    }
}

TEST_F(MariaDbClientTest, NoLoginThatWouldAskOnTheTerminalOrSendThePasswordReadable) {
    // A PAM account makes the server ask for the "dialog" login, which would put further
    // questions on the terminal.
    try {
        Db().Sql("INSTALL SONAME 'auth_pam';");
    } catch (const std::exception& obj_Error) {
        GTEST_SKIP() << obj_Error.what();
    }
    Db().Sql(
        "CREATE USER pam_user@'%' IDENTIFIED VIA pam USING 'orvanta-test';"
        "GRANT ALL ON Orvanta.* TO pam_user@'%';");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string str_Error = TestMariaDB("127.0.0.1", Db().PortText(), "pam_user", "Pam-Pass-1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(str_Error, "127.0.0.1:" + Db().PortText() +
                             ": the server asks for a login method that is not used here (a "
                             "dialog, a clear-text or an old-style password)");
    Db().DropUser("pam_user");
}

TEST_F(MariaDbClientTest, ConnectDbKeepsTheHandleUntilClosed) {
    {
        MariaDbClient obj_Client;
        obj_Client.Str_Server = "127.0.0.1:" + Db().PortText();
        obj_Client.Str_User = MariaDbServer::str_AppUser;
        obj_Client.Str_Password = MariaDbServer::str_AppPassword;
        obj_Client.Str_DbName = "NoSuchDb";
        EXPECT_EQ(obj_Client.ConnectDB(),
                  "127.0.0.1:" + Db().PortText() +
                      ": Access denied for user 'orvanta_app'@'%' to database 'NoSuchDb'");
        EXPECT_NE(obj_Client.P_DB, nullptr);
        obj_Client.Str_DbName = "Orvanta";
        obj_Client.Str_Server = "localhost:" + Db().PortText();
        EXPECT_EQ(obj_Client.ConnectDB(), "");
        ASSERT_NE(obj_Client.P_DB, nullptr);
        // Over TCP although the host is "localhost", in the character set utf8. The library
        // is handed the address that "localhost" was looked up to.
        EXPECT_STREQ(mysql_get_host_info(obj_Client.P_DB), "127.0.0.1 via TCP/IP");
        EXPECT_STREQ(mysql_character_set_name(obj_Client.P_DB), "utf8mb3");
        bool bl_Seen = false;
        for (const auto& obj_Conn : Db().ProcessList()) {
            bl_Seen = bl_Seen || (obj_Conn.str_User == MariaDbServer::str_AppUser &&
                                  obj_Conn.str_Db == "Orvanta");
        }
        EXPECT_TRUE(bl_Seen);
    }
    // The destructor closed it.
    EXPECT_TRUE(Db().WaitNoConnectionOf(MariaDbServer::str_AppUser));
}

}  // namespace
