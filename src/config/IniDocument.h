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
// what it is. An entry's key and value are trimmed too. Every view points into the text read.
enum class IniLineKind { Blank, Comment, Section, EmptySection, Entry, NoEquals };

struct IniLine {
    size_t i_Number = 0;
    IniLineKind e_Kind = IniLineKind::Blank;
    std::string_view str_Raw;  // the line as the text holds it, without its LF
    std::string_view str_Text;
    std::string_view str_Key;
    std::string_view str_Value;
    // It stands where the reader takes entries: in the unnamed section, below no named header
    // (or below an empty header that named the unnamed section again).
    bool bl_Read = true;
};

// Hands each line of str_Text to fn_Line in order, split at LF only, until fn_Line gives false.
// ParseIniText, the writer and every check of conf/app.conf read through it, so that they never
// disagree about a line.
void ForEachIniLine(std::string_view str_Text,
                    const std::function<bool(const IniLine& obj_Line)>& fn_Line);

// What a comment line would be without its comment mark (the "#" or ";" that begins it):
// "# HttpPort = 80" reads as the entry of HttpPort, "# HttpPort is the web port" and
// "## HttpPort = 80" as no entry. Its number and section are the comment's; for any other line,
// the line itself.
IniLine Uncommented(const IniLine& obj_Line);

// What ParseIniText gives the keys that fn_Key takes, found in one pass that holds no other key:
// the same rules (the last line of a key wins, named sections are not read, an empty header
// empties what stood above it, a line without "=" ends the reading, and then p_Error, when
// given, gets ParseIniText's error).
// fn_Before, when given, sees each line before the reading takes it, with the values so far
// (the upgrade's view adds its entries there).
using IniKeys = std::unordered_map<std::string, std::string>;
IniKeys ParseIniKeys(std::string_view str_Text,
                     const std::function<bool(std::string_view str_Key)>& fn_Key,
                     std::string* p_Error = nullptr,
                     const std::function<void(const IniLine&, IniKeys&)>& fn_Before = {});

// The error of a line without "=", as ParseIniText words it.
std::string NoEqualsError(std::string_view str_Line);
