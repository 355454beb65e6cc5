#pragma once
// The key=value syntax shared by conf/app.conf and the language files.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct IniDocument {
    // Only the unnamed section is ever read; entries under a named header are dropped.
    // Empty optional: the file was never parsed, so every lookup is "not found".
    std::optional<std::unordered_map<std::string, std::string>> map_Unnamed;
};

// Reads the whole file at str_Path and parses it into p_Doc. On failure the document keeps
// what was parsed before the error and str_Error holds the reason ("open PATH: reason",
// "read PATH: reason" or the bad-line text). Returns true on success.
bool LoadIniDocument(IniDocument& obj_Doc, const std::string& str_Path, std::string& str_Error);

// Parses an already read text, with the same rules and results as LoadIniDocument.
bool ParseIniText(IniDocument& obj_Doc, std::string_view str_Text, std::string& str_Error);

// Looks str_Key up in the unnamed section; nullopt when absent.
std::optional<std::string> LookupValue(const IniDocument& obj_Doc, const std::string& str_Key);

// Trims the white space of the format at both ends: ASCII blanks and the Unicode spaces.
std::string_view TrimIniSpace(std::string_view str_Text);
