// The registration values a server may write, and the weighted rotation over ready addresses.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rpc/AddressProbe.h"
#include "rpc/ClientDial.h"
#include "rpc/Registration.h"
#include "rpc/WeightedRotation.h"
#include "support/Sockets.h"

namespace {

// Checks the two halves of discovery without a network: reading a registration value and choosing
// among ready addresses. ParseRegistration gives an address and a weight, or nothing when the
// value has to be skipped, and tables of values pin down its JSON rules and its size and depth
// bounds. WeightedRotation is tested by counting picks over whole rounds, which makes the counts
// exact although the starting place is random. The last test fixes the spelling of ids, prefixes
// and host-port pairs.
TEST(Registration, ReadsAddressAndWeightOrSkipsTheValue) {
    struct Case {
        const char* str_Value;
        // When false, the address and weight of the row are not compared.
        bool bl_Valid;
        const char* str_Address;
        std::int64_t i_Weight;
    };
    // A faulty weight never discards a usable address. Text that is no whole number, or too large
    // for 64 bits, counts as 1; a negative whole number counts as 0; 99999999999999 fits 64 bits
    // and is cut to 1000000. Of several weights the first is used. The names Address and Metadata
    // match in any letter case, while "weight" must be written exactly so. A missing, empty or
    // non-text address, or a JSON error anywhere in the value, even in a member that is otherwise
    // ignored, makes the whole value invalid.
    const Case a_Cases[] = {
        {R"({"InstanceId":"1","Name":"Main","Version":"1.0","Address":"127.0.0.1:5000",)"
         R"("Metadata":{"weight":["3"]}})",
         true, "127.0.0.1:5000", 3},
        {R"({"Address":"127.0.0.1:5000","Metadata":{}})", true, "127.0.0.1:5000", 1},
        {R"({"Address":"127.0.0.1:5000"})", true, "127.0.0.1:5000", 1},
        {R"({"address":"h:1","METADATA":{"weight":["7","2"]}})", true, "h:1", 7},
        {R"({"aDdReSs":"h:1","Other":5})", true, "h:1", 1},
        {R"({"Address":"h:1","address":"h:2"})", true, "h:1", 1},              // exact case wins
        {R"({"Address":"h:1","Metadata":{"Weight":["3"]}})", true, "h:1", 1},  // "weight" only
        {R"({"Address":"h:1","Metadata":{"weight":["x"]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":["3x"]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":[""]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":[]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":"3"}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":[4]}})", true, "h:1", 4},
        {R"({"Address":"h:1","Metadata":{"weight":["+2"]}})", true, "h:1", 2},
        {R"({"Address":"h:1","Metadata":{"weight":["0"]}})", true, "h:1", 0},
        {R"({"Address":"h:1","Metadata":{"weight":["-4"]}})", true, "h:1", 0},
        {R"({"Address":"h:1","Metadata":{"weight":["99999999999999"]}})", true, "h:1", 1000000},
        {R"({"Address":"h:1","Metadata":{"weight":["99999999999999999999999"]}})", true, "h:1", 1},
        // A fraction has no whole value: the weight is 1, never its whole part.
        {R"({"Address":"h:1","Metadata":{"weight":["2.5"]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":[2.5]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":["-2.5"]}})", true, "h:1", 1},
        {R"({"Address":"h:1","Metadata":{"weight":["0.5"]}})", true, "h:1", 1},
        {"not json", false, "", 0},
        {R"({"Address":"h:1")", false, "", 0},
        {R"(["h:1"])", false, "", 0},
        {R"("h:1")", false, "", 0},
        {"", false, "", 0},
        {R"({"Name":"Main"})", false, "", 0},
        {R"({"Address":5})", false, "", 0},
        {R"({"Address":""})", false, "", 0},
        // Strict JSON: escapes decoded, white space around, nothing after the value.
        {" \t\r\n{ \"Address\" : \"h:1\" }\n", true, "h:1", 1},
        {R"({"\u0041ddress":"h\u003a1\/x"})", true, "h:1/x", 1},
        {R"({"Address":"h:1","X":"\ud83d\ude00 \udc00"})", true, "h:1", 1},
        // A character beyond U+FFFF as two escapes (a UTF-16 surrogate pair) becomes its
        // four UTF-8 bytes; a surrogate without its partner becomes U+FFFD.
        {R"({"Address":"h\ud83d\ude00:1"})", true, "h\xf0\x9f\x98\x80:1", 1},
        {R"({"Address":"h\uD834\uDD1E:1"})", true, "h\xf0\x9d\x84\x9e:1", 1},
        {R"({"Address":"\udbff\udfff"})", true, "\xf4\x8f\xbf\xbf", 1},
        {R"({"Address":"h\ud83d:1"})", true, "h\xef\xbf\xbd:1", 1},
        {R"({"Address":"h\ude00:1"})", true, "h\xef\xbf\xbd:1", 1},
        {R"({"Address":"h\ud83d\u003a1"})", true, "h\xef\xbf\xbd:1", 1},
        {R"({"Address":"h\ud83d\ud83d\ude00:1"})", true, "h\xef\xbf\xbd\xf0\x9f\x98\x80:1", 1},
        {R"({"Address":"h\ude00\ud83d:1"})", true, "h\xef\xbf\xbd\xef\xbf\xbd:1", 1},
        {R"({"Address":"h\u00e9\u20ac:1"})", true, "h\xc3\xa9\xe2\x82\xac:1", 1},
        {R"({"Address":"h:1","X":[true,false,null,-0,1.5e+3,{}]})", true, "h:1", 1},
        {R"({"Address":"h:1"} {})", false, "", 0},
        {R"({"Address":"h:1",})", false, "", 0},
        {R"({'Address':'h:1'})", false, "", 0},
        {R"({Address:"h:1"})", false, "", 0},
        {"{\"Address\":\"h:1\tx\"}", false, "", 0},
        {R"({"Address":"h:1","X":"\x"})", false, "", 0},
        {R"({"Address":"h:1","X":"\u12"})", false, "", 0},
        {R"({"Address":"h:1","X":01})", false, "", 0},
        {R"({"Address":"h:1","X":1.})", false, "", 0},
        {R"({"Address":"h:1","X":+1})", false, "", 0},
        {R"({"Address":"h:1","X":tru})", false, "", 0},
        {R"({"Address":"h:1")", false, "", 0},
        // JSON is UTF-8: well-formed sequences pass, anything else is no JSON.
        {"{\"Address\":\"h:1\",\"X\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", true, "h:1", 1},
        {"{\"Address\":\"h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80:1\"}", true,
         "h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80:1", 1},
        {"{\"Address\":\"h\xff:1\"}", false, "", 0},
        {"{\"Address\":\"h:1\",\"X\":\"\xc0\xaf\"}", false, "", 0},          // overlong
        {"{\"Address\":\"h:1\",\"X\":\"\xed\xa0\x80\"}", false, "", 0},      // surrogate
        {"{\"Address\":\"h:1\",\"X\":\"\xf4\x90\x80\x80\"}", false, "", 0},  // > U+10FFFF
        {"{\"Address\":\"h:1\",\"X\":\"\xe2\x82\"}", false, "", 0},          // cut short
    };
    for (const Case& c : a_Cases) {
        SCOPED_TRACE(c.str_Value);
        std::optional<Registration> obj_Reg = ParseRegistration(c.str_Value);
        // Ends the test at the first row that disagrees, so the trace above names the value at
        // fault.
        ASSERT_EQ(obj_Reg.has_value(), c.bl_Valid);
        if (obj_Reg) {
            EXPECT_EQ(obj_Reg->str_Address, c.str_Address);
            EXPECT_EQ(obj_Reg->i_Weight, c.i_Weight);
        }
    }
}

