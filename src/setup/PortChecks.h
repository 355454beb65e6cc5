#pragma once
// The checks that guard a change of the server's ports: duplicates among the services' ports,
// and a bind test of one port on one address.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/SettingsRegistry.h"

// A port's text as the port it binds: a whole decimal number ("020454", "+20454") as its
// number ("20454"); any other text as it stands.
std::string BoundPort(const std::string& str_Port);

// Positions (i, j), i before j, of the first pair of keys whose values in map_Settings are the
// same port (BoundPort; an absent key reads as the empty text); nothing when all differ.
std::optional<std::pair<size_t, size_t>> CheckDuplicate(const std::vector<std::string>& sil_List);

// Every pair (i, j), i before j, of keys whose values in map_Values are the same port
// (BoundPort; an absent key reads as the empty text), in the order CheckDuplicate looks: by i,
// then by j.
std::vector<std::pair<size_t, size_t>> AllDuplicates(const std::vector<std::string>& sil_List,
                                                     const SettingsMap& map_Values);

// Compares the ports of the registry's a_DuplicateRows in their order (the IPFIX port only with
// the NetFlow function); on the first equal pair shows the duplicate warning and gives false.
bool CheckPortDuplicate(bool bl_NetFlowFunction);

// One pair of equal ports: the two keys and the setup's warning for them.
struct PortDuplicate {
    std::string str_Key;
    std::string str_OtherKey;
    std::string str_Message;  // "Ports [HTTP] and [Grafana HTTP] are duplicates !"
};

// Every pair of equal ports among those CheckPortDuplicate compares, in the order it would
// report them, each with the warning it would show. Shows nothing.
std::vector<PortDuplicate> PortDuplicates(const SettingsMap& map_Values, bool bl_NetFlowFunction);

// Opens a TCP listener (i_Type i_ListenTcp) or a UDP socket (i_ListenUdp) on the address and
// port and closes it at once. Empty on success, otherwise the error text, for example
// "listen tcp 0.0.0.0:8080: bind: Address already in use".
std::string ListenTest(int i_Type, const std::string& str_Ip, const std::string& str_Port);
