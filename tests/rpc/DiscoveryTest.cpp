// Discovery through a real etcd: registrations, the watch, the weighted picker and the cache,
// against simulated servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "rpc/EtcdDiscovery.h"
#include "rpc/Lrpc.h"
#include "support/Etcd.h"
#include "support/SimulatedServer.h"
#include "support/Sockets.h"

namespace {

using namespace std::chrono_literals;
using testsupport::EtcdServer;
using testsupport::ProcessUsage;
using testsupport::RegistrationValue;
using testsupport::SimulatedServer;
using testsupport::WaitUntil;
using Use = RegisteredKey::Use;

constexpr std::chrono::milliseconds obj_Patience{30000};

const std::string str_RangeStarted =
    "grpc_server_started_total{grpc_method=\"Range\",grpc_service=\"etcdserverpb.KV\","
    "grpc_type=\"unary\"}";
const std::string str_WatchStarted =
    "grpc_server_started_total{grpc_method=\"Watch\",grpc_service=\"etcdserverpb.Watch\","
    "grpc_type=\"bidi_stream\"}";

// A port on 127.0.0.1 that accepts every connection and closes it at once, counting them:
// an address where something listens but no server answers.
class ClosingListener : public testsupport::LoopbackSocket {
  public:
    ClosingListener() : LoopbackSocket(SOCK_STREAM, AF_INET) {
        if (!Ok()) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        obj_Thread = std::thread([this] {
            int i_Conn;
            while ((i_Conn = ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                ::close(i_Conn);
                ++i_Accepted;
            }
        });
    }
    ~ClosingListener() {
        ::shutdown(Fd(), SHUT_RDWR);  // ends the accept
        obj_Thread.join();
    }
    std::string Address() const { return "127.0.0.1:" + Port(); }
    int Accepted() const { return i_Accepted.load(); }

  private:
    std::atomic<int> i_Accepted{0};
    std::thread obj_Thread;
};

// Ports on 127.0.0.1 held by sockets that never listen: a connection there is refused, and no
// other program can take such a port while the test runs.
class DeadPorts {
  public:
    explicit DeadPorts(std::size_t i_Count) {
        while (sli_Ports.size() < i_Count) {
            sli_Ports.push_back(
                std::make_unique<testsupport::LoopbackSocket>(SOCK_STREAM, AF_INET, 0, false));
            if (!sli_Ports.back()->Ok()) {
                throw std::runtime_error("cannot bind on 127.0.0.1");
            }
            sli_Addresses.push_back("127.0.0.1:" + sli_Ports.back()->Port());
        }
    }
    const std::vector<std::string>& Addresses() const { return sli_Addresses; }