// A registration padded with an ignored member to exactly i_Size bytes.
std::string PaddedRegistration(std::size_t i_Size) {
    std::string str_Head = R"({"Address":"h:1","Pad":")";
    // The 2 stands for the closing quote and brace. The head has 24 bytes, so a size of 30 gets
    // four letters of padding; i_Size must be at least 26, or the unsigned subtraction wraps
    // around.
    return str_Head + std::string(i_Size - str_Head.size() - 2, 'x') + "\"}";
}

// A registration whose ignored member nests i_Depth arrays (the object itself is one level).
std::string NestedRegistration(int i_Depth) {
    // A depth of 2 gives "Nest":[[]], three levels with the object around it.
    return R"({"Address":"h:1","Nest":)" + std::string(i_Depth, '[') + std::string(i_Depth, ']') +
           "}";
}

TEST(Registration, ValuesBeyondTheSizeOrDepthBoundAreSkipped) {
    struct Case {
        std::string str_Value;
        bool bl_Valid;
    };
    // The sizes come from the parser's own constants, so the rows follow if a bound is changed.
    // With the object as one level, i_MaxRegistrationDepth - 1 arrays just reach the depth bound
    // and one more exceeds it.
    const Case a_Cases[] = {
        {PaddedRegistration(i_MaxRegistrationBytes), true},
        {PaddedRegistration(i_MaxRegistrationBytes + 1), false},
        {NestedRegistration(i_MaxRegistrationDepth - 1), true},
        {NestedRegistration(i_MaxRegistrationDepth), false},
        // The value that once kept discovery busy for minutes: 60,000 nested brackets.
        {R"({"Address":"h:1","Nest":)" + std::string(60000, '[') + std::string(60000, ']') + "}",
         false},
        {std::string(30000, '[') + std::string(30000, ']'), false},
        // Brackets inside a text are no nesting.
        {R"({"Address":"h:1","Text":")" + std::string(1000, '[') + "\"}", true},
    };
    for (const Case& c : a_Cases) {
        // Shortened, since some of these values run to many thousands of bytes.
        SCOPED_TRACE(c.str_Value.substr(0, 60) + "... (" + std::to_string(c.str_Value.size()) +
                     " bytes)");
        std::optional<Registration> obj_Reg = ParseRegistration(c.str_Value);
        ASSERT_EQ(obj_Reg.has_value(), c.bl_Valid);
        if (obj_Reg) {
            EXPECT_EQ(obj_Reg->str_Address, "h:1");
        }
    }
}

