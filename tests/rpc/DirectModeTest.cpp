// The three operations over a direct connection to 127.0.0.1 (mode 1), against the simulated
// server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "rpc/Lrpc.h"
#include "rpc/RpcChannel.h"
#include "support/SimulatedServer.h"

namespace {

using testsupport::SimulatedServer;

class DirectMode : public ::testing::Test {
  protected:
    // Runs before each test, so a mode set by an earlier test does not carry over.
    void SetUp() override { SetEnv(1, 0); }
};

// The out-of-range ports catch a silent narrowing: cut to 32 bits, 4294967296 + 80 would become
// port 80, and cut to 16 bits, -1 would become 65535. Each must fail as unavailable instead of
// reaching some other server.
TEST_F(DirectMode, NothingListeningGivesFalseEmptyTextAndAnError) {
    // Port 0, a port where nothing listens, and ports no TCP connection can have.
    for (std::int64_t i_Port :
         {std::int64_t{0}, std::int64_t{testsupport::FreeTcpPort()}, std::int64_t{65536},
          std::int64_t{-1}, std::int64_t{4294967296 + 80}}) {
        SCOPED_TRACE(i_Port);
        EXPECT_FALSE(IsOrvantaStart(i_Port));
        RpcError obj_Err = ResetOrvantaLastError(i_Port);
        EXPECT_TRUE(obj_Err);
        EXPECT_EQ(obj_Err.Code(), RpcError::i_Unavailable);
        // A failed call and a server without an error both give empty text, so this function alone
        // cannot tell them apart.
        EXPECT_EQ(GetOrvantaLastError(i_Port), "");
    }
}

TEST_F(DirectMode, AConnectionThatIsNeverAnsweredFailsAtTheConnectLimit) {
    // A listener whose one-place queue is taken: the system drops further connection requests
    // unanswered.
    int i_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    // The port stays zero, so bind picks a free one, and getsockname below tells which.
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t i_Len = sizeof obj_Addr;
    ASSERT_EQ(::bind(i_Listener, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr), 0);
    // With a backlog of 0, Linux still holds one completed connection.
    ASSERT_EQ(::listen(i_Listener, 0), 0);
    ASSERT_EQ(::getsockname(i_Listener, reinterpret_cast<sockaddr*>(&obj_Addr), &i_Len), 0);
    std::vector<int> sli_Queued;
    // The first connection takes the only place and the second meets a full queue. Both sockets
    // are non-blocking, so connect returns at once instead of hanging the test.
    for (int i = 0; i < 2; ++i) {
        int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr);
        // The descriptors stay open until the end, since closing them early could change the state
        // of the queue under test.
        sli_Queued.push_back(i_Fd);
    }
    std::int64_t i_Port = ntohs(obj_Addr.sin_port);
    EXPECT_FALSE(IsOrvantaStart(i_Port));
    RpcError obj_Err = ResetOrvantaLastError(i_Port);
    EXPECT_EQ(obj_Err.Code(), RpcError::i_Unavailable);
    // A refused connection is unavailable as well, so only the message shows that the time limit
    // ended the attempt.
    EXPECT_NE(obj_Err.Message().find("i/o timeout"), std::string::npos) << obj_Err.Message();
    for (int i_Fd : sli_Queued) {
        ::close(i_Fd);
    }
    ::close(i_Listener);
}

TEST_F(DirectMode, AServerThatTakesTheConnectionAndNeverAnswersIsGivenUp) {
    // A listener that is never accepted from: the system completes the connections, and
    // nothing is ever read or answered.
    int i_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t i_Len = sizeof obj_Addr;
    ASSERT_EQ(::bind(i_Listener, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr), 0);
    // A backlog of 16 leaves room for both calls, so connecting succeeds and it is the wait for an
    // answer that has to end.
    ASSERT_EQ(::listen(i_Listener, 16), 0);
    ASSERT_EQ(::getsockname(i_Listener, reinterpret_cast<sockaddr*>(&obj_Addr), &i_Len), 0);
    std::int64_t i_Port = ntohs(obj_Addr.sin_port);
    // Without a limit on the call itself this would never return.
    EXPECT_FALSE(IsOrvantaStart(i_Port));
    EXPECT_EQ(GetOrvantaLastError(i_Port), "");
    ::close(i_Listener);
}

