/*
 * Tests whether the server's ports can be used, by opening real sockets and by comparing the
 * configured ports with each other. ListenTest hands over to a TCP or a UDP test, and each gives
 * an empty text for success or an error text in the form that ListenError builds. The duplicate
 * checks take their keys from the registry through ComparedPorts, bring the values to one spelling
 * with BoundPort and compare them pair by pair. CheckPortDuplicate reads the live map_Settings and
 * shows a box, while PortDuplicates works on the map it is given and returns the findings.
 */
#include "setup/PortChecks.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Numeric.h"
#include "config/Settings.h"
#include "services/Catalogue.h"
#include "services/MsgBox.h"

namespace {

// Closes the descriptor on every way out.
class SocketFd {
  public:
    // Takes ownership of the descriptor. A negative value from a failed socket call is allowed and
    // is not closed.
    explicit SocketFd(int i_Fd) : i_Fd(i_Fd) {}
    ~SocketFd() {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
    }
    // A copy would close the same descriptor twice, and the second close could hit a descriptor
    // opened in between.
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int Get() const { return i_Fd; }

  private:
    int i_Fd;
};

// Frees the result of getaddrinfo on every return. The pointer is public so that its address can
// be passed to the call, and it stays null until a list exists.
class AddrInfoList {
  public:
    ~AddrInfoList() {
        if (p_List != nullptr) {
            ::freeaddrinfo(p_List);
        }
    }
    addrinfo* p_List = nullptr;
};

// "listen tcp 0.0.0.0:8080: bind: Address already in use".
std::string ListenError(const char* p_Proto, const std::string& str_Addr,
                        const std::string& str_Why) {
    return std::string("listen ") + p_Proto + " " + str_Addr + ": " + str_Why;
}

// Takes errno as an argument, so the caller reads it before any cleanup, such as closing the
// socket, can change it.
std::string SystemReason(const char* p_Op, int i_Errno) {
    return std::string(p_Op) + ": " + std::strerror(i_Errno);
}

// A TCP port text as the system reads it: decimal digits within 0..65535, with the sign the
// pages accept, or the name of a service in the system's services database. The C library's
// own reading of a numeric service would wrap 70000 round to 4464 and take " 80", so numbers
// are read here.
bool ResolveTcpPort(const std::string& str_Port, int& i_Port, std::string& str_Why) {
    // A text with a leading minus goes on to the service lookup, so the range check below needs no
    // lower bound.
    if (!str_Port.starts_with('-') && IsDecimalInteger(str_Port)) {
        auto i_Value = ParseDecimalInt64(str_Port);
        if (!i_Value || *i_Value > 65535) {
            str_Why = "invalid port";
            return false;
        }
        i_Port = static_cast<int>(*i_Value);
        return true;
    }
    servent obj_Entry{};
    servent* p_Found = nullptr;
    char a_Buf[4096];
    // The call can return 0 and still find no entry, so the result pointer is checked too. The
    // strings of the entry lie in a_Buf and end with this function.
    if (::getservbyname_r(str_Port.c_str(), "tcp", &obj_Entry, a_Buf, sizeof a_Buf, &p_Found) !=
            0 ||
        p_Found == nullptr) {
        str_Why = "unknown port";
        return false;
    }
    // The entry holds the port in network byte order: 8080 is 0x1F90, which a little-endian
    // machine reads as 0x901F until ntohs swaps it.
    i_Port = ntohs(static_cast<uint16_t>(p_Found->s_port));
    return true;
}

// Takes the port to a number, the address to a socket address, then runs socket, bind and listen.
// The first step that fails gives its reason.
std::string TcpListenTest(const std::string& str_Ip, std::string str_Port) {
    if (str_Port.empty()) {
        str_Port = " ";
    }
    // An IPv6 address gets brackets so that its colons stay apart from the port's: "::1" and
    // "8080" become "[::1]:8080".
    const std::string str_Addr = str_Ip.find(':') != std::string::npos
                                     ? "[" + str_Ip + "]:" + str_Port
                                     : str_Ip + ":" + str_Port;
    int i_Port = 0;
    std::string str_Why;
    if (!ResolveTcpPort(str_Port, i_Port, str_Why)) {
        return ListenError("tcp", str_Addr, str_Why);
    }
    addrinfo obj_Hints{};
    obj_Hints.ai_family = AF_UNSPEC;
    obj_Hints.ai_socktype = SOCK_STREAM;
    // With a null host, AI_PASSIVE gives the wildcard address. The port is a number by now, so
    // AI_NUMERICSERV rules out a second service lookup.
    obj_Hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    AddrInfoList obj_Found;
    int i_Gai = ::getaddrinfo(str_Ip.empty() ? nullptr : str_Ip.c_str(),
                              std::to_string(i_Port).c_str(), &obj_Hints, &obj_Found.p_List);
    if (i_Gai != 0) {
        // For EAI_SYSTEM the real reason is in errno; the other codes have their own texts.
        const char* p_Reason = i_Gai == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(i_Gai);
        return ListenError("tcp", str_Addr, "lookup " + str_Ip + ": " + p_Reason);
    }
    // A name with addresses of both families listens on its IPv4 address, as servers do.
    const addrinfo* p_Use = obj_Found.p_List;
    for (const addrinfo* p = obj_Found.p_List; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            p_Use = p;
            break;
        }
    }
    // A successful lookup has at least one entry, so p_Use is not null here.
    SocketFd obj_Fd(::socket(p_Use->ai_family, SOCK_STREAM | SOCK_CLOEXEC, p_Use->ai_protocol));
    if (obj_Fd.Get() < 0) {
        return ListenError("tcp", str_Addr, SystemReason("socket", errno));
    }
    // As a server opens its listener: a port held only by closing connections is free.
    int i_On = 1;
    if (::setsockopt(obj_Fd.Get(), SOL_SOCKET, SO_REUSEADDR, &i_On, sizeof i_On) != 0) {
        return ListenError("tcp", str_Addr, SystemReason("setsockopt", errno));
    }
    if (::bind(obj_Fd.Get(), p_Use->ai_addr, p_Use->ai_addrlen) != 0) {
        return ListenError("tcp", str_Addr, SystemReason("bind", errno));
    }
    // On Linux, sockets with SO_REUSEADDR can share a bound port while none of them listens, so a
    // successful bind alone does not settle it.
    if (::listen(obj_Fd.Get(), SOMAXCONN) != 0) {
        return ListenError("tcp", str_Addr, SystemReason("listen", errno));
    }
    // The socket closes on return, so the port is free again for the server.
    return "";
}

