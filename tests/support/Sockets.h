#pragma once
// Sockets of a test's own on the loopback addresses, and the process's open descriptors.

#include <cstddef>
#include <string>

namespace testsupport {

// A TCP (SOCK_STREAM, listening) or UDP (SOCK_DGRAM) socket bound on 127.0.0.1 (AF_INET) or
// ::1 (AF_INET6), on the given port or, with 0, on one the system picks.
class LoopbackSocket {
  public:
    LoopbackSocket(int i_Type, int i_Family, int i_Port = 0);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool Ok() const { return bl_Ok; }
    int Fd() const { return i_Fd; }
    std::string Port() const { return std::to_string(i_Port); }
    // Closes the socket; the port stays known.
    void Release();

  private:
    int i_Fd = -1;
    int i_Port = 0;
    bool bl_Ok = false;
};

// The number of descriptors the process has open.
std::size_t OpenDescriptorCount();

}  // namespace testsupport
