/*
 * Turns a registered address into a socket address and finds out whether a TCP server accepts
 * connections there. ProbeTargetOf produces the ProbeTarget that both ways of asking take.
 * LocalListeners needs Take before Listens: Take gathers a snapshot of listening sockets and
 * interface addresses, and Listens then only searches it, giving no answer for an address it
 * cannot judge. AddressProbe holds one non-blocking socket between Start and a later Check, and
 * closes it as soon as the outcome is known.
 */
#include "rpc/AddressProbe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8080" gives port 8080
// and host "[::1]", of which inet_pton sees "::1".
std::optional<ProbeTarget> ProbeTargetOf(const std::string& str_Address) {
    std::size_t i_Colon = str_Address.rfind(':');
    // Requires one to five digits after the colon, so std::stoi below can neither throw nor
    // overflow: the largest value it meets is 99999, which the range check then turns away.
    if (i_Colon == std::string::npos || i_Colon + 1 >= str_Address.size() ||
        str_Address.size() - i_Colon - 1 > 5 ||
        str_Address.find_first_not_of("0123456789", i_Colon + 1) != std::string::npos) {
        return std::nullopt;
    }
    int i_Port = std::stoi(str_Address.substr(i_Colon + 1));
    if (i_Port < 1 || i_Port > 65535) {
        return std::nullopt;
    }
    std::string str_Host = str_Address.substr(0, i_Colon);
    ProbeTarget obj_Target;
    // Both pointers view the same zeroed storage; the family set on success tells later readers
    // which view holds.
    auto* p_V4 = reinterpret_cast<sockaddr_in*>(&obj_Target.obj_Addr);
    auto* p_V6 = reinterpret_cast<sockaddr_in6*>(&obj_Target.obj_Addr);
    if (::inet_pton(AF_INET, str_Host.c_str(), &p_V4->sin_addr) == 1) {
        p_V4->sin_family = AF_INET;
        p_V4->sin_port = htons(static_cast<std::uint16_t>(i_Port));
        obj_Target.i_Length = sizeof(sockaddr_in);
        return obj_Target;
    }
    // The brackets are required: "::1:8080" would split into host "::1" and is turned down here.
    if (str_Host.size() > 2 && str_Host.front() == '[' && str_Host.back() == ']' &&
        ::inet_pton(AF_INET6, str_Host.substr(1, str_Host.size() - 2).c_str(), &p_V6->sin6_addr) ==
            1) {
        p_V6->sin6_family = AF_INET6;
        p_V6->sin6_port = htons(static_cast<std::uint16_t>(i_Port));
        obj_Target.i_Length = sizeof(sockaddr_in6);
        return obj_Target;
    }
    return std::nullopt;
}