TEST_F(DirectMode, ServerAnsweringOkIsRunningAndItsLastErrorIsFetched) {
    SimulatedServer obj_Server({"--last-error", "Disk full on /var"});
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    // RpcError is false when there is no error, so EXPECT_FALSE means that the reset succeeded.
    EXPECT_FALSE(ResetOrvantaLastError(obj_Server.Port()));
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "Disk full on /var");
}

TEST_F(DirectMode, EmptyLastErrorGivesEmptyText) {
    SimulatedServer obj_Server({});
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "");
}

TEST_F(DirectMode, UnimplementedAnswerCountsAsNotRunning) {
    SimulatedServer obj_Server({"--answer", "unimplemented", "--last-error", "still here"});
    EXPECT_FALSE(IsOrvantaStart(obj_Server.Port()));
    // The server did answer the other calls.
    EXPECT_FALSE(ResetOrvantaLastError(obj_Server.Port()));
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "still here");
    // One recorded caller shows that the request did reach the server and was not repeated, so the
    // false above came from its answer and not from a failed connection.
    EXPECT_EQ(obj_Server.Peers("IsOrvantaStart").size(), 1u);
}

TEST_F(DirectMode, ControlDirectoryChangesAnswersWithoutRestart) {
    testsupport::TempDir obj_Control;
    SimulatedServer obj_Server({"--control-dir", obj_Control.Path()});
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "");
    // The file's presence is what counts, and it may be empty. The running server must notice it
    // at the next call.
    testsupport::WriteFile(obj_Control / "unimplemented", "");
    testsupport::WriteFile(obj_Control / "last-error", "Probe failed\n");
    EXPECT_FALSE(IsOrvantaStart(obj_Server.Port()));
    // Reset does not take the text away: it is shown once per cycle while the file exists.
    EXPECT_FALSE(ResetOrvantaLastError(obj_Server.Port()));
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "Probe failed");
    EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "Probe failed");
}

