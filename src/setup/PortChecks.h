#pragma once
// The checks that guard a change of the server's ports: duplicates among the services' ports,
// and a bind test of one port on one address.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/SettingsRegistry.h"

// Positions (i, j), i before j, of the first pair of keys whose values in map_Settings are
// the same text (an absent key reads as the empty text); nothing when all differ.
std::optional<std::pair<size_t, size_t>> CheckDuplicate(const std::vector<std::string>& sil_List);

// Compares the ports of the registry's a_DuplicateRows in their order (the IPFIX port only with
// the NetFlow function); on the first equal pair shows the duplicate warning and gives false.
bool CheckPortDuplicate();

// Opens a TCP listener (i_Type i_ListenTcp) or a UDP socket (i_ListenUdp) on the address and
// port and closes it at once. Empty on success, otherwise the error text, for example
// "listen tcp 0.0.0.0:8080: bind: Address already in use".
std::string ListenTest(int i_Type, const std::string& str_Ip, const std::string& str_Port);
