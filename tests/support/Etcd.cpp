/*
 * Runs a private etcd process for a test and talks to it over hand-written HTTP on the loopback
 * interface. Launch spawns the binary and polls Healthy until the server answers or its process
 * ends; the constructor calls it with fresh ports, while Start and Wipe reuse the ports already
 * chosen. Puts, deletes, health checks and metrics go through HttpRequest, which opens one
 * connection per call. The shared state is the process id: positive while a child is owned, -1
 * once it has been stopped or reaped.
 */
#include "support/Etcd.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char* str_EtcdBinary = "/usr/bin/etcd";

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a connection closed by the
// peer into a plain failure instead of a SIGPIPE that would end the test program.
bool SendAll(int i_Fd, const std::string& str_Data) {
    std::size_t i_Done = 0;
    while (i_Done < str_Data.size()) {
        ssize_t n = ::send(i_Fd, str_Data.data() + i_Done, str_Data.size() - i_Done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        i_Done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string Base64(const std::string& str_Data) {
    static const char a_Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string str_Out;
    std::size_t i = 0;
    // Three bytes become four digits of six bits each: "key" is 0x6B6579, giving the indexes 26,
    // 54, 21 and 57, so "a2V5". Testing i + 2 < size, not i < size - 2, avoids an unsigned wrap on
    // short input.
    for (; i + 2 < str_Data.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(str_Data[i]) << 16) |
                     (static_cast<unsigned char>(str_Data[i + 1]) << 8) |
                     static_cast<unsigned char>(str_Data[i + 2]);
        str_Out += a_Digits[v >> 18];
        str_Out += a_Digits[(v >> 12) & 63];
        str_Out += a_Digits[(v >> 6) & 63];
        str_Out += a_Digits[v & 63];
    }
    // One or two bytes are left over and get padded with '='. For "M" (77) v is 0x4D0000, the
    // indexes are 19 and 16, and the result is "TQ=="; two bytes give three digits and one '='.
    if (i < str_Data.size()) {
        unsigned v = static_cast<unsigned char>(str_Data[i]) << 16;
        if (i + 1 < str_Data.size()) {
            v |= static_cast<unsigned char>(str_Data[i + 1]) << 8;
        }
        str_Out += a_Digits[v >> 18];
        str_Out += a_Digits[(v >> 12) & 63];
        str_Out += i + 1 < str_Data.size() ? a_Digits[(v >> 6) & 63] : '=';
        str_Out += '=';
    }
    return str_Out;
}

int HttpRequest(int i_Port, const std::string& str_Method, const std::string& str_Path,
                const std::string& str_Body, std::string& str_Reply) {
    str_Reply.clear();
    int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (i_Fd < 0) {
        return 0;
    }
    // The limits hold for each single send or recv, not for the whole exchange. A recv that times
    // out ends the read loop below, and whatever has arrived by then is still parsed.
    timeval obj_Limit{10, 0};
    ::setsockopt(i_Fd, SOL_SOCKET, SO_RCVTIMEO, &obj_Limit, sizeof obj_Limit);
    ::setsockopt(i_Fd, SOL_SOCKET, SO_SNDTIMEO, &obj_Limit, sizeof obj_Limit);
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_port = htons(static_cast<uint16_t>(i_Port));
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
        ::close(i_Fd);
        return 0;
    }
    // HTTP/1.0: the reply comes whole, without chunks, and the server closes the connection.
    std::ostringstream obj_Request;
    obj_Request << str_Method << " " << str_Path << " HTTP/1.0\r\n"
                << "Host: 127.0.0.1:" << i_Port << "\r\n"
                << "Content-Type: application/json\r\n"
                << "Content-Length: " << str_Body.size() << "\r\n\r\n"
                << str_Body;
    std::string str_Raw;
    if (SendAll(i_Fd, obj_Request.str())) {
        char a_Buf[16384];
        for (;;) {
            ssize_t n = ::recv(i_Fd, a_Buf, sizeof a_Buf, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            str_Raw.append(a_Buf, static_cast<std::size_t>(n));
        }
    }
    ::close(i_Fd);
    int i_Status = 0;
    // For "HTTP/1.0 200 OK" the first space is at 8, so atoi starts at 9 and stops after 200. A
    // reply that does not begin with "HTTP/" leaves the status at 0.
    if (str_Raw.rfind("HTTP/", 0) == 0) {
        std::size_t i_Space = str_Raw.find(' ');
        if (i_Space != std::string::npos) {
            i_Status = std::atoi(str_Raw.c_str() + i_Space + 1);
        }
    }
    std::size_t i_BodyAt = str_Raw.find("\r\n\r\n");
    if (i_BodyAt != std::string::npos) {
        str_Reply = str_Raw.substr(i_BodyAt + 4);
    }
    return i_Status;
}

EtcdServer::EtcdServer() {
    // A port taken by someone else between choosing and binding makes etcd exit: try others.
    for (int i_Try = 0; i_Try < 5; ++i_Try) {
        i_ClientPort = FreeTcpPort();
        i_PeerPort = FreeTcpPort();
        // Both calls may give the same port, on which the client and peer listeners would clash;
        // such a pair just uses up a try.
        if (i_ClientPort != i_PeerPort && Launch()) {
            return;
        }
    }
    throw std::runtime_error("etcd did not start; see " + obj_Dir / "etcd.log");
}

EtcdServer::~EtcdServer() {
    Stop();
}

void EtcdServer::Stop() {
    // With the id set to -1 a second Stop does nothing, and an id the system may have given to
    // another process is not signalled.
    if (i_Pid > 0) {
        StopProcess(i_Pid, std::chrono::milliseconds(10000));
        i_Pid = -1;
    }
}

void EtcdServer::Start() {
    Stop();
    // The ports were just released; a few tries cover a slow release or a brief clash.
    for (int i_Try = 0; i_Try < 5; ++i_Try) {
        if (Launch()) {
            return;
        }
        ::usleep(200 * 1000);
    }
    throw std::runtime_error("etcd did not start again; see " + obj_Dir / "etcd.log");
}

void EtcdServer::Wipe() {
    Stop();
    RemoveAll(obj_Dir / "data");
    Start();
}

// Expects no child to be running, since it overwrites i_Pid. On false the child is gone and i_Pid
// is -1, so the caller may try again. The member name "test" has to match the one in
// --initial-cluster.
bool EtcdServer::Launch() {
    std::string str_Client = "http://127.0.0.1:" + std::to_string(i_ClientPort);
    std::string str_Peer = "http://127.0.0.1:" + std::to_string(i_PeerPort);
    // Short heartbeat and election times: a single member elects itself almost at once.
    i_Pid = SpawnBackground({str_EtcdBinary,
                             "--name",
                             "test",
                             "--data-dir",
                             obj_Dir / "data",
                             "--listen-client-urls",
                             str_Client,
                             "--advertise-client-urls",
                             str_Client,
                             "--listen-peer-urls",
                             str_Peer,
                             "--initial-advertise-peer-urls",
                             str_Peer,
                             "--initial-cluster",
                             "test=" + str_Peer,
                             "--heartbeat-interval",
                             "10",
                             "--election-timeout",
                             "100",
                             "--logger",
                             "zap",
                             "--log-level",
                             "error"},
                            obj_Dir / "etcd.log");
    // The wait ends with true in two cases, a healthy server and an exited child; i_Pid tells them
    // apart. Exit is checked first, so that once the child is reaped, another server on the same
    // port is not asked in its place.
    bool bl_Up = WaitUntil(
        [&] {
            int i_Status = 0;
            if (::waitpid(i_Pid, &i_Status, WNOHANG) == i_Pid) {
                i_Pid = -1;
                return true;  // exited: give up on these ports
            }
            return Healthy();
        },
        std::chrono::milliseconds(30000));
    if (!bl_Up || i_Pid < 0) {
        Stop();
        return false;
    }
    return true;
}

bool EtcdServer::Healthy() {
    std::string str_Reply;
    return HttpRequest(i_ClientPort, "GET", "/health", "", str_Reply) == 200 &&
           str_Reply.find("\"health\":\"true\"") != std::string::npos;
}

bool EtcdServer::Put(const std::string& str_Key, const std::string& str_Value) {
    std::string str_Reply;
    // The gateway takes keys and values as Base64, whose digits need no escaping inside a JSON
    // string.
    return HttpRequest(
               i_ClientPort, "POST", "/v3/kv/put",
               "{\"key\":\"" + Base64(str_Key) + "\",\"value\":\"" + Base64(str_Value) + "\"}",
               str_Reply) == 200;
}

bool EtcdServer::Delete(const std::string& str_Key) {
    std::string str_Reply;
    // Without a range_end the request covers just this one key; deleting an absent key also gives
    // 200.
    return HttpRequest(i_ClientPort, "POST", "/v3/kv/deleterange",
                       "{\"key\":\"" + Base64(str_Key) + "\"}", str_Reply) == 200;
}

std::string EtcdServer::Metrics() {
    std::string str_Reply;
    if (HttpRequest(i_ClientPort, "GET", "/metrics", "", str_Reply) != 200) {
        return "";
    }
    return str_Reply;
}

double EtcdServer::Metric(const std::string& str_Name) {
    std::istringstream obj_In(Metrics());
    std::string str_Line;
    while (std::getline(obj_In, str_Line)) {
        // The space after the name keeps "a" from matching "a_total 5"; a metric with labels is
        // found only when str_Name includes them. For "a_total 5" the number starts at index 8.
        if (str_Line.rfind(str_Name + " ", 0) == 0) {
            return std::stod(str_Line.substr(str_Name.size() + 1));
        }
    }
    return -1;
}

}  // namespace testsupport
