#pragma once
// Whether anything listens at a registered address, found out without gRPC. Discovery asks
// before it has gRPC connect to an address, so that an address where nothing listens costs
// next to nothing (no channel, no timers, nothing for gRPC's executor), however many such
// addresses etcd holds.
//
// For an address of this host (loopback, or an address of one of its interfaces) the list of
// the host's listening TCP sockets answers at once, for any number of addresses, without a
// connection (LocalListeners). Elsewhere a connection attempt made by hand answers
// (AddressProbe); it may take a while, and is then looked at again later.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ProbeTarget {
    sockaddr_storage obj_Addr{};
    socklen_t i_Length = 0;
};

// The socket address of a registered "IPv4:port" or "[IPv6]:port"; nothing for a host name
// (which only gRPC's resolver looks up) or anything else.
std::optional<ProbeTarget> ProbeTargetOf(const std::string& str_Address);

enum class ProbeResult {
    Listening,  // the connection was taken (and has been closed again)
    Refused,    // refused, unreachable, or no socket to be had
    Pending     // no answer yet: look at it again with CheckProbe
};

class AddressProbe {
  public:
    AddressProbe() = default;
    ~AddressProbe() { Close(); }
    AddressProbe(const AddressProbe&) = delete;
    AddressProbe& operator=(const AddressProbe&) = delete;

    // Starts an attempt (closing one under way) and gives its outcome when the system has it
    // at once.
    ProbeResult Start(const ProbeTarget& obj_Target);
    // The outcome of the attempt under way, without waiting.
    ProbeResult Check();
    bool UnderWay() const { return i_Fd >= 0; }
    // Gives the attempt up.
    void Close();

  private:
    ProbeResult Finish(ProbeResult e_Result);

    int i_Fd = -1;
};

// The TCP sockets listening on this host, taken at one moment through the kernel's socket
// diagnostics (as "ss -tl" lists them), with the host's own addresses.
class LocalListeners {
  public:
    // Takes them now; false when the system gives no such list, and nothing is known then.
    bool Take();
    // Whether something listens at the target, when it is an address of this host and the
    // list was taken; nothing otherwise.
    std::optional<bool> Listens(const ProbeTarget& obj_Target) const;

  private:
    using Bytes = std::array<std::uint8_t, 16>;  // an IPv4 address in its first four
    struct Listener {
        int i_Family;
        Bytes a_Addr;
    };
    bool TakeFamily(int i_Family);
    bool IsLocal(int i_Family, const Bytes& a_Addr) const;
    bool Matches(int i_Family, const Bytes& a_Addr, std::uint16_t i_Port) const;

    bool bl_Taken = false;
    std::unordered_multimap<std::uint16_t, Listener> map_Listeners;  // by port
    std::vector<Listener> sli_HostAddresses;
};