  private:
    std::vector<std::unique_ptr<testsupport::LoopbackSocket>> sli_Ports;
    std::vector<std::string> sli_Addresses;
};

// What the connection shows of each key, by the key's last part ("" for an address whose key
// went).
std::map<std::string, RegisteredKey> Rows(DiscoveryConn& obj_Conn, const std::string& str_Prefix) {
    std::map<std::string, RegisteredKey> map_Rows;
    for (const RegisteredKey& obj_Row : obj_Conn.View().sli_Keys) {
        map_Rows[obj_Row.str_Key.empty() ? "" : obj_Row.str_Key.substr(str_Prefix.size())] =
            obj_Row;
    }
    return map_Rows;
}

// A port on 127.0.0.1 where nothing listens until Listen; from then on every connection is
// accepted, counted and closed.
class PortTakenLater {
  public:
    PortTakenLater() : obj_Socket(SOCK_STREAM, AF_INET, 0, false) {
        if (!obj_Socket.Ok()) {
            throw std::runtime_error("cannot bind on 127.0.0.1");
        }
    }
    ~PortTakenLater() {
        ::shutdown(obj_Socket.Fd(), SHUT_RDWR);  // ends the accept
        if (obj_Thread.joinable()) {
            obj_Thread.join();
        }
    }
    std::string Address() const { return "127.0.0.1:" + obj_Socket.Port(); }
    void Listen() {
        ASSERT_TRUE(obj_Socket.Listen());
        obj_Thread = std::thread([this] {
            int i_Conn;
            while ((i_Conn = ::accept4(obj_Socket.Fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                ::close(i_Conn);
                ++i_Accepted;
            }
        });
    }
    int Accepted() const { return i_Accepted.load(); }

  private:
    testsupport::LoopbackSocket obj_Socket;
    std::atomic<int> i_Accepted{0};
    std::thread obj_Thread;
};

class Discovery : public ::testing::Test {
  protected:
    void SetUp() override { SetEnv(0, obj_Etcd.ClientPort()); }

    // A node of this test alone, so that each test builds its own cached connection.
    ServiceNode Node() const {
        const auto* p_Info = ::testing::UnitTest::GetInstance()->current_test_info();
        return {std::string("/Test/") + p_Info->name(), "Main", "1.0"};
    }
    std::string Prefix() const { return WatchPrefix(Node()); }

    // A simulated server registered under this test's node, its last error naming it.
    std::unique_ptr<SimulatedServer> Server(const std::string& str_Name,
                                            const std::string& str_Weight = "") {
        std::vector<std::string> sli_Args = {"--etcd-port",  std::to_string(obj_Etcd.ClientPort()),
                                             "--prefix",     Prefix(),
                                             "--id",         str_Name,
                                             "--last-error", str_Name};
        if (!str_Weight.empty()) {
            sli_Args.push_back("--weight");
            sli_Args.push_back(str_Weight);
        }
        return std::make_unique<SimulatedServer>(sli_Args);
    }

    // One GetLastError call over this test's discovery connection: the answering server's
    // name, or "!" and the status message.
    std::string Call() {
        auto [p_Conn, obj_Err] = DialToServer(0, Node());
        if (obj_Err) {
            return "!dial: " + obj_Err.Message();
        }
        grpc::ClientContext obj_Ctx;
        google::protobuf::Empty obj_In;
        Lrpc::LastErrorInfo obj_Out;
        grpc::Status obj_Status = NewLrpcClient(p_Conn).GetLastError(&obj_Ctx, obj_In, &obj_Out);
        ClientConnClose(p_Conn);
        return obj_Status.ok() ? obj_Out.str_msg() : "!" + obj_Status.error_message();
    }

    // Calls until each of the named servers has answered one.
    bool UntilEachAnswers(const std::set<std::string>& set_Names) {
        std::set<std::string> set_Seen;
        return WaitUntil(
            [&] {
                set_Seen.insert(Call());
                return std::includes(set_Seen.begin(), set_Seen.end(), set_Names.begin(),
                                     set_Names.end());
            },
            obj_Patience);
    }

    std::shared_ptr<DiscoveryConn> Conn() {
        return std::dynamic_pointer_cast<DiscoveryConn>(
            P_ClientConnCtl->GetClientConn(ClientConnId(Node())));
    }

    // This test's discovery connection, once it has read the prefix whole.
    std::shared_ptr<DiscoveryConn> ReadConn() {
        auto [p_Conn, obj_Err] = DialToServer(0, Node());
        EXPECT_FALSE(obj_Err) << obj_Err.Message();
        auto p_Discovery = std::dynamic_pointer_cast<DiscoveryConn>(p_Conn);
        EXPECT_TRUE(p_Discovery &&
                    p_Discovery->WaitForFirstRead(std::chrono::steady_clock::now() + obj_Patience));
        return p_Discovery;
    }

    EtcdServer obj_Etcd;
};

TEST_F(Discovery, EtcdDownGivesTheConnectionError) {
    obj_Etcd.Stop();
    auto [bl_Ok, obj_ProbeErr] = EtcdTest();
    EXPECT_FALSE(bl_Ok);
    EXPECT_NE(obj_ProbeErr.Message().find("Connection refused"), std::string::npos)
        << obj_ProbeErr.Message();
    auto [p_Conn, obj_Err] = DialToServerByTest(0, Node());
    EXPECT_EQ(p_Conn, nullptr);
    EXPECT_EQ(obj_Err.Message(), obj_ProbeErr.Message());
    EXPECT_EQ(obj_Err.Code(), RpcError::i_Unavailable);
    // Without the probe the dial itself fails, and nothing is cached.
    auto [p_Conn2, obj_Err2] = DialToServer(0, Node());
    EXPECT_EQ(p_Conn2, nullptr);
    EXPECT_TRUE(obj_Err2);
    EXPECT_EQ(P_ClientConnCtl->GetClientConn(ClientConnId(Node())), nullptr);

    EXPECT_FALSE(IsOrvantaStart(0));
    EXPECT_EQ(ResetOrvantaLastError(0).Message(), obj_ProbeErr.Message());
    // Port 0 (key missing) fails the same way.
    SetEnv(0, 0);
    EXPECT_FALSE(EtcdTest().first);
    EXPECT_FALSE(IsOrvantaStart(0));
}

TEST_F(Discovery, PortBeyondTheTcpRangeNeverReachesEtcd) {
    // 65536 more than etcd's port must not wrap round to it.
    SetEnv(0, obj_Etcd.ClientPort() + 65536);
    auto [bl_Ok, obj_Err] = EtcdTest();
    EXPECT_FALSE(bl_Ok);
    EXPECT_NE(obj_Err.Message().find("invalid port"), std::string::npos);
    auto [p_Conn, obj_DialErr] = DialToServer(0, Node());
    EXPECT_EQ(p_Conn, nullptr);
    EXPECT_TRUE(obj_DialErr);
}

TEST_F(Discovery, WeightThreeTakesThreeCallsForOneOfAnUnweightedServer) {
    auto p_Heavy = Server("heavy", "3");
    auto p_Plain = Server("plain");
    // Once both channels are ready the rotation stays the same.
    ASSERT_TRUE(UntilEachAnswers({"heavy", "plain"}));
    std::map<std::string, int> map_Count;
    for (int i = 0; i < 400; ++i) {
        ++map_Count[Call()];
    }
    EXPECT_EQ(map_Count["heavy"] + map_Count["plain"], 400);
    EXPECT_NEAR(map_Count["heavy"], 300, 12);
    EXPECT_NEAR(map_Count["plain"], 100, 12);
}

TEST_F(Discovery, LettingGoOfDeadAddressesLeavesTheRotationOfReadyOnesAsItWas) {
    // Dead addresses found before the live ones, let go one by one between calls: the ready
    // servers keep their places, three in a row for the heavy one, one for the other.
    DeadPorts obj_Dead(6);
    for (std::size_t i = 0; i < obj_Dead.Addresses().size(); ++i) {
        ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/dead" + std::to_string(i),
                                 RegistrationValue(obj_Dead.Addresses()[i])));
    }
    auto p_Heavy = Server("heavy", "3");
    auto p_Plain = Server("plain");
    ASSERT_TRUE(UntilEachAnswers({"heavy", "plain"}));
    std::string str_Calls;
    for (std::size_t i = 0; i < obj_Dead.Addresses().size(); ++i) {
        ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/dead" + std::to_string(i)));
        std::size_t i_Left = obj_Dead.Addresses().size() - (i + 1) + 2;
        ASSERT_TRUE(WaitUntil([&] { return Conn()->Addresses().size() == i_Left; }, obj_Patience));
        for (int j = 0; j < 5; ++j) {
            str_Calls += Call() == "heavy" ? 'H' : 'P';
        }
    }
    // Any four calls in a row: three to the heavy server, one to the other.
    for (std::size_t i = 0; i + 4 <= str_Calls.size(); ++i) {
        EXPECT_EQ(std::count(str_Calls.begin() + i, str_Calls.begin() + i + 4, 'P'), 1)
            << str_Calls;
    }
}

TEST_F(Discovery, FirstCallRightAfterRegistrationReachesTheServer) {
    auto p_Server = Server("first");
    EXPECT_EQ(Call(), "first");
}

TEST_F(Discovery, ServerAddedWhileWatchingIsPickedUp) {
    auto p_One = Server("one");
    EXPECT_EQ(Call(), "one");
    auto p_Two = Server("two");
    EXPECT_TRUE(WaitUntil([&] { return Call() == "two"; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses(), (std::vector<std::string>{p_One->Address(), p_Two->Address()}));
}

TEST_F(Discovery, LiveServerWhoseKeyIsDeletedKeepsAnsweringUntilItFails) {
    auto p_Server = Server("kept");
    EXPECT_EQ(Call(), "kept");
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/kept"));
    // A later registration shows that the watch has passed the deletion.
    std::string str_Later = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/later", RegistrationValue(str_Later)));
    ASSERT_TRUE(WaitUntil([&] { return Conn()->Addresses().size() == 2; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses()[0], p_Server->Address());
    // The monitor's calls go on reaching it.
    for (int i = 0; i < 10; ++i) {
        auto [p_Conn, obj_Err] = DialToServer(0, Node());
        ASSERT_FALSE(obj_Err);
        grpc::ClientContext obj_Ctx;
        google::protobuf::Empty obj_In, obj_Out;
        EXPECT_TRUE(NewLrpcClient(p_Conn).IsOrvantaStart(&obj_Ctx, obj_In, &obj_Out).ok());
        ClientConnClose(p_Conn);
        EXPECT_EQ(Call(), "kept");
    }
    // Once it stops answering, nothing names it: it is let go, the registered one stays.
    p_Server->Stop();
    EXPECT_TRUE(WaitUntil(
        [&] { return Conn()->Addresses() == std::vector<std::string>{str_Later}; }, obj_Patience));
}

// A dead address (connections accepted and closed at once, and counted) under one key: after a
// change of the keys it is either let go and tried no more, or still tried.
TEST_F(Discovery, DeadAddressIsLetGoWhenNoKeyNamesItAnyMore) {
    struct Case {
        const char* p_Name;
        bool bl_SecondKey;  // a second key names the dead address too
        std::function<bool(EtcdServer&, const std::string& str_Key)> fn_Change;
        bool bl_LetGo;
    };
    std::string str_Other = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    const std::vector<Case> sli_Cases = {
        {"key deleted", false, [](EtcdServer& obj, const std::string& k) { return obj.Delete(k); },
         true},
        {"key names another address", false,
         [&](EtcdServer& obj, const std::string& k) {
             return obj.Put(k, RegistrationValue(str_Other));
         },
         true},
        {"key names nothing usable", false,
         [](EtcdServer& obj, const std::string& k) { return obj.Put(k, "not json {"); }, true},
        {"one of two keys deleted", true,
         [](EtcdServer& obj, const std::string& k) { return obj.Delete(k); }, false},
    };
    auto p_Live = Server("live");
    EXPECT_EQ(Call(), "live");  // the connection watches from now on
    int i_Case = 0;
    for (const Case& obj_Case : sli_Cases) {
        SCOPED_TRACE(obj_Case.p_Name);
        ClosingListener obj_Dead;
        std::string str_Key = Prefix() + "/dead" + std::to_string(i_Case++);
        ASSERT_TRUE(obj_Etcd.Put(str_Key, RegistrationValue(obj_Dead.Address())));
        if (obj_Case.bl_SecondKey) {
            ASSERT_TRUE(obj_Etcd.Put(str_Key + "b", RegistrationValue(obj_Dead.Address())));
        }
        ASSERT_TRUE(WaitUntil([&] { return obj_Dead.Accepted() >= 1; }, obj_Patience));
        EXPECT_EQ(Call(), "live");
        ASSERT_TRUE(obj_Case.fn_Change(obj_Etcd, str_Key));
        auto Known = [&] {
            std::vector<std::string> sli = Conn()->Addresses();
            return std::find(sli.begin(), sli.end(), obj_Dead.Address()) != sli.end();
        };
        if (obj_Case.bl_LetGo) {
            ASSERT_TRUE(WaitUntil([&] { return !Known(); }, obj_Patience));
            // At most an attempt already under way when it went; then none. Kept, it would be
            // tried again after about 1 s, 2 s and 4 s.
            int i_Then = obj_Dead.Accepted();
            std::this_thread::sleep_for(8s);
            EXPECT_LE(obj_Dead.Accepted(), i_Then + 1);
        } else {
            int i_Then = obj_Dead.Accepted();
            EXPECT_TRUE(WaitUntil([&] { return obj_Dead.Accepted() > i_Then; }, obj_Patience));
            EXPECT_TRUE(Known());
        }
        EXPECT_EQ(Call(), "live");
    }
}

TEST_F(Discovery, DeadAddressIsSkippedWhileALiveOneAnswers) {
    std::string str_Dead = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/dead", RegistrationValue(str_Dead, "5")));
    auto p_Live = Server("live");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Call(), "live");
    }
    EXPECT_EQ(Conn()->Addresses().size(), 2u);
}

TEST_F(Discovery, OnlyDeadAddressesFailTheCall) {
    std::string str_Dead = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/dead", RegistrationValue(str_Dead)));
    std::string str_Result = Call();
    EXPECT_EQ(str_Result.rfind("!", 0), 0u) << str_Result;
}

TEST_F(Discovery, InvalidJsonIsSkipped) {
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/broken", "not json {"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/noaddress", R"({"Name":"Main"})"));
    // Nothing usable registered: the call fails at once.
    EXPECT_NE(Call().find("no server is registered"), std::string::npos);
    auto p_Server = Server("valid");
    EXPECT_TRUE(WaitUntil([&] { return Call() == "valid"; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses(), std::vector<std::string>{p_Server->Address()});
}

TEST_F(Discovery, OversizedOrDeeplyNestedRegistrationIsSkippedWithoutHoldingUpDiscovery) {
    // Both name a real server, which must never be called.
    auto p_Skipped = Server("skipped");
    std::string str_Head = R"({"Address":")" + p_Skipped->Address() + R"(","Nest":)";
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/nested",
                             str_Head + std::string(60000, '[') + std::string(60000, ']') + "}"));
    ASSERT_TRUE(
        obj_Etcd.Put(Prefix() + "/large", str_Head + "\"" + std::string(70000, 'x') + "\"}"));
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/skipped"));
    auto p_Live = Server("live");
    // The first call waits at most the 3 s connect limit for the first read of the prefix.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Call(), "live");
    }
    EXPECT_EQ(Conn()->Addresses(), std::vector<std::string>{p_Live->Address()});
}

TEST_F(Discovery, RegistrationsBeyondOneReplyAreReadInPages) {
    auto p_Live = Server("live");
    // 80 registrations near the size bound: more than one etcd reply may carry at once.
    std::string str_Pad(60000, 'x');
    DeadPorts obj_Dead(80);
    const std::vector<std::string>& sli_Dead = obj_Dead.Addresses();
    for (std::size_t i = 0; i < sli_Dead.size(); ++i) {
        ASSERT_TRUE(
            obj_Etcd.Put(Prefix() + "/big" + std::to_string(i),
                         R"({"Address":")" + sli_Dead[i] + R"(","Pad":")" + str_Pad + "\"}"));
    }
    EXPECT_EQ(Call(), "live");
    EXPECT_EQ(Conn()->Addresses().size(), 81u);
}

TEST_F(Discovery, StaleRegistrationsAreTriedRarelyAndTheirCostStaysFlat) {
    // Hundreds of registrations where nothing listens, one where connections are accepted
    // and dropped (it counts the attempts), and one live server.
    ClosingListener obj_Silent;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/silent", RegistrationValue(obj_Silent.Address())));
    auto p_Live = Server("live");
    DeadPorts obj_Dead(400);
    const std::vector<std::string>& sli_Dead = obj_Dead.Addresses();
    for (std::size_t i = 0; i < sli_Dead.size(); ++i) {
        ASSERT_TRUE(
            obj_Etcd.Put(Prefix() + "/dead" + std::to_string(i), RegistrationValue(sli_Dead[i])));
    }
    EXPECT_EQ(Call(), "live");
    // A minute of monitor cycles; every call reaches the live server.
    std::vector<ProcessUsage> sli_Usage;
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(Call(), "live");
        sli_Usage.push_back(testsupport::ReadProcessUsage());
    }
    EXPECT_EQ(Conn()->Addresses().size(), sli_Dead.size() + 2);
    // The pause between attempts doubles from 1 s: about seven attempts in the minute, where a
    // retry every second would make sixty.
    EXPECT_LE(obj_Silent.Accepted(), 12);
    // The second half of the minute needs no more threads or memory than the first.
    auto Peak = [&](std::size_t i_From, std::size_t i_To, long ProcessUsage::*p_Field) {
        long i_Peak = 0;
        for (std::size_t i = i_From; i < i_To; ++i) {
            i_Peak = std::max(i_Peak, sli_Usage[i].*p_Field);
        }
        return i_Peak;
    };
    EXPECT_LE(Peak(6, 12, &ProcessUsage::i_Threads), Peak(0, 6, &ProcessUsage::i_Threads) + 12);
#ifndef __SANITIZE_ADDRESS__
    // (The address sanitizer keeps freed memory aside, so resident memory says nothing there.)
    EXPECT_LE(Peak(6, 12, &ProcessUsage::i_RssKib), Peak(0, 6, &ProcessUsage::i_RssKib) + 4096);
#endif
}

