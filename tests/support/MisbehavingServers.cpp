#include "support/MisbehavingServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace testsupport {

HangingServer::HangingServer() : obj_Listener(SOCK_STREAM, AF_INET) {
    if (obj_Listener.Ok() && ::pipe2(a_Stop, O_CLOEXEC) == 0) {
        obj_Thread = std::thread([this] { Run(); });
    }
}

HangingServer::~HangingServer() {
    if (obj_Thread.joinable()) {
        (void)!::write(a_Stop[1], "x", 1);
        obj_Thread.join();
    }
    for (int i_Fd : a_Stop) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
    }
}

void HangingServer::Run() {
    // An empty SETTINGS frame, then a SETTINGS frame with the ACK flag.
    static const std::string str_Settings("\0\0\0\x04\0\0\0\0\0\0\0\0\x04\x01\0\0\0\0", 18);
    std::vector<pollfd> sli_Fds = {{a_Stop[0], POLLIN, 0}, {obj_Listener.Fd(), POLLIN, 0}};
    while (::poll(sli_Fds.data(), sli_Fds.size(), -1) >= 0 && sli_Fds[0].revents == 0) {
        if (sli_Fds[1].revents & POLLIN) {
            int i_Conn = ::accept4(obj_Listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (i_Conn >= 0) {
                (void)!::send(i_Conn, str_Settings.data(), str_Settings.size(), MSG_NOSIGNAL);
                sli_Fds.push_back({i_Conn, POLLIN, 0});
            }
        }
        for (std::size_t i = sli_Fds.size(); i-- > 2;) {
            if (sli_Fds[i].revents == 0) {
                continue;
            }
            char a_Buf[4096];
            if (::recv(sli_Fds[i].fd, a_Buf, sizeof a_Buf, MSG_DONTWAIT) <= 0) {
                ::close(sli_Fds[i].fd);
                sli_Fds.erase(sli_Fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (std::size_t i = 2; i < sli_Fds.size(); ++i) {
        ::close(sli_Fds[i].fd);
    }
}

ScriptedServer::ScriptedServer(Script fn_Script)
    : obj_Listener(SOCK_STREAM, AF_INET), fn_Script(std::move(fn_Script)) {
    if (obj_Listener.Ok()) {
        obj_Thread = std::thread([this] { Run(); });
    }
}

ScriptedServer::~ScriptedServer() {
    // Stop comes before join, or Run would go on polling and join would not return. Without a
    // working listener no thread was started, hence the joinable test.
    Stop();
    if (obj_Thread.joinable()) {
        obj_Thread.join();
    }
}

void ScriptedServer::Stop() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    bl_Stop = true;
    obj_Stopped.notify_all();
}

bool ScriptedServer::Stopping() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return bl_Stop;
}

int ScriptedServer::PeerCloses() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return i_PeerCloses;
}

void ScriptedServer::Run() {
    while (!Stopping()) {
        // The 50 ms limit lets the loop look at the stop flag even when nobody connects.
        // Connections are served one after another, and Run closes each, so a script must not
        // close it.
        pollfd obj_Poll{obj_Listener.Fd(), POLLIN, 0};
        if (::poll(&obj_Poll, 1, 50) <= 0) {
            continue;
        }
        int i_Conn = ::accept4(obj_Listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (i_Conn < 0) {
            continue;
        }
        fn_Script(*this, i_Conn);
        ::close(i_Conn);
    }
}

bool ScriptedServer::Wait(int i_Conn, std::chrono::milliseconds obj_Time) {
    // True means the full time has passed; false means a stop or a gone peer. Bytes that arrive
    // meanwhile are read and dropped without ending the wait.
    auto t_End = std::chrono::steady_clock::now() + obj_Time;
    for (;;) {
        if (Stopping()) {
            return false;
        }
        auto i_Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          t_End - std::chrono::steady_clock::now())
                          .count();
        if (i_Left <= 0) {
            return true;
        }
        // In short steps, so that a stop is noticed soon.
        pollfd obj_Poll{i_Conn, POLLIN | POLLRDHUP, 0};
        if (::poll(&obj_Poll, 1, static_cast<int>(std::min<long long>(i_Left, 50))) <= 0) {
            continue;
        }
        char a_Buf[4096];
        ssize_t i_Read = ::recv(i_Conn, a_Buf, sizeof a_Buf, MSG_DONTWAIT);
        // Zero is an orderly close by the peer; EAGAIN and EINTR only mean that nothing was read
        // this time, and other errors count as a close.
        if (i_Read == 0 || (i_Read < 0 && errno != EAGAIN && errno != EINTR)) {
            std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
            ++i_PeerCloses;
            return false;
        }
    }
}

void ScriptedServer::Hold(int i_Conn) {
    while (Wait(i_Conn, std::chrono::seconds(1))) {
    }
}

bool ScriptedServer::Send(int i_Conn, std::string_view str_Bytes) {
    while (!str_Bytes.empty()) {
        ssize_t i_Sent = ::send(i_Conn, str_Bytes.data(), str_Bytes.size(), MSG_NOSIGNAL);
        if (i_Sent < 0 && errno == EINTR) {
            continue;
        }
        if (i_Sent <= 0) {
            std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
            ++i_PeerCloses;
            return false;
        }
        str_Bytes.remove_prefix(static_cast<size_t>(i_Sent));
    }
    return true;
}

bool ScriptedServer::Drip(int i_Conn, std::string_view str_Bytes,
                          std::chrono::milliseconds obj_Every) {
    // There is a pause after the last byte too: 5 bytes at 100 ms take about 500 ms.
    for (char c : str_Bytes) {
        if (!Send(i_Conn, std::string_view(&c, 1)) || !Wait(i_Conn, obj_Every)) {
            return false;
        }
    }
    return true;
}

void ScriptedServer::Reset(int i_Conn) {
    // Linger switched on with a time of 0 makes the close send a reset instead of an orderly end;
    // that close is Run's, once the script returns.
    linger obj_Linger{1, 0};
    ::setsockopt(i_Conn, SOL_SOCKET, SO_LINGER, &obj_Linger, sizeof obj_Linger);
}

DroppingAddresses::DroppingAddresses(int i_Count, int i_Port) {
    for (int i = 0; i < i_Count && str_Problem.empty(); ++i) {
        std::string str_Address = "127.0.0." + std::to_string(2 + i);
        sockaddr_in obj_Addr{};
        obj_Addr.sin_family = AF_INET;
        obj_Addr.sin_port = htons(static_cast<uint16_t>(i_Port));
        ::inet_pton(AF_INET, str_Address.c_str(), &obj_Addr.sin_addr);
        auto* p_Addr = reinterpret_cast<sockaddr*>(&obj_Addr);
        int i_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Stored before the check, so that the destructor closes it on failure too; a -1 is
        // skipped there.
        sli_Fds.push_back(i_Listener);
        // A backlog of 0 takes one connection into the queue; nothing ever accepts it.
        if (i_Listener < 0 || ::bind(i_Listener, p_Addr, sizeof obj_Addr) != 0 ||
            ::listen(i_Listener, 0) != 0) {
            str_Problem = "listening on " + str_Address + ": " + std::strerror(errno);
            break;
        }
        sli_Addresses.push_back(str_Address);
        // Connections fill the queue until one is left hanging: from then on the system drops
        // every attempt.
        bool bl_Full = false;
        for (int i_Fill = 0; i_Fill < 4 && !bl_Full; ++i_Fill) {
            int i_Conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sli_Fds.push_back(i_Conn);
            ::connect(i_Conn, p_Addr, sizeof obj_Addr);
            pollfd obj_Poll{i_Conn, POLLOUT, 0};
            // poll gives 0 when the connect has neither succeeded nor failed within 300 ms, the
            // sign that the queue is full.
            bl_Full = ::poll(&obj_Poll, 1, 300) == 0;
        }
        if (!bl_Full) {
            str_Problem = "the queue of " + str_Address + " takes every connection";
        }
    }
}

DroppingAddresses::~DroppingAddresses() {
    // The queues stay full only while these sockets are open, so they are kept for the object's
    // whole life.
    for (int i_Fd : sli_Fds) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
    }
}

std::string DroppingAddresses::HostsLines(const std::string& str_Name) const {
    std::string str_Lines;
    for (const std::string& str_Address : sli_Addresses) {
        str_Lines += str_Address + " " + str_Name + "\n";
    }
    return str_Lines;
}

SlowDnsServer::SlowDnsServer(const std::string& str_Listen, const std::string& str_NewAddress,
                             std::chrono::milliseconds obj_NewDelay)
    : str_Address(str_NewAddress), obj_Delay(obj_NewDelay) {
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_port = htons(53);
    ::inet_pton(AF_INET, str_Listen.c_str(), &obj_Addr.sin_addr);
    i_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (i_Fd < 0 || ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
        str_Problem = "listening on " + str_Listen + ":53: " + std::strerror(errno);
        return;
    }
    obj_Thread = std::thread([this] { Run(); });
}

SlowDnsServer::~SlowDnsServer() {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
        bl_Stop = true;
    }
    if (obj_Thread.joinable()) {
        obj_Thread.join();
    }
    if (i_Fd >= 0) {
        ::close(i_Fd);
    }
}

