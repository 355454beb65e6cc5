/*
 * Formats host:port text and opens plain TCP connections to the loopback address. The connect
 * starts without blocking and poll awaits its outcome, so the caller's limit can end the wait.
 * Each failure after the socket is created closes it; on success the caller owns the descriptor.
 */
#include "rpc/ClientConn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

std::string JoinHostPort(const std::string& str_Host, std::int64_t i_Port) {
    std::string str_Port = std::to_string(i_Port);
    // Brackets keep the port separable: "::1" with port 80 gives "[::1]:80".
    if (str_Host.find(':') != std::string::npos) {
        return "[" + str_Host + "]:" + str_Port;
    }
    return str_Host + ":" + str_Port;
}

int ConnectLoopback(std::int64_t i_Port, int i_LimitMs, RpcError& obj_Err) {
    std::string str_Lead = "dial tcp " + JoinHostPort("127.0.0.1", i_Port) + ": ";
    // Checked before the cast to 16 bits below, which would turn 65536 into port 0.
    if (i_Port < 0 || i_Port > 65535) {
        obj_Err = RpcError(RpcError::i_Unavailable, str_Lead + "invalid port");
        return -1;
    }
    int i_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (i_Fd < 0) {
        obj_Err = RpcError(RpcError::i_Unavailable, str_Lead + "socket: " + std::strerror(errno));
        return -1;
    }
    sockaddr_in obj_Addr{};
    obj_Addr.sin_family = AF_INET;
    obj_Addr.sin_port = htons(static_cast<std::uint16_t>(i_Port));
    obj_Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int i_Err = 0;
    if (::connect(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), sizeof obj_Addr) != 0) {
        i_Err = errno;
    }
    if (i_Err == EINPROGRESS || i_Err == EINTR) {
        // The attempt goes on in the background; wait for its outcome, or for the limit.
        auto t_End = std::chrono::steady_clock::now() + std::chrono::milliseconds(i_LimitMs);
        for (;;) {
            // -1 lets poll wait without end.
            int i_Wait = -1;
            if (i_LimitMs > 0) {
                // Recomputed each round, so an interrupted poll does not restart the limit.
                // Rounding up turns 0.4 ms into 1, not an early time-out; the floor of 0 keeps a
                // passed deadline from becoming an endless wait.
                auto obj_Left = std::chrono::ceil<std::chrono::milliseconds>(
                    t_End - std::chrono::steady_clock::now());
                i_Wait = static_cast<int>(std::max<std::int64_t>(obj_Left.count(), 0));
            }
            pollfd obj_Poll{i_Fd, POLLOUT, 0};
            int i_Ready = ::poll(&obj_Poll, 1, i_Wait);
            if (i_Ready > 0) {
                socklen_t i_Len = sizeof i_Err;
                // Writable means only that the attempt ended. SO_ERROR replaces EINPROGRESS in
                // i_Err with the outcome, 0 when connected.
                if (::getsockopt(i_Fd, SOL_SOCKET, SO_ERROR, &i_Err, &i_Len) != 0) {
                    i_Err = errno;
                }
                break;
            }
            if (i_Ready == 0) {
                ::close(i_Fd);
                obj_Err = RpcError(RpcError::i_Unavailable, str_Lead + "i/o timeout");
                return -1;
            }
            if (errno != EINTR) {
                i_Err = errno;
                break;
            }
        }
    }
    if (i_Err != 0) {
        ::close(i_Fd);
        obj_Err = RpcError(RpcError::i_Unavailable, str_Lead + "connect: " + std::strerror(i_Err));
        return -1;
    }
    return i_Fd;
}