TEST_F(Discovery, FailedAttemptsStartNoEngineThreadsAndTheirTimerThreadEnds) {
    // Every failed attempt has gRPC ask for a back-off timer. Those must not start gRPC's own
    // engine, whose threads never end and whose timer wakes the console several times a second.
    auto p_Live = Server("live");
    EXPECT_EQ(Call(), "live");
    auto Threads = [] {
        std::multiset<std::string> set_Names;
        for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
            set_Names.insert(obj_Thread.str_Name);
        }
        return set_Names;
    };
    ClosingListener obj_Silent;
    DeadPorts obj_Dead(20);
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/silent", RegistrationValue(obj_Silent.Address())));
    for (std::size_t i = 0; i < obj_Dead.Addresses().size(); ++i) {
        ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/dead" + std::to_string(i),
                                 RegistrationValue(obj_Dead.Addresses()[i])));
    }
    ASSERT_TRUE(WaitUntil([&] { return obj_Silent.Accepted() >= 3; }, obj_Patience));
    std::multiset<std::string> set_During = Threads();
    EXPECT_EQ(set_During.count("event_engine"), 0u);
    EXPECT_EQ(set_During.count("timer_manager"), 0u);
    // Once no key names them, the thread their back-off timers needed ends. (gRPC's executor,
    // which takes the outcome of every attempt, keeps the threads it starts under load; that
    // is gRPC's own.)
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/silent"));
    for (std::size_t i = 0; i < obj_Dead.Addresses().size(); ++i) {
        ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/dead" + std::to_string(i)));
    }
    EXPECT_TRUE(WaitUntil([&] { return Threads().count("rpc-delayed") == 0; }, obj_Patience));
    std::multiset<std::string> set_After = Threads();
    EXPECT_EQ(set_After.count("event_engine"), 0u);
    EXPECT_EQ(set_After.count("timer_manager"), 0u);
    EXPECT_EQ(Call(), "live");
}

