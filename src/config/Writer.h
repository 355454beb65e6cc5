#pragma once
// The setting writer: puts the values of a settings map back into the text of conf/app.conf,
// one pattern replacement per key, so that every other line stays as it was.

#include <string>
#include <string_view>
#include <unordered_map>

#include "config/SettingsRegistry.h"

// The keys rewritten after "EnableHTTP" are the registry's a_WriterKeys, in the order that
// matters: "HttpPort" also matches inside the "TimeSeriesHttpPort" line, which the later entry
// then puts right again. "EnableHTTP" alone has a pattern of its own, written out in Writer.cpp.
static_assert(a_WrittenFirstRows.size() == 1 && a_WrittenFirstRows[0]->str_Key == "EnableHTTP");

// str_Text with every match of "EnableHTTP*[ ].*" replaced by "EnableHTTP = " and the value of
// "EnableHTTP", then, key by key in table order, every match of the key followed by ".*" replaced
// by "KEY = VALUE". Matches are unanchored and run to the end of their line ('.' is any byte but
// LF, so a CR is consumed), but a match counts only where it starts before the first "=" of the
// line as it stands then: inside a longer key or in a comment, never inside a value (and after
// a line was rewritten, its first "=" is the one the rewrite put there). Values go in
// literally; a key absent from the map gets the empty value. Keys that occur nowhere are not
// added.
std::string ApplySettingsText(std::string_view str_Text,
                              const std::unordered_map<std::string, std::string>& map_Values);

// Whether every value that the writer takes from map_Values ("EnableHTTP" and the table's keys,
// an absent one as the empty text) can be stored as it is (CanStoreValue). When one cannot,
// str_Why is the message for the first such key in writer order.
bool CanWriteSettings(const std::unordered_map<std::string, std::string>& map_Values,
                      std::string& str_Why);
