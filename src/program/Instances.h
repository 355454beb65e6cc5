#pragma once
// The instances of Orvanta as -status and the Instances window show them: in discovery mode one
// row per key under the prefix, with what the rotation makes of it, and the running check of
// each address; in direct mode the one address at 127.0.0.1. Every text that comes from a
// registration or a server is escaped for the terminal here, before anything shows it.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rpc/DiscoveryView.h"
#include "rpc/RunningCheck.h"

// Turns an English text into the operator's language (GetWord), or leaves it (-status).
using WordFn = std::string (*)(const std::string& str_Text);

struct InstanceRow {
    std::string str_Id;  // the same for the same row across refreshes
    // Escaped for the terminal; a text cut at the bound of DiscoveryView.h ends in "...".
    std::string str_Key;  // empty for an address whose key is gone, and in direct mode
    std::string str_InstanceId;
    std::string str_Name;
    std::string str_Version;
    std::string str_Address;
    std::string str_Weight;  // the rotation's places; "-" where it gives none by the key
    RegisteredKey::Use e_Use = RegisteredKey::Use::Taken;
    std::string str_Skip;      // for Skipped: why (English)
    std::string str_SameAs;    // for SameAddress: the key the address belongs to (escaped)
    int i_Target = -1;         // the address's check in InstanceTable::sli_Targets, -1: none
    bool bl_ThisHost = false;  // the address is this host's, at LrpcPort
};

struct InstanceTable {
    bool bl_Discovery = false;
    std::string str_Prefix;  // escaped
    std::vector<InstanceRow> sli_Rows;
    std::vector<RunningTarget> sli_Targets;  // one per address
};

// The rows of what a discovery connection sees, and its addresses to check (each over the
// connection's own channel, or a connection of its own while the address is parked).
InstanceTable DiscoveryTable(const DiscoveryView& obj_View, std::int64_t i_LrpcPort);
// The one row of direct mode; its check is AskRunningDirect.
InstanceTable DirectTable(std::int64_t i_LrpcPort);


// What the row's check says: "answered", "not answering: REASON", or for a row the rotation
// skips "skipped: WHY". Translated by fn_Word; a reason from a server or the transport stays
// as it is, escaped.
std::string RowStatus(const InstanceRow& obj_Row, const RunningAnswer* p_Answer, WordFn fn_Word);
// "12 ms", or "-" without an answer.
std::string TookText(const RunningAnswer* p_Answer);

// The text cut or padded with blanks to i_Width terminal columns; a cut text ends in "...".
std::string FitColumns(const std::string& str_Text, int i_Width);