std::string UdpListenTest(const std::string& str_Ip, const std::string& str_Port) {
    // Unlike the TCP test, this one takes no service names.
    if (!IsNumeric(str_Port)) {
        return "Port is not Numeric.";
    }
    sockaddr_storage obj_Addr{};
    socklen_t i_AddrLen = 0;
    std::string str_Host;
    // Both pointers view the same storage. The family field lies at the same place in each layout,
    // which lets ss_family tell later which one was filled.
    auto* p_V4 = reinterpret_cast<sockaddr_in*>(&obj_Addr);
    auto* p_V6 = reinterpret_cast<sockaddr_in6*>(&obj_Addr);
    if (::inet_pton(AF_INET, str_Ip.c_str(), &p_V4->sin_addr) == 1) {
        p_V4->sin_family = AF_INET;
        i_AddrLen = sizeof(sockaddr_in);
        str_Host = str_Ip;
    } else if (::inet_pton(AF_INET6, str_Ip.c_str(), &p_V6->sin6_addr) == 1) {
        p_V6->sin6_family = AF_INET6;
        i_AddrLen = sizeof(sockaddr_in6);
        str_Host = "[" + str_Ip + "]";
    } else {
        // No address text: the wildcard of both families.
        p_V6->sin6_family = AF_INET6;
        // str_Host stays empty here. That marks the wildcard case for the IPv4 fallback below, and
        // error texts then begin with the colon, as in ":514".
        p_V6->sin6_addr = in6addr_any;
        i_AddrLen = sizeof(sockaddr_in6);
    }
    // A whole number outside the port range is refused rather than wrapped round to another
    // port; a numeric text that is no whole number ("8.5", "1e3") reads as port 0.
    std::int64_t i_Port = 0;
    if (IsDecimalInteger(str_Port)) {
        auto i_Value = ParseDecimalInt64(str_Port);
        if (!i_Value || *i_Value < 0 || *i_Value > 65535) {
            return ListenError("udp", str_Host + ":" + str_Port, "invalid port");
        }
        i_Port = *i_Value;
    }
    // From here on errors show the port as a number, so "020454" is reported as "20454".
    const std::string str_Addr = str_Host + ":" + std::to_string(i_Port);
    int i_Fd = ::socket(obj_Addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // An IPv6 address that was given explicitly gets no fallback: its socket error is reported.
    if (i_Fd < 0 && errno == EAFNOSUPPORT && str_Host.empty()) {
        // A host without IPv6: the IPv4 wildcard.
        obj_Addr = {};
        p_V4->sin_family = AF_INET;
        p_V4->sin_addr.s_addr = htonl(INADDR_ANY);
        i_AddrLen = sizeof(sockaddr_in);
        i_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    // Takes the descriptor only after the fallback. The first one was negative if a second was
    // opened, so none is lost.
    SocketFd obj_Fd(i_Fd);
    if (obj_Fd.Get() < 0) {
        return ListenError("udp", str_Addr, SystemReason("socket", errno));
    }
    // The port is set last because the fallback clears the whole address.
    if (obj_Addr.ss_family == AF_INET) {
        p_V4->sin_port = htons(static_cast<uint16_t>(i_Port));
    } else {
        p_V6->sin6_port = htons(static_cast<uint16_t>(i_Port));
    }
    if (::bind(obj_Fd.Get(), reinterpret_cast<sockaddr*>(&obj_Addr), i_AddrLen) != 0) {
        return ListenError("udp", str_Addr, SystemReason("bind", errno));
    }
    return "";
}

}  // namespace

// When the number cannot be parsed the text stays as typed, so two such ports match only if their
// texts do.
std::string BoundPort(const std::string& str_Port) {
    if (IsDecimalInteger(str_Port)) {
        if (std::optional<std::int64_t> i_Port = ParseDecimalInt64(str_Port)) {
            return std::to_string(*i_Port);
        }
    }
    return str_Port;
}

// Three equal ports at positions 0, 1 and 2 give (0,1), (0,2) and (1,2). Two absent or empty
// values count as equal.
std::vector<std::pair<size_t, size_t>> AllDuplicates(const std::vector<std::string>& sil_List,
                                                     const SettingsMap& map_Values) {
    std::vector<std::string> sli_Values;
    sli_Values.reserve(sil_List.size());
    for (const auto& str_Key : sil_List) {
        auto it = map_Values.find(str_Key);
        // As the bind test and the server read them: "020454", "+20454" and "20454" are one port.
        sli_Values.push_back(BoundPort(it == map_Values.end() ? std::string() : it->second));
    }
    std::vector<std::pair<size_t, size_t>> sli_Pairs;
    // Written as i + 1 < size because size() - 1 would wrap round for an empty list.
    for (size_t i = 0; i + 1 < sli_Values.size(); ++i) {
        for (size_t j = i + 1; j < sli_Values.size(); ++j) {
            if (sli_Values[i] == sli_Values[j]) {
                sli_Pairs.emplace_back(i, j);
            }
        }
    }
    return sli_Pairs;
}

// The lowest i wins, not the closest pair: 8080, 9000, 9000, 8080 gives (0,3) before (1,2).
std::optional<std::pair<size_t, size_t>> CheckDuplicate(const std::vector<std::string>& sil_List) {
    std::vector<std::pair<size_t, size_t>> sli_Pairs = AllDuplicates(sil_List, map_Settings);
    if (sli_Pairs.empty()) {
        return std::nullopt;
    }
    return sli_Pairs.front();
}

namespace {

// The compared ports' keys (sil_List) and their labels (sil_NameList), position for position.
struct DuplicateLists {
    std::vector<std::string> sil_List;
    std::vector<std::string> sil_NameList;
};

// Both lists grow together, so a position found among the keys also picks the label. With a row
// left out, positions no longer match those in a_DuplicateRows.
DuplicateLists ComparedPorts(bool bl_NetFlowFunction) {
    DuplicateLists obj_Lists;
    for (const SettingRow* p_Row : a_DuplicateRows) {
        if (p_Row->obj_Port.bl_NetFlowOnly && !bl_NetFlowFunction) {
            continue;
        }
        obj_Lists.sil_List.emplace_back(p_Row->str_Key);
        obj_Lists.sil_NameList.emplace_back(p_Row->obj_Port.p_Label);
    }
    return obj_Lists;
}

// The pieces never match a catalogue key (it trims its keys), so they stay as written.
std::string DuplicateMessage(const std::string& str_Label, const std::string& str_OtherLabel) {
    return GetWord("Ports ") + str_Label + GetWord(" and ") + str_OtherLabel +
           GetWord(" are duplicates !");
}

}  // namespace

// The new ports must be in map_Settings before this call, since CheckDuplicate reads them there.
bool CheckPortDuplicate(bool bl_NetFlowFunction) {
    DuplicateLists obj_Lists = ComparedPorts(bl_NetFlowFunction);
    auto obj_Pair = CheckDuplicate(obj_Lists.sil_List);
    if (!obj_Pair) {
        return true;
    }
    WarningMsgBox(DuplicateMessage(obj_Lists.sil_NameList[obj_Pair->first],
                                   obj_Lists.sil_NameList[obj_Pair->second]));
    return false;
}

// Uses the same lists, comparison and message as CheckPortDuplicate, so for equal values the first
// entry is what that box would show.
std::vector<PortDuplicate> PortDuplicates(const SettingsMap& map_Values, bool bl_NetFlowFunction) {
    DuplicateLists obj_Lists = ComparedPorts(bl_NetFlowFunction);
    std::vector<PortDuplicate> sli_Found;
    for (auto [i, j] : AllDuplicates(obj_Lists.sil_List, map_Values)) {
        sli_Found.push_back(
            {obj_Lists.sil_List[i], obj_Lists.sil_List[j],
             DuplicateMessage(obj_Lists.sil_NameList[i], obj_Lists.sil_NameList[j])});
    }
    return sli_Found;
}

// The port rules differ by type: TCP also takes a service name such as "http", UDP only a numeric
// text.
std::string ListenTest(int i_Type, const std::string& str_Ip, const std::string& str_Port) {
    switch (i_Type) {
        case i_ListenTcp:
            return TcpListenTest(str_Ip, str_Port);
        case i_ListenUdp:
            return UdpListenTest(str_Ip, str_Port);
        default:
            return "";
    }
}
