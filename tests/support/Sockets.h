#pragma once
// Sockets of a test's own on the loopback addresses, and the process's open descriptors.

#include <cstddef>
#include <string>

namespace testsupport {

// A TCP (SOCK_STREAM, listening) or UDP (SOCK_DGRAM) socket bound on 127.0.0.1 (AF_INET) or
// ::1 (AF_INET6), on the given port or, with 0, on one the system picks. A TCP socket made with
// bl_Listen false holds its port without listening: a connection there is refused, and no other
// program can take the port, until Listen.
class LoopbackSocket {
  public:
    LoopbackSocket(int i_Type, int i_Family, int i_Port = 0, bool bl_Listen = true);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool Ok() const { return bl_Ok; }
    int Fd() const { return i_Fd; }
    std::string Port() const { return std::to_string(i_Port); }
    // Closes the socket; the port stays known.
    void Release();
    // A TCP socket made without listening starts listening.
    bool Listen();

  private:
    int i_Fd = -1;
    int i_Port = 0;
    bool bl_Ok = false;
};

// The number of descriptors the process has open.
std::size_t OpenDescriptorCount();

}  // namespace testsupport