// A port on 127.0.0.1 that takes connections and never says anything: gRPC's attempt there lasts
// until its limit. The first connection is kept, the later ones are closed at once.
class SilentListener : public testsupport::LoopbackSocket {
  public:
    SilentListener() : LoopbackSocket(SOCK_STREAM, AF_INET) {
        if (!Ok()) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        obj_Thread = std::thread([this] {
            int i_Conn;
            while ((i_Conn = ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                std::lock_guard obj_Lock(obj_Mutex);
                if (i_First < 0) {
                    i_First = i_Conn;
                    t_First = std::chrono::steady_clock::now();
                } else {
                    ::close(i_Conn);
                }
                ++i_Accepted;
            }
        });
    }
    ~SilentListener() {
        ::shutdown(Fd(), SHUT_RDWR);  // ends the accept
        obj_Thread.join();
        if (i_First >= 0) {
            ::close(i_First);
        }
    }
    std::string Address() const { return "127.0.0.1:" + Port(); }
    int Accepted() const { return i_Accepted.load(); }
    // Whether the first connection has been open for longer than obj_Age and the other side
    // has not closed it.
    bool HoldsItsFirstLongerThan(std::chrono::milliseconds obj_Age) {
        std::lock_guard obj_Lock(obj_Mutex);
        if (i_First < 0 || std::chrono::steady_clock::now() - t_First <= obj_Age) {
            return false;
        }
        pollfd obj_Poll{i_First, POLLRDHUP, 0};
        return ::poll(&obj_Poll, 1, 0) == 0;
    }

  private:
    std::mutex obj_Mutex;
    int i_First = -1;
    std::chrono::steady_clock::time_point t_First;
    std::atomic<int> i_Accepted{0};
    std::thread obj_Thread;
};

TEST_F(Discovery, WhereSomethingListensGrpcConnectsTwoAddressesAtATime) {
    // Ten programs that take a connection and never answer, registered at once beside the
    // live server: each gRPC attempt there lasts until its limit, and at most two addresses
    // are being connected at any moment (gRPC's executor starts a thread for good whenever
    // more than two outcomes of attempts wait for it). All are tried in turn, and the live
    // server answers meanwhile. (When an attempt fails, gRPC may open another connection for a
    // moment before the channel goes: only the first connection to each address counts.)
    auto p_Live = Server("live");
    EXPECT_EQ(Call(), "live");
    std::vector<std::unique_ptr<SilentListener>> sli_Silent;
    for (int i = 0; i < 10; ++i) {
        sli_Silent.push_back(std::make_unique<SilentListener>());
        ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/silent" + std::to_string(i),
                                 RegistrationValue(sli_Silent.back()->Address())));
    }
    std::size_t i_Most = 0;
    auto Holding = [&] {
        std::size_t i_Holding = 0;
        for (const auto& p : sli_Silent) {
            i_Holding += p->HoldsItsFirstLongerThan(1s) ? 1 : 0;
        }
        i_Most = std::max(i_Most, i_Holding);
    };
    EXPECT_TRUE(WaitUntil(
        [&] {
            Holding();
            return std::all_of(sli_Silent.begin(), sli_Silent.end(),
                               [](const auto& p) { return p->Accepted() >= 1; });
        },
        obj_Patience));
    // The last ones' attempts until they have lasted a while.
    WaitUntil(
        [&] {
            Holding();
            return false;
        },
        1500ms);
    EXPECT_LE(i_Most, 2u);
    EXPECT_EQ(Call(), "live");
}

