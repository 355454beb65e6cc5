#include "support/Sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {

LoopbackSocket::LoopbackSocket(int i_Type, int i_Family, int i_WantPort, bool bl_Listen) {
    i_Fd = ::socket(i_Family, i_Type | SOCK_CLOEXEC, 0);
    sockaddr_storage obj_Addr{};
    socklen_t i_Len = 0;
    auto* p_V4 = reinterpret_cast<sockaddr_in*>(&obj_Addr);
    auto* p_V6 = reinterpret_cast<sockaddr_in6*>(&obj_Addr);
    if (i_Family == AF_INET) {
        p_V4->sin_family = AF_INET;
        p_V4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        p_V4->sin_port = htons(static_cast<uint16_t>(i_WantPort));
        i_Len = sizeof *p_V4;
    } else {
        p_V6->sin6_family = AF_INET6;
        p_V6->sin6_addr = in6addr_loopback;
        p_V6->sin6_port = htons(static_cast<uint16_t>(i_WantPort));
        i_Len = sizeof *p_V6;
    }
    bl_Ok = i_Fd >= 0 && ::bind(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), i_Len) == 0 &&
            (i_Type != SOCK_STREAM || !bl_Listen || Listen()) &&
            ::getsockname(i_Fd, reinterpret_cast<sockaddr*>(&obj_Addr), &i_Len) == 0;
    i_Port = ntohs(i_Family == AF_INET ? p_V4->sin_port : p_V6->sin6_port);
}

LoopbackSocket::~LoopbackSocket() {
    Release();
}

bool LoopbackSocket::Listen() {
    return ::listen(i_Fd, 16) == 0;
}

void LoopbackSocket::Release() {
    if (i_Fd >= 0) {
        ::close(i_Fd);
        i_Fd = -1;
    }
}

std::size_t OpenDescriptorCount() {
    std::size_t i_Count = 0;
    for ([[maybe_unused]] const auto& obj_Entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        // The descriptor that the iteration itself holds on the directory is listed too, so
        // compare two counts with each other.
        ++i_Count;
    }
    return i_Count;
}

}  // namespace testsupport
