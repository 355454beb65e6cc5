// What a discovery connection shows of what it sees, through a real etcd and simulated
// servers: every key with what the rotation makes of it, and word of every change.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "rpc/EtcdDiscovery.h"
#include "rpc/Lrpc.h"
#include "support/Etcd.h"
#include "support/SimulatedServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::EtcdServer;
using testsupport::RegistrationValue;
using testsupport::SimulatedServer;
using testsupport::WaitUntil;
using Use = RegisteredKey::Use;

// GoogleTest builds a new fixture for each test, so each test has its own etcd and starts from an
// empty view. Locals of a test body go before the fixture's members, so connections and servers
// made there end while obj_Etcd still exists.
class ConnectionView : public ::testing::Test {
  protected:
    // Runs once obj_Etcd is built, so its port is known. It must come before Conn(), which dials
    // by the environment number 0 set here.
    void SetUp() override { SetEnv(0, obj_Etcd.ClientPort()); }

    // The path carries the running test's name, so the prefix differs from test to test.
    // current_test_info() is null outside a running test, so call this only from within one.
    ServiceNode Node() const {
        const auto* p_Info = ::testing::UnitTest::GetInstance()->current_test_info();
        return {std::string("/View/") + p_Info->name(), "Main", "1.0"};
    }
    std::string Prefix() const { return WatchPrefix(Node()); }

    std::unique_ptr<SimulatedServer> Server(const std::string& str_Id,
                                            const std::string& str_Weight) {
        return std::make_unique<SimulatedServer>(
            std::vector<std::string>{"--etcd-port", std::to_string(obj_Etcd.ClientPort()),
                                     "--prefix", Prefix(), "--id", str_Id, "--weight", str_Weight});
    }

    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed dial or
    // cast therefore comes back as null, which callers have to check before use.
    std::shared_ptr<DiscoveryConn> Conn() {
        auto [p_Conn, obj_Err] = DialToServer(0, Node());
        EXPECT_FALSE(obj_Err) << obj_Err.Message();
        auto p_Discovery = std::dynamic_pointer_cast<DiscoveryConn>(p_Conn);
        EXPECT_TRUE(p_Discovery &&
                    p_Discovery->WaitForFirstRead(std::chrono::steady_clock::now() + 10s));
        return p_Discovery;
    }

    // The rows by the key's last part ("" for an address whose key went).
    std::map<std::string, RegisteredKey> Rows(DiscoveryConn& obj_Conn) {
        std::map<std::string, RegisteredKey> map_Rows;
        for (const RegisteredKey& obj_Row : obj_Conn.View().sli_Keys) {
            // With the prefix cut off, Prefix() + "/one" becomes "/one". An empty key is handled
            // apart because substr throws when the start lies past the end. Several rows without a
            // key would fall together under "", the last one winning.
            map_Rows[obj_Row.str_Key.empty() ? "" : obj_Row.str_Key.substr(Prefix().size())] =
                obj_Row;
        }
        return map_Rows;
    }

    EtcdServer obj_Etcd;
};

