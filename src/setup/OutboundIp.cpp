#include "setup/OutboundIp.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "services/Catalogue.h"
#include "setup/Pages.h"

bool IsIPv4(const std::string& address) {
    return std::count(address.begin(), address.end(), ':') < 2;
}

std::vector<std::string> LocalIpv4List(const ifaddrs* p_List) {
    std::vector<std::string> sli_Ips;
    for (const ifaddrs* p = p_List; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr) {
            continue;  // an interface without an address
        }
        char a_Text[INET6_ADDRSTRLEN] = {};
        const void* p_Addr = nullptr;
        int i_Family = p->ifa_addr->sa_family;
        if (i_Family == AF_INET) {
            p_Addr = &reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr;
        } else if (i_Family == AF_INET6) {
            p_Addr = &reinterpret_cast<const sockaddr_in6*>(p->ifa_addr)->sin6_addr;
        } else {
            continue;  // link-layer entries carry no IP address
        }
        if (::inet_ntop(i_Family, p_Addr, a_Text, sizeof a_Text) == nullptr) {
            continue;
        }
        std::string str_Ip = a_Text;
        if (IsIPv4(str_Ip) && str_Ip != "127.0.0.1") {
            sli_Ips.push_back(str_Ip);
        }
    }
    return sli_Ips;
}

std::vector<std::string> LocalIpv4List() {
    ifaddrs* p_List = nullptr;
    if (::getifaddrs(&p_List) != 0) {
        return {};
    }
    // The texts are copied out before the list is freed, so nothing returned points into it.
    std::vector<std::string> sli_Ips = LocalIpv4List(p_List);
    ::freeifaddrs(p_List);
    return sli_Ips;
}

SetOutb0undIP::SetOutb0undIP(const std::vector<std::string>& sli_Addresses,
                             const std::string& str_Current) {
    sli_IpList.emplace_back(str_AllAddresses);
    sli_IpList.insert(sli_IpList.end(), sli_Addresses.begin(), sli_Addresses.end());
    // With two host addresses and no match the index is 2, the last entry; with no host address it
    // is 0.
    i_Selected = FindChoice(sli_IpList, str_Current, static_cast<int>(sli_IpList.size()) - 1);
}

void SetOutb0undIP::CreateView() {
    p_SelDlg = OpenChoice(GetWord("Outbound IP"), sli_IpList, i_Selected);
}