// Counts are kept under the candidate's own index, not its position in the list. The rotation is
// taken by reference because its place carries over from one call to the next.
std::map<std::size_t, int> CountPicks(WeightedRotation& obj_Rotation,
                                      const std::vector<WeightedRotation::Candidate>& sli_Ready,
                                      int i_Picks) {
    std::map<std::size_t, int> map_Count;
    for (int i = 0; i < i_Picks; ++i) {
        std::optional<std::size_t> i_Pick = obj_Rotation.Pick(sli_Ready);
        // An ASSERT would not compile in a function that returns a value, so a failed pick is
        // noted here and then left out of the count.
        EXPECT_TRUE(i_Pick.has_value());
        if (i_Pick) {
            ++map_Count[*i_Pick];
        }
    }
    return map_Count;
}

TEST(WeightedRotation, EachAddressTakesAsManyPlacesAsItsWeight) {
    WeightedRotation obj_Rotation;
    // Weights 3 and 1 make a round of four places, so 400 picks are 100 whole rounds and give 300
    // and 100 wherever the rotation starts.
    auto map_Count = CountPicks(obj_Rotation, {{0, 3}, {1, 1}}, 400);
    EXPECT_EQ(map_Count[0], 300);
    EXPECT_EQ(map_Count[1], 100);
    // A new set on the same rotation. Its weights again sum to four, so index 5 gets two of every
    // four picks.
    map_Count = CountPicks(obj_Rotation, {{2, 1}, {5, 2}, {7, 1}}, 400);
    EXPECT_EQ(map_Count[2], 100);
    EXPECT_EQ(map_Count[5], 200);
    EXPECT_EQ(map_Count[7], 100);
}

TEST(WeightedRotation, StartsAtARandomPlaceWhenTheReadySetChanges) {
    // Over many fresh layouts of {0:1, 1:1} both addresses must come first sometimes.
    std::map<std::size_t, int> map_First;
    for (int i = 0; i < 200; ++i) {
        WeightedRotation obj_Rotation;
        // A new rotation for each try, of which just the first pick matters. If both addresses are
        // equally likely, the chance that one never comes first in 200 tries is negligible.
        ++map_First[*obj_Rotation.Pick({{0, 1}, {1, 1}})];
    }
    EXPECT_GT(map_First[0], 0);
    EXPECT_GT(map_First[1], 0);
    // A change of the ready set lays the rotation out anew over the new set only.
    WeightedRotation obj_Rotation;
    // Three picks from a round of two stop in the middle of a round, so leftover places of address
    // 0 would show up in the next count.
    CountPicks(obj_Rotation, {{0, 1}, {1, 1}}, 3);
    auto map_Count = CountPicks(obj_Rotation, {{1, 1}}, 5);
    EXPECT_EQ(map_Count[1], 5);
}

TEST(WeightedRotation, ZeroWeightTakesNoPlaceAndHugeWeightsCostNothing) {
    WeightedRotation obj_Rotation;
    auto map_Count = CountPicks(obj_Rotation, {{0, 0}, {1, 2}}, 10);
    EXPECT_EQ(map_Count[1], 10);
    // With no place to give, the pick is empty instead of falling back on an address of weight 0;
    // an empty list behaves alike.
    EXPECT_FALSE(obj_Rotation.Pick({{0, 0}}).has_value());
    EXPECT_FALSE(obj_Rotation.Pick({}).has_value());
    map_Count = CountPicks(obj_Rotation, {{0, 1000000}, {1, 1000000}}, 1000);
    // A round here has two million places, so a thousand picks fix the sum but not the share of
    // either address.
    EXPECT_EQ(map_Count[0] + map_Count[1], 1000);
    // Beyond a million places a weight counts as a million, so no sum of weights overflows.
    const std::int64_t i_Huge = std::numeric_limits<std::int64_t>::max();
    // Each weight counts as a million, so 3000000 picks are exactly one round. Adding the two
    // largest 64-bit values without that limit would overflow.
    map_Count = CountPicks(obj_Rotation, {{0, i_Huge}, {1, i_Huge}, {2, 1000000}}, 3000000);
    EXPECT_EQ(map_Count[0], 1000000);
    EXPECT_EQ(map_Count[1], 1000000);
    EXPECT_EQ(map_Count[2], 1000000);
}

