#pragma once
// What a setup page could store is what any write may put into conf/app.conf: each key's rules
// as the settings registry states them (bounds with their message, the two words of a switch or
// of the database type, a form), the rules between keys that the pages keep (one web server on;
// a collector on only under the flow master switch), and that a written value is stored as it
// is. The pages, the commit, -set, -restore and -check all judge values here.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsRegistry.h"
#include "config/Wording.h"

// A value, or values of several keys together, that no page would store.
struct ValueFault {
    std::vector<std::string> sli_Keys;  // in the registry's order
    Wording obj_Why;
    bool bl_NoLine = false;  // the file has no line of it that is read
};

// The faults of the written keys' values that a text of conf/app.conf gives (map_Raw, as
// WrittenValues reads them), in the order of the loader's keys, the rules between keys last.
// Each value is judged as the console takes it (quotes around a certificate path dropped,
// "127.0.0.1:4150" as the queue's port 4150); a key the file lacks has no value to judge, but a
// number the pages bound is missing then. The values of sli_Written, which a write puts in,
// must also be stored exactly as they stand, in the form the setup writes ("localhost:PORT").
std::vector<ValueFault> ValueFaults(const SettingsMap& map_Raw,
                                    const std::set<std::string, std::less<>>& sli_Written = {});

// The fault of one field's text as a page takes it (display form): its bounds, then whether
// conf/app.conf can store it as it is (CanStoreText); none when it passes.
std::optional<Wording> FieldFault(std::string_view str_Key, std::string_view str_Text);

// A fault as a line: "KEY, KEY: why", each text looked up with fn_Word first (none: English).
std::string FaultLine(const std::vector<std::string>& sli_Keys, const Wording& obj_Why,
                      const std::function<std::string(const std::string&)>& fn_Word = {});

// The message of str_Key's bounds as a sentence: the page's fixed prefix, then its text.
Wording RangeFault(std::string_view str_Key);