TEST_F(ConnectionView, EveryKeyWithWhatTheRotationMakesOfIt) {
    auto p_Server = Server("one", "3");
    const std::string str_Long(600, 'x');
    // Names the server's own address under a second key, with weight 7 against the 3 it registered
    // itself, so the weight shown tells which key was used.
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/again", RegistrationValue(p_Server->Address(), "7")));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/bad", "not json"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/array", "[1]"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/none", "{\"Name\":\"x\"}"));
    // Well-formed JSON with an address, so only its size, a little over 70000 bytes, can be the
    // reason to skip it.
    ASSERT_TRUE(
        obj_Etcd.Put(Prefix() + "/huge", "{\"Address\":\"" + std::string(70000, 'h') + "\"}"));
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/long", "{\"InstanceId\":\"" + str_Long +
                                                     "\",\"Address\":\"127.0.0.1:1\","
                                                     "\"Metadata\":{\"weight\":[\"-2\"]}}"));
    // Connected only after all the puts, so the first read already has the server's own key and
    // the six put above: 7 rows.
    std::shared_ptr<DiscoveryConn> p_Conn = Conn();
    ASSERT_TRUE(p_Conn);
    std::map<std::string, RegisteredKey> map_Rows = Rows(*p_Conn);
    ASSERT_EQ(map_Rows.size(), 7u);

    // This reference stays good through the later lookups, since a std::map does not move its
    // elements even when operator[] inserts one.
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

    // Each value fails for a different reason: "not json" does not parse, "[1]" parses but is no
    // object, and the third is an object without an address.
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
    // The ellipsis takes three bytes in UTF-8 and counts towards the limit, so i_MaxShownBytes - 3
    // of the 600 x's remain.
    EXPECT_TRUE(map_Rows["/long"].str_InstanceId.ends_with("xxx\u2026"));
    EXPECT_EQ(map_Rows["/long"].i_Weight, 0);

    // Put again with another weight, the key says so; the rotation keeps the weight it has.
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/again", "{\"InstanceId\":\"9\",\"Address\":\"" +
                                                      p_Server->Address() +
                                                      "\",\"Metadata\":{\"weight\":[\"9\"]}}"));
    // The new InstanceId proves that the second put has arrived. Without this wait the weight
    // below could be 7 merely because the old row was still shown.
    EXPECT_TRUE(WaitUntil([&] { return Rows(*p_Conn)["/again"].str_InstanceId == "9"; }, 30s));
    EXPECT_EQ(Rows(*p_Conn)["/again"].i_Weight, 7);
}

TEST_F(ConnectionView, ListenersHearOfPutsDeletesAndAWipedStore) {
    auto p_Server = Server("one", "1");
    std::shared_ptr<DiscoveryConn> p_Conn = Conn();
    ASSERT_TRUE(p_Conn);
    std::atomic<int> i_Heard{0};
    std::uint64_t i_Id = p_Conn->AddViewListener([&] { ++i_Heard; });
    // Both must hold in the same poll: word came after i_Before was taken, and the view has the
    // expected number of rows.
    auto HeardAndShows = [&](int i_Before, std::size_t i_Rows) {
        return WaitUntil(
            [&] { return i_Heard.load() > i_Before && p_Conn->View().sli_Keys.size() == i_Rows; },
            30s);
    };

    // Taken before the put, or word arriving in between would already be counted and the wait
    // would miss it.
    int i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/bad", "not json"));
    // Two rows, "/one" and "/bad": a skipped key still has its row.
    EXPECT_TRUE(HeardAndShows(i_Before, 2));
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/bad"));
    EXPECT_TRUE(HeardAndShows(i_Before, 1));

    // A ready server whose key goes stays in the rotation: its row has no key.
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Delete(Prefix() + "/one"));
    // The view has one row before and after this delete, so the wait hangs on the listener being
    // called.
    EXPECT_TRUE(HeardAndShows(i_Before, 1));
    std::map<std::string, RegisteredKey> map_Rows = Rows(*p_Conn);
    // Checked with count first, since operator[] would itself add an empty row for "".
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
    // A key not used before the wipe, so its row can only come from reading the new store. "{}" is
    // enough, as only the key is looked for.
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/new", "{}"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto obj_View = p_Conn->View();
            return obj_View.bl_EtcdAnswers && Rows(*p_Conn).count("/new") == 1;
        },
        30s));
    EXPECT_GT(i_Heard.load(), i_Before);

    p_Conn->RemoveViewListener(i_Id);
    i_Before = i_Heard;
    ASSERT_TRUE(obj_Etcd.Put(Prefix() + "/later", "{}"));
    // Waits until the view shows the put, so the unchanged count below means the removed listener
    // was passed over, not that the change had yet to arrive.
    EXPECT_TRUE(WaitUntil([&] { return Rows(*p_Conn).count("/later") == 1; }, 30s));
    EXPECT_EQ(i_Heard.load(), i_Before);
}

}  // namespace