TEST(ClientDialNames, IdPrefixAndHostPort) {
    // The id joins the three parts with nothing between them, while the watch prefix puts a slash
    // between them.
    ServiceNode obj_Node{"/Orvanta/Services", "Main", "1.0"};
    EXPECT_EQ(ClientConnId(obj_Node), "/Orvanta/ServicesMain1.0");
    EXPECT_EQ(WatchPrefix(obj_Node), "/Orvanta/Services/Main/1.0");
    EXPECT_EQ(JoinHostPort("127.0.0.1", 50051), "127.0.0.1:50051");
    // An IPv6 address contains colons itself, so brackets are needed to set the port apart.
    EXPECT_EQ(JoinHostPort("::1", 0), "[::1]:0");
}

TEST(AddressProbe, OnlyAddressesWrittenAsIpAndPortAreAskedByHand) {
    struct Case {
        const char* p_Address;
        bool bl_Target;
    };
    for (const Case& k :
         {Case{"127.0.0.1:5000", true}, Case{"192.0.2.7:1", true}, Case{"[::1]:65535", true},
          Case{"localhost:5000", false}, Case{"127.0.0.1:0", false}, Case{"127.0.0.1:65536", false},
          Case{"127.0.0.1:999999", false}, Case{"127.0.0.1:", false}, Case{"127.0.0.1", false},
          Case{"::1:80", false}, Case{"127.0.0.1:+80", false}, Case{"[127.0.0.1]:80", false}}) {
        EXPECT_EQ(ProbeTargetOf(k.p_Address).has_value(), k.bl_Target) << k.p_Address;
    }
}

// A port on 127.0.0.1 held by a socket that never listens: nothing can take it meanwhile.
struct HeldPort {
    testsupport::LoopbackSocket obj_Socket{SOCK_STREAM, AF_INET, 0, false};
    std::string str_Address = "127.0.0.1:" + obj_Socket.Port();
};

TEST(AddressProbe, TellsAListenerFromAPortWhereNothingListens) {
    testsupport::LoopbackSocket obj_Listener(SOCK_STREAM, AF_INET);
    ASSERT_TRUE(obj_Listener.Ok());
    HeldPort obj_Dead;
    AddressProbe obj_Probe;
    // On this host the answer is there at once.
    EXPECT_EQ(obj_Probe.Start(*ProbeTargetOf("127.0.0.1:" + obj_Listener.Port())),
              ProbeResult::Listening);
    EXPECT_EQ(obj_Probe.Start(*ProbeTargetOf(obj_Dead.str_Address)), ProbeResult::Refused);
    EXPECT_FALSE(obj_Probe.UnderWay());
}

TEST(LocalListeners, KnowTheListenersOfThisHostWithoutAConnection) {
    testsupport::LoopbackSocket obj_Listener(SOCK_STREAM, AF_INET);
    testsupport::LoopbackSocket obj_Listener6(SOCK_STREAM, AF_INET6);
    ASSERT_TRUE(obj_Listener.Ok() && obj_Listener6.Ok());
    HeldPort obj_Dead;
    LocalListeners obj_Listeners;
    // Nothing is known before they are taken.
    EXPECT_FALSE(obj_Listeners.Listens(*ProbeTargetOf(obj_Dead.str_Address)));
    ASSERT_TRUE(obj_Listeners.Take());
    EXPECT_EQ(obj_Listeners.Listens(*ProbeTargetOf("127.0.0.1:" + obj_Listener.Port())), true);
    EXPECT_EQ(obj_Listeners.Listens(*ProbeTargetOf("[::1]:" + obj_Listener6.Port())), true);
    EXPECT_EQ(obj_Listeners.Listens(*ProbeTargetOf(obj_Dead.str_Address)), false);
    // Another loopback address is another address: the listener on 127.0.0.1 is not there.
    EXPECT_EQ(obj_Listeners.Listens(*ProbeTargetOf("127.0.0.2:" + obj_Listener.Port())), false);
    // An address of no interface here is not known: only a connection can tell.
    EXPECT_FALSE(obj_Listeners.Listens(*ProbeTargetOf("198.51.100.7:" + obj_Listener.Port())));
    // A listener that goes is seen gone once they are taken again.
    std::string str_Gone = "127.0.0.1:" + obj_Listener.Port();
    obj_Listener.Release();
    ASSERT_TRUE(obj_Listeners.Take());
    EXPECT_EQ(obj_Listeners.Listens(*ProbeTargetOf(str_Gone)), false);
}

}  // namespace