TEST_F(Discovery, AnAddressElsewhereThatDoesNotAnswerHoldsUpNoCall) {
    // An address of no host here (a documentation range): whether anything listens there is
    // asked by a connection, whose answer may never come.
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/elsewhere", RegistrationValue("198.51.100.7:9")));
    auto p_Live = Server("live");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Call(), "live");
    }
    EXPECT_EQ(Conn()->Addresses().size(), 2u);
}

TEST_F(Discovery, ErrorTextOfAnyBytesArrivesOverADiscoveryConnection) {
    testsupport::TempDir obj_Control;
    std::string str_Text = "BAD\xff\xfeUTF8 " + std::string(10 * 1000 * 1000, '\x80');
    testsupport::WriteFile(obj_Control / "last-error", str_Text);
    SimulatedServer obj_Server({"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--prefix",
                                Prefix(), "--control-dir", obj_Control.Path()});
    std::string str_Got = Call();
    EXPECT_EQ(str_Got.size(), str_Text.size());
    EXPECT_TRUE(str_Got == str_Text);  // (no print of megabytes)
}

TEST_F(Discovery, KeysOutsideThePrefixAreNotRead) {
    auto p_Server = Server("inside");
    SimulatedServer obj_Outside({"--etcd-port", std::to_string(obj_Etcd.ClientPort()), "--prefix",
                                 "/Test/Elsewhere/Main/1.0", "--last-error", "outside"});
    // Plain prefix match: "<prefix>x" counts, "<prefix without its last character>" does not.
    std::string str_Extra = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "x", RegistrationValue(str_Extra)));
    ASSERT_TRUE(obj_Etcd.Put(Prefix().substr(0, Prefix().size() - 1),
                             RegistrationValue(obj_Outside.Address())));
    EXPECT_EQ(Call(), "inside");
    ASSERT_TRUE(WaitUntil([&] { return Conn()->Addresses().size() == 2; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses()[1], str_Extra);
}

TEST_F(Discovery, OperationsReuseOneCachedConnection) {
    // The console's own node, with the three operations as the health monitor calls them.
    SimulatedServer obj_Server({"--etcd-port", std::to_string(obj_Etcd.ClientPort()),
                                "--last-error", "Trap receiver stopped"});
    EXPECT_TRUE(IsOrvantaStart(0));  // the first call right after registration
    std::shared_ptr<ClientConn> p_Cached =
        P_ClientConnCtl->GetClientConn(ClientConnId(*p_NodeInfo));
    ASSERT_NE(p_Cached, nullptr);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(IsOrvantaStart(12345));  // the port does not matter here
        EXPECT_FALSE(ResetOrvantaLastError(0));
        EXPECT_EQ(GetOrvantaLastError(0), "Trap receiver stopped");
    }
    EXPECT_EQ(P_ClientConnCtl->GetClientConn(ClientConnId(*p_NodeInfo)), p_Cached);
    // One etcd client: one range read, one watch stream; one connection to the server.
    EXPECT_EQ(obj_Etcd.Metric(str_RangeStarted), 1);
    EXPECT_EQ(obj_Etcd.Metric(str_WatchStarted), 1);
    std::set<std::string> set_Peers;
    for (const char* str_Method : {"IsOrvantaStart", "ResetLastError", "GetLastError"}) {
        for (const std::string& str_Peer : obj_Server.Peers(str_Method)) {
            set_Peers.insert(str_Peer);
        }
    }
    EXPECT_EQ(set_Peers.size(), 1u);
    // With etcd gone, the probe fails but the cached connection still fetches.
    obj_Etcd.Stop();
    EXPECT_FALSE(IsOrvantaStart(0));
    EXPECT_TRUE(ResetOrvantaLastError(0));
    EXPECT_EQ(GetOrvantaLastError(0), "Trap receiver stopped");
}