ProbeResult AddressProbe::Start(const ProbeTarget& obj_Target) {
    Close();
    i_Fd = ::socket(obj_Target.obj_Addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (i_Fd < 0) {
        return ProbeResult::Refused;
    }
    if (::connect(i_Fd, reinterpret_cast<const sockaddr*>(&obj_Target.obj_Addr),
                  obj_Target.i_Length) == 0) {
        return Finish(ProbeResult::Listening);
    }
    // EINPROGRESS is the usual answer of a non-blocking connect. After EINTR the attempt also goes
    // on in the background, so both cases are settled by polling.
    if (errno != EINPROGRESS && errno != EINTR) {
        return Finish(ProbeResult::Refused);
    }
    // On this host the handshake, or the refusal, has been handled by the time connect returns.
    return Check();
}

// With no attempt under way the answer is Refused, so callers ask UnderWay first, as
// DiscoveryConn::CheckProbes does.
ProbeResult AddressProbe::Check() {
    if (i_Fd < 0) {
        return ProbeResult::Refused;
    }
    // A refused connection ends this poll too, because error conditions are reported without being
    // asked for. The zero time-out keeps the caller's thread from waiting.
    pollfd obj_Poll{i_Fd, POLLOUT, 0};
    if (::poll(&obj_Poll, 1, 0) <= 0) {
        return ProbeResult::Pending;
    }
    // Being writable only says that the attempt has ended; SO_ERROR tells how, with 0 for an
    // established connection.
    int i_Error = 0;
    socklen_t i_Length = sizeof i_Error;
    if (::getsockopt(i_Fd, SOL_SOCKET, SO_ERROR, &i_Error, &i_Length) != 0) {
        i_Error = errno;
    }
    return Finish(i_Error == 0 ? ProbeResult::Listening : ProbeResult::Refused);
}

ProbeResult AddressProbe::Finish(ProbeResult e_Result) {
    Close();
    return e_Result;
}

void AddressProbe::Close() {
    if (i_Fd >= 0) {
        ::close(i_Fd);
        // Makes a second Close harmless, which matters because Start, Finish and the destructor
        // all call it.
        i_Fd = -1;
    }
}

namespace {

constexpr std::uint8_t a_Any[16] = {};

// An address's bytes, an IPv4 one in the first four.
template <typename T>
std::array<std::uint8_t, 16> BytesOf(const T& obj_In) {
    // The unused bytes stay zero, so two IPv4 addresses can be compared as whole 16-byte arrays.
    std::array<std::uint8_t, 16> a_Bytes{};
    std::memcpy(a_Bytes.data(), &obj_In, std::min(sizeof obj_In, a_Bytes.size()));
    return a_Bytes;
}

}  // namespace

bool LocalListeners::Take() {
    bl_Taken = false;
    map_Listeners.clear();
    sli_HostAddresses.clear();
    // Both families must succeed: with half a list, a server listening in the other family would
    // be reported as absent.
    if (!TakeFamily(AF_INET) || !TakeFamily(AF_INET6)) {
        map_Listeners.clear();
        return false;
    }
    ifaddrs* p_List = nullptr;
    if (::getifaddrs(&p_List) != 0) {
        map_Listeners.clear();
        return false;
    }
    for (ifaddrs* p = p_List; p != nullptr; p = p->ifa_next) {
        // An interface entry may come without an address.
        if (p->ifa_addr == nullptr) {
            continue;
        }
        if (p->ifa_addr->sa_family == AF_INET) {
            sli_HostAddresses.push_back(
                {AF_INET, BytesOf(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr)});
        } else if (p->ifa_addr->sa_family == AF_INET6) {
            sli_HostAddresses.push_back(
                {AF_INET6, BytesOf(reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr)});
        }
    }
    ::freeifaddrs(p_List);
    // Set last, so that after a failure at an earlier step Listens gives no answer instead of a
    // false "nothing listens".
    bl_Taken = true;
    return true;
}

// Sends one dump request and reads the kernel's reply, which may span several datagrams with
// several messages each, until NLMSG_DONE. An error midway returns false, and Take then discards
// what was already added.
bool LocalListeners::TakeFamily(int i_Family) {
    int i_Fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (i_Fd < 0) {
        return false;
    }
    struct {
        nlmsghdr obj_Header;
        inet_diag_req_v2 obj_Request;
    } obj_Message{};
    obj_Message.obj_Header.nlmsg_len = sizeof obj_Message;
    obj_Message.obj_Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    obj_Message.obj_Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    obj_Message.obj_Request.sdiag_family = static_cast<std::uint8_t>(i_Family);
    obj_Message.obj_Request.sdiag_protocol = IPPROTO_TCP;
    // A bit mask of TCP states: TCP_LISTEN is 10, so this is 1024 and leaves out connected
    // sockets.
    obj_Message.obj_Request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl obj_Kernel{};
    obj_Kernel.nl_family = AF_NETLINK;
    if (::sendto(i_Fd, &obj_Message, sizeof obj_Message, 0,
                 reinterpret_cast<sockaddr*>(&obj_Kernel), sizeof obj_Kernel) < 0) {
        ::close(i_Fd);
        return false;
    }
    // Aligned because the messages are read in place as nlmsghdr.
    alignas(nlmsghdr) char a_Buffer[32768];
    bool bl_Done = false;
    bool bl_Ok = true;
    while (!bl_Done && bl_Ok) {
        ssize_t i_Got = ::recv(i_Fd, a_Buffer, sizeof a_Buffer, 0);
        if (i_Got < 0 && errno == EINTR) {
            continue;
        }
        if (i_Got <= 0) {
            bl_Ok = false;
            break;
        }
        int i_Left = static_cast<int>(i_Got);
        for (auto* p_Header = reinterpret_cast<nlmsghdr*>(a_Buffer); NLMSG_OK(p_Header, i_Left);
             p_Header = NLMSG_NEXT(p_Header, i_Left)) {
            if (p_Header->nlmsg_type == NLMSG_DONE) {
                bl_Done = true;
                break;
            }
            if (p_Header->nlmsg_type == NLMSG_ERROR) {
                bl_Ok = false;
                break;
            }
            const auto* p_Socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(p_Header));
            Listener obj_Listener{i_Family, {}};
            std::memcpy(obj_Listener.a_Addr.data(), p_Socket->id.idiag_src,
                        i_Family == AF_INET ? 4 : 16);
            // The port goes in host byte order, as Listens looks it up. Several sockets may share
            // a port on different addresses, hence the multimap.
            map_Listeners.emplace(ntohs(p_Socket->id.idiag_sport), obj_Listener);
        }
    }
    ::close(i_Fd);
    return bl_Ok;
}

