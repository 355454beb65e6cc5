#include "mariadb/MariaDbClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "support/MariaDb.h"
#include "support/Sockets.h"

namespace {

using testsupport::MariaDbServer;
using testsupport::SharedMariaDb;

using testsupport::OpenDescriptorCount;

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
    // The limits are 10 s per step; this bound only tells a hang from an answer.
    ASSERT_EQ(obj_Test.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    std::string str_Error = obj_Test.get();
    EXPECT_EQ(str_Error.rfind("127.0.0.1:" + obj_Silent.Port() + ": ", 0), 0u) << str_Error;
    EXPECT_NE(str_Error.find("handshake"), std::string::npos) << str_Error;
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
        // Over TCP although the host is "localhost", in the character set utf8.
        EXPECT_STREQ(mysql_get_host_info(obj_Client.P_DB), "localhost via TCP/IP");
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