TEST_F(Discovery, WatchResumesAfterEtcdRestarts) {
    auto p_One = Server("one");
    EXPECT_EQ(Call(), "one");
    obj_Etcd.Stop();
    EXPECT_EQ(Call(), "one");
    obj_Etcd.Start();
    auto p_Two = Server("two");
    EXPECT_TRUE(WaitUntil([&] { return Call() == "two"; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses().size(), 2u);
}

TEST_F(Discovery, StoreWipedAndRestartedIsReadAgainAndTheGoneServerIsLetGo) {
    // Revisions well beyond those the new store will reach at first.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(obj_Etcd.Put("/Test/Elsewhere/" + std::to_string(i), "x"));
    }
    auto p_Old = Server("old");
    EXPECT_EQ(Call(), "old");
    obj_Etcd.Wipe();
    p_Old.reset();
    auto p_New = Server("new");
    EXPECT_TRUE(WaitUntil([&] { return Call() == "new"; }, obj_Patience));
    // The new store does not name the old server, which no longer answers.
    EXPECT_TRUE(
        WaitUntil([&] { return Conn()->Addresses() == std::vector<std::string>{p_New->Address()}; },
                  obj_Patience));
}

TEST_F(Discovery, AStoreReadAgainLetsGoAtOnceOfADeadAddressNoKeyNamesAndItsPortGetsNoCallLater) {
    auto p_Live = Server("live");
    PortTakenLater obj_Dead;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/dead", RegistrationValue(obj_Dead.Address())));
    EXPECT_EQ(Call(), "live");
    auto Known = [&](const std::string& str_Address) {
        std::vector<std::string> sli = Conn()->Addresses();
        return std::find(sli.begin(), sli.end(), str_Address) != sli.end();
    };
    ASSERT_TRUE(WaitUntil([&] { return Known(obj_Dead.Address()); }, obj_Patience));
    // The store is wiped and starts anew; the servers that run register themselves in it.
    obj_Etcd.Wipe();
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/live", RegistrationValue(p_Live->Address())));
    auto p_Other = Server("other");
    // Once the server registered only in the new store is known, the new store is being read:
    // the dead address, which no key there names, goes at the end of that read (the addresses
    // of a read are known as its pages come, so a look between the two may still find it).
    ASSERT_TRUE(WaitUntil([&] { return Known(p_Other->Address()); }, obj_Patience));
    EXPECT_TRUE(WaitUntil([&] { return !Known(obj_Dead.Address()); }, 1s));
    // A program that takes its port later is never called: kept, the address would be tried
    // again within a few seconds.
    obj_Dead.Listen();
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(obj_Dead.Accepted(), 0);
    EXPECT_TRUE(UntilEachAnswers({"live", "other"}));
}

TEST_F(Discovery, ServerComingBackIsNoticed) {
    auto p_Server = Server("back");
    EXPECT_EQ(Call(), "back");
    // Stopping, it deletes its key: its address is let go once it no longer answers.
    p_Server->Stop();
    EXPECT_TRUE(WaitUntil([&] { return Conn()->Addresses().empty(); }, obj_Patience));
    EXPECT_NE(Call().find("no server is registered"), std::string::npos);
    // Registered again on the same port, it comes back as a new address.
    p_Server->Start();
    EXPECT_TRUE(WaitUntil([&] { return Call() == "back"; }, obj_Patience));
    EXPECT_EQ(Conn()->Addresses(), std::vector<std::string>{p_Server->Address()});
}

TEST_F(Discovery, SwitchingToDirectModeDoesNotCloseTheCachedConnection) {
    auto p_Server = Server("cached");
    auto [p_Conn, obj_Err] = DialToServer(0, Node());
    ASSERT_FALSE(obj_Err);
    SetEnv(1, obj_Etcd.ClientPort());
    ClientConnClose(p_Conn);
    SetEnv(0, obj_Etcd.ClientPort());
    EXPECT_EQ(Call(), "cached");
}

TEST_F(Discovery, ClosedConnectionRefusesCallsAndStopsPromptly) {
    auto p_Server = Server("closing");
    auto [p_Conn, obj_Err] = DiscoveryConn::Dial(obj_Etcd.ClientPort(), Prefix(), {});
    ASSERT_FALSE(obj_Err);
    RpcError obj_PickErr;
    EXPECT_NE(p_Conn->PickChannel(obj_PickErr), nullptr);
    p_Conn->Close();
    EXPECT_EQ(p_Conn->PickChannel(obj_PickErr), nullptr);
    EXPECT_EQ(obj_PickErr.Code(), 1);  // CANCELLED
    p_Conn.reset();                    // joins the worker; must not hang
}

TEST_F(Discovery, EveryKeyWithWhatTheRotationMakesOfIt) {
    auto p_Server = Server("one", "3");
    const std::string str_Long(600, 'x');
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/again", RegistrationValue(p_Server->Address(), "7")));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/bad", "not json"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/array", "[1]"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/none", "{\"Name\":\"x\"}"));
    ASSERT_TRUE(
        obj_Etcd.Put(Prefix() + "/huge", "{\"Address\":\"" + std::string(70000, 'h') + "\"}"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/long", "{\"InstanceId\":\"" + str_Long +
                                                     "\",\"Address\":\"127.0.0.1:1\","
                                                     "\"Metadata\":{\"weight\":[\"-2\"]}}"));
    std::shared_ptr<DiscoveryConn> p_Conn = ReadConn();
    ASSERT_TRUE(p_Conn);
    std::map<std::string, RegisteredKey> map_Rows = Rows(*p_Conn, Prefix());
    ASSERT_EQ(map_Rows.size(), 7u);

    const RegisteredKey& obj_One = map_Rows["/one"];
    EXPECT_EQ(obj_One.str_InstanceId, "one");
    EXPECT_EQ(obj_One.str_Name, "Main");
    EXPECT_EQ(obj_One.str_Version, "1.0");
    EXPECT_EQ(obj_One.str_Address, p_Server->Address());
    // "/again" comes first in key order: it stands for the address, with the weight the
    // rotation took from it, read first; the other key names the same address.
    EXPECT_EQ(map_Rows["/again"].e_Use, Use::Taken);
    EXPECT_EQ(map_Rows["/again"].i_Weight, 7);
    EXPECT_EQ(obj_One.e_Use, Use::SameAddress);
    EXPECT_EQ(obj_One.str_SameAs, Prefix() + "/again");
    EXPECT_EQ(obj_One.i_Address, map_Rows["/again"].i_Address);

    const std::pair<const char*, RegistrationProblem> a_Skipped[] = {
        {"/bad", RegistrationProblem::NotJson},
        {"/array", RegistrationProblem::NotObject},
        {"/none", RegistrationProblem::NoAddress},
        {"/huge", RegistrationProblem::TooLarge}};
    for (const auto& [p_Key, e_Problem] : a_Skipped) {
        EXPECT_EQ(map_Rows[p_Key].e_Use, Use::Skipped) << p_Key;
        EXPECT_EQ(map_Rows[p_Key].e_Problem, e_Problem) << p_Key;
        EXPECT_EQ(map_Rows[p_Key].i_Address, -1) << p_Key;
    }
    // A long text is kept cut; a negative weight gives no place.
    EXPECT_EQ(map_Rows["/long"].e_Use, Use::Taken);
    EXPECT_EQ(map_Rows["/long"].str_InstanceId.size(), i_MaxShownBytes);
    EXPECT_TRUE(map_Rows["/long"].str_InstanceId.ends_with("xxx\u2026"));
    EXPECT_EQ(map_Rows["/long"].i_Weight, 0);

    // Put again with another weight, the key says so; the rotation keeps the weight it has.
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/again", "{\"InstanceId\":\"9\",\"Address\":\"" +
                                                      p_Server->Address() +
                                                      "\",\"Metadata\":{\"weight\":[\"9\"]}}"));
    EXPECT_TRUE(
        WaitUntil([&] { return Rows(*p_Conn, Prefix())["/again"].str_InstanceId == "9"; }, 30s));
    EXPECT_EQ(Rows(*p_Conn, Prefix())["/again"].i_Weight, 7);
}