bool LocalListeners::IsLocal(int i_Family, const Bytes& a_Addr) const {
    if (i_Family == AF_INET && a_Addr[0] == 127) {
        return true;
    }
    static const Bytes a_Loopback6 = [] {
        Bytes a{};
        a[15] = 1;
        return a;
    }();
    if (i_Family == AF_INET6 && a_Addr == a_Loopback6) {
        return true;
    }
    return std::any_of(sli_HostAddresses.begin(), sli_HostAddresses.end(), [&](const Listener& h) {
        return h.i_Family == i_Family && h.a_Addr == a_Addr;
    });
}

bool LocalListeners::Matches(int i_Family, const Bytes& a_Addr, std::uint16_t i_Port) const {
    auto [it, it_End] = map_Listeners.equal_range(i_Port);
    for (; it != it_End; ++it) {
        const Listener& l = it->second;
        // All zero bytes mean the socket is bound to every address of its family.
        bool bl_Any = std::memcmp(l.a_Addr.data(), a_Any, l.i_Family == AF_INET ? 4 : 16) == 0;
        if (l.i_Family == i_Family && (bl_Any || l.a_Addr == a_Addr)) {
            return true;
        }
        if (i_Family == AF_INET && l.i_Family == AF_INET6) {
            // An IPv6 socket on every address, or on the IPv4-mapped one, may take IPv4 too.
            Bytes a_Mapped{};
            a_Mapped[10] = a_Mapped[11] = 0xff;
            std::memcpy(a_Mapped.data() + 12, a_Addr.data(), 4);
            if (bl_Any || l.a_Addr == a_Mapped) {
                return true;
            }
        }
    }
    return false;
}

// False is a definite "nothing listens", which DiscoveryConn::Attempt treats as a refusal; an
// empty result makes it fall back on other means.
std::optional<bool> LocalListeners::Listens(const ProbeTarget& obj_Target) const {
    if (!bl_Taken) {
        return std::nullopt;
    }
    int i_Family = obj_Target.obj_Addr.ss_family;
    Bytes a_Addr{};
    std::uint16_t i_Port = 0;
    if (i_Family == AF_INET) {
        const auto& obj_In = reinterpret_cast<const sockaddr_in&>(obj_Target.obj_Addr);
        a_Addr = BytesOf(obj_In.sin_addr);
        i_Port = ntohs(obj_In.sin_port);
    } else {
        const auto& obj_In = reinterpret_cast<const sockaddr_in6&>(obj_Target.obj_Addr);
        a_Addr = BytesOf(obj_In.sin6_addr);
        i_Port = ntohs(obj_In.sin6_port);
    }
    // The list knows nothing of other hosts, so a remote target must not be answered with false.
    if (!IsLocal(i_Family, a_Addr)) {
        return std::nullopt;
    }
    return Matches(i_Family, a_Addr, i_Port);
}