// A text of i_Size bytes of every value, line ends and invalid UTF-8 included.
std::string AnyBytes(std::size_t i_Size) {
    std::string str_Text(i_Size, '\0');
    for (std::size_t i = 0; i < i_Size; ++i) {
        // The i / 7 term shifts the pattern from one 256-byte block to the next, so a lost or
        // repeated block would be noticed. For i = 7 the sum is 917 + 1 = 918, which leaves 150.
        str_Text[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    }
    return str_Text;
}

TEST_F(DirectMode, ErrorTextArrivesByteForByteUpToAGenerousBound) {
    // The largest text whose reply (tag, length, text) fits the bound exactly.
    const std::size_t i_Largest = i_MaxLastErrorReply - 1 - 4;
    struct Case {
        const char* str_Name;
        std::string str_Text;
        bool bl_TooLong;
    };
    // The tag takes one byte, and the length takes four for any text from 2097152 to 268435455
    // bytes, so the text at the bound fills the reply exactly and one more byte is too many. The
    // text with a NUL is given its length of 10, since it would otherwise end after the "a".
    const Case a_Cases[] = {
        {"invalid UTF-8", "BAD\xff\xfeUTF8", false},
        {"NUL, escapes, line ends", std::string("a\0b\x1b[2J\r\n\n", 10), false},
        {"10 MB", AnyBytes(10 * 1000 * 1000), false},
        {"at the bound", AnyBytes(i_Largest), false},
        {"one byte beyond", AnyBytes(i_Largest + 1), true},
        {"17 MiB", AnyBytes(17 * 1024 * 1024), true},
    };
    testsupport::TempDir obj_Control;
    SimulatedServer obj_Server({"--control-dir", obj_Control.Path()});
    for (const Case& c : a_Cases) {
        SCOPED_TRACE(c.str_Name);
        // The server drops one line end at the end of the file.
        testsupport::WriteFile(obj_Control / "last-error", c.str_Text + "\n");
        LastErrorReply obj_Reply = FetchOrvantaLastError(obj_Server.Port());
        EXPECT_EQ(obj_Reply.bl_TooLong, c.bl_TooLong);
        if (c.bl_TooLong) {
            // A text that is too long is dropped whole, not cut, but its own size is still
            // reported, without the tag and length bytes.
            EXPECT_EQ(obj_Reply.i_Bytes, c.str_Text.size());
            EXPECT_EQ(obj_Reply.str_Msg, "");
        } else {
            EXPECT_EQ(obj_Reply.str_Msg.size(), c.str_Text.size());
            EXPECT_TRUE(obj_Reply.str_Msg == c.str_Text);  // (no print of megabytes)
        }
        EXPECT_TRUE(GetOrvantaLastError(obj_Server.Port()) == obj_Reply.str_Msg);
        // A refused reply must not spoil the next call to the same server.
        EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    }
}

// Three rounds of three calls should leave nine different client addresses. The set merges equal
// ones, so a reused connection would lower the count.
TEST_F(DirectMode, EveryCallOpensAFreshConnectionAndNothingIsCached) {
    SimulatedServer obj_Server({});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
        EXPECT_FALSE(ResetOrvantaLastError(obj_Server.Port()));
        EXPECT_EQ(GetOrvantaLastError(obj_Server.Port()), "");
    }
    std::set<std::string> set_Peers;
    // These are the names the server records, which for two of them differ from the client
    // functions.
    for (const char* str_Method : {"IsOrvantaStart", "ResetLastError", "GetLastError"}) {
        for (const std::string& str_Peer : obj_Server.Peers(str_Method)) {
            set_Peers.insert(str_Peer);
        }
    }
    EXPECT_EQ(set_Peers.size(), 9u);  // nine calls, nine client ports
    // Nothing is kept under this node's id after direct calls.
    EXPECT_EQ(P_ClientConnCtl->GetClientConn(ClientConnId(*p_NodeInfo)), nullptr);
}

TEST_F(DirectMode, DialGoesToTheGivenPortAndCloseEndsTheConnection) {
    SimulatedServer obj_Server({});
    auto [p_Conn, obj_Err] = DialToServer(obj_Server.Port(), *p_NodeInfo);
    ASSERT_FALSE(obj_Err);
    ASSERT_NE(p_Conn, nullptr);
    EXPECT_FALSE(p_Conn->IsDiscovery());
    grpc::ClientContext obj_Ctx;
    google::protobuf::Empty obj_In, obj_Out;
    EXPECT_TRUE(NewLrpcClient(p_Conn).IsOrvantaStart(&obj_Ctx, obj_In, &obj_Out).ok());
    ClientConnClose(p_Conn);
    // A ClientContext serves one call only, so the second call needs its own.
    grpc::ClientContext obj_Ctx2;
    grpc::Status obj_Status = NewLrpcClient(p_Conn).IsOrvantaStart(&obj_Ctx2, obj_In, &obj_Out);
    // The closed connection itself ends the call; the count below stays at 1 because the server
    // never sees it.
    EXPECT_EQ(obj_Status.error_code(), grpc::StatusCode::CANCELLED);
    EXPECT_EQ(obj_Server.Peers("IsOrvantaStart").size(), 1u);
}

TEST_F(DirectMode, MethodsTheServerDoesNotOfferGiveUnimplemented) {
    SimulatedServer obj_Server({});
    auto [p_Conn, obj_Err] = DialToServer(obj_Server.Port(), *p_NodeInfo);
    ASSERT_FALSE(obj_Err);
    grpc::ClientContext obj_Ctx;
    Lrpc::StopServiceByNameArg obj_In;
    obj_In.set_str_name("syslog");
    Lrpc::StopServiceByNameReturn obj_Out;
    // The raw status comes back through the client, unlike in IsOrvantaStart, which turns the same
    // answer into false.
    EXPECT_EQ(NewLrpcClient(p_Conn).StopServiceByName(&obj_Ctx, obj_In, &obj_Out).error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    ClientConnClose(p_Conn);
}

}  // namespace
