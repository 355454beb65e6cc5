#pragma once
// The key=value syntax shared by conf/app.conf and the language files.

#include <cstddef>
#include <functional>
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

// One line of a key=value text as the reader sees it: trimmed, with its number (from 1) and
// what it is. An entry's key and value are trimmed too.
enum class IniLineKind { Blank, Comment, Section, EmptySection, Entry, NoEquals };

struct IniLine {
    size_t i_Number = 0;
    IniLineKind e_Kind = IniLineKind::Blank;
    std::string_view str_Text;
    std::string_view str_Key;
    std::string_view str_Value;
};

// Hands each line of str_Text to fn_Line in order, split at LF only, until fn_Line gives false.
// ParseIniText reads through it, so the two never disagree about a line.
void ForEachIniLine(std::string_view str_Text,
                    const std::function<bool(const IniLine& obj_Line)>& fn_Line);

// What ParseIniText gives the keys that fn_Key takes, found in one pass that holds no other key:
// the same rules (the last line of a key wins, named sections are not read, an empty header
// empties what stood above it, a line without "=" ends the reading).
std::unordered_map<std::string, std::string> ParseIniKeys(
    std::string_view str_Text, const std::function<bool(std::string_view str_Key)>& fn_Key);
