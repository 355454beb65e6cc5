#pragma once
// The outbound IP picker: all addresses, or one of the host's IPv4 addresses.

#include <ifaddrs.h>

#include <string>
#include <vector>

#include "config/SettingsRegistry.h"
#include "tui/Dialogs.h"

// True when the address text holds fewer than two ':' (so it is no IPv6 address).
bool IsIPv4(const std::string& address);

// The IPv4 addresses of an interface list, in its order, as dotted text: every address of
// every interface, up or down, duplicates kept, without exactly "127.0.0.1".
std::vector<std::string> LocalIpv4List(const ifaddrs* p_List);
// The same for the host's interfaces; empty when they cannot be listed.
std::vector<std::string> LocalIpv4List();

class SetOutb0undIP {
  public:
    tui::SelectDialog* p_SelDlg = nullptr;
    int i_Selected = 0;
    std::vector<std::string> sli_IpList;

    // The choices: the any-address (str_AllAddresses) first, then sli_Addresses; preselected is the
    // first entry equal to str_Current, else the last entry.
    SetOutb0undIP(const std::vector<std::string>& sli_Addresses, const std::string& str_Current);
    // Opens the select dialog titled "Outbound IP" with OK and Cancel.
    void CreateView();
};