TEST_F(Discovery, ListenersHearOfPutsDeletesAndAWipedStore) {
    auto p_Server = Server("one");
    std::shared_ptr<DiscoveryConn> p_Conn = ReadConn();
    ASSERT_TRUE(p_Conn);
    std::atomic<int> i_Heard{0};
    std::uint64_t i_Id = p_Conn->AddViewListener([&] { ++i_Heard; });
    auto HeardAndShows = [&](int i_Before, std::size_t i_Rows) {
        return WaitUntil(
            [&] { return i_Heard.load() > i_Before && p_Conn->View().sli_Keys.size() == i_Rows; },
            30s);
    };

    int i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/bad", "not json"));
    EXPECT_TRUE(HeardAndShows(i_Before, 2));
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/bad"));
    EXPECT_TRUE(HeardAndShows(i_Before, 1));

    // A ready server whose key goes stays in the rotation: its row has no key.
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/one"));
    EXPECT_TRUE(HeardAndShows(i_Before, 1));
    std::map<std::string, RegisteredKey> map_Rows = Rows(*p_Conn, Prefix());
    ASSERT_EQ(map_Rows.count(""), 1u);
    EXPECT_EQ(map_Rows[""].e_Use, Use::KeyGone);
    EXPECT_EQ(map_Rows[""].str_Address, p_Server->Address());

    // A store wiped and started anew: heard while away, and read again.
    i_Before = i_Heard;
    obj_Etcd.Stop();
    EXPECT_TRUE(WaitUntil([&] { return !p_Conn->View().bl_EtcdAnswers; }, 30s));
    EXPECT_GT(i_Heard.load(), i_Before);
    i_Before = i_Heard;
    obj_Etcd.Wipe();
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/new", "{}"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto obj_View = p_Conn->View();
            return obj_View.bl_EtcdAnswers && Rows(*p_Conn, Prefix()).count("/new") == 1;
        },
        30s));
    EXPECT_GT(i_Heard.load(), i_Before);

    p_Conn->RemoveViewListener(i_Id);
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/later", "{}"));
    EXPECT_TRUE(WaitUntil([&] { return Rows(*p_Conn, Prefix()).count("/later") == 1; }, 30s));
    EXPECT_EQ(i_Heard.load(), i_Before);
}

}  // namespace