int SlowDnsServer::Answers() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return i_Answers;
}

void SlowDnsServer::Run() {
    struct Question {
        std::chrono::steady_clock::time_point t_Due;
        sockaddr_in obj_From;
        std::string str_Reply;
    };
    std::deque<Question> sli_Waiting;
    for (;;) {
        {
            std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
            if (bl_Stop) {
                return;
            }
        }
        while (!sli_Waiting.empty() &&
               sli_Waiting.front().t_Due <= std::chrono::steady_clock::now()) {
            const Question& q = sli_Waiting.front();
            ::sendto(i_Fd, q.str_Reply.data(), q.str_Reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&q.obj_From), sizeof q.obj_From);
            sli_Waiting.pop_front();
            std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
            ++i_Answers;
        }
        pollfd obj_Poll{i_Fd, POLLIN, 0};
        if (::poll(&obj_Poll, 1, 20) <= 0) {
            continue;
        }
        unsigned char a_Query[512];
        Question q{std::chrono::steady_clock::now() + obj_Delay, {}, {}};
        socklen_t i_FromLen = sizeof q.obj_From;
        ssize_t n = ::recvfrom(i_Fd, a_Query, sizeof a_Query, 0,
                               reinterpret_cast<sockaddr*>(&q.obj_From), &i_FromLen);
        if (n < 12) {
            continue;
        }
        // The question: the name's labels from byte 12 to the empty one, then type and class.
        size_t i_End = 12;
        while (i_End < static_cast<size_t>(n) && a_Query[i_End] != 0) {
            i_End += 1 + a_Query[i_End];
        }
        i_End += 5;
        if (i_End > static_cast<size_t>(n)) {
            continue;
        }
        bool bl_A = a_Query[i_End - 4] == 0 && a_Query[i_End - 3] == 1;
        // The header: its id, a response with recursion as asked and available, no error, the
        // question once and the answer when there is one.
        std::string& r = q.str_Reply;
        r.assign(reinterpret_cast<const char*>(a_Query), 2);
        r += static_cast<char>(0x80 | (a_Query[2] & 0x01));
        r += static_cast<char>(0x80);
        r += std::string("\x00\x01\x00", 3) + static_cast<char>(bl_A ? 1 : 0);
        r += std::string(4, '\0');
        r.append(reinterpret_cast<const char*>(a_Query) + 12, i_End - 12);
        if (bl_A) {
            in_addr obj_Address{};
            ::inet_pton(AF_INET, str_Address.c_str(), &obj_Address);
            // The name by a pointer to the question's, type A, class IN, 60 s, four bytes.
            r += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
            r.append(reinterpret_cast<const char*>(&obj_Address), 4);
        }
        sli_Waiting.push_back(std::move(q));
    }
}

}  // namespace testsupport
