#pragma once
// The configuration upgrade: a default line for every known entry that conf/app.conf does not
// mention yet. A text edit, not a parse: entries are found by plain substring search.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/SettingsRegistry.h"

// One upgrade entry.
struct CfgItem {
    std::string_view str_Name;     // searched for anywhere in a line
    std::int64_t i_Pos;            // index of the line that marked it, or i_CfgNotFound
    std::string_view str_Default;  // the whole line inserted when the entry is missing
};

inline constexpr std::int64_t i_CfgNotFound = -1;

// The value of an entry's default line ("SyslogRetentionDays = 30" gives "30"), as the reader
// reads it.
std::string_view UpgradeDefault(const CfgItem& obj_Item);
inline constexpr size_t i_CfgItemCount = a_UpgradeRows.size();

// The entries in the registry's upgrade order (a_UpgradeRows), each "not found". The order
// decides which entry a line marks and the order of the inserted block.
std::array<CfgItem, i_CfgItemCount> NewCfgItems();

// Marks the entries that str_Text mentions: each line marks the first entry, in table order,
// that is still unmarked and whose name occurs in the line.
void MarkCfgItems(std::string_view str_Text, std::array<CfgItem, i_CfgItemCount>& a_Items);

// Where the missing entries go: above the last line (other than the first) that contains "ORM",
// or above the second line when there is none (above the only line of a text without LF); but
// where a section header above that place would hide them, above that header.
size_t UpgradeInsertOffset(std::string_view str_Text);

// str_Text with the default line of every missing entry inserted, in reverse table order, as one
// block at UpgradeInsertOffset. Old lines keep their bytes, CR included; new lines end with LF
// alone.
std::string UpgradeConfigText(std::string_view str_Text);

// What ParseIniKeys reads for the keys that fn_Key takes in the text that UpgradeConfigText
// would make of str_Text, found without making that text: one pass over str_Text, the missing
// entries read where the block would stand (below a named header they are hidden, an empty
// header after them discards them, a bad line before them ends the reading first).
std::unordered_map<std::string, std::string> UpgradedIniKeys(
    std::string_view str_Text, const std::function<bool(std::string_view str_Key)>& fn_Key,
    std::string* p_Error = nullptr);
