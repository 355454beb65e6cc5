#pragma once
// conf/app.conf beside map_Settings, as the commit sees them: the values of the keys it writes
// as the file held them when the console last read it (map_SettingsBase), as the file holds
// them now, and as the map would write them. Another program (an editor, a second console) may
// change the file while the setup is open; comparing the three keeps its changes.

#include <string>
#include <string_view>
#include <vector>

#include "config/IniDocument.h"
#include "config/SettingsRegistry.h"

// The file-form values of the written keys as conf/app.conf held them when the console last
// read or wrote it: set by GetSettings, by each comparison with the file, and after each write.
// A key the file lacked is absent. Only the user-interface task touches it.
extern SettingsMap map_SettingsBase;

// The keys the commit writes, in writer order: those written first by patterns of their own
// (EnableHTTP), then a_WriterKeys.
const std::vector<std::string>& WrittenKeys();

// The values of the written keys in a document, or in a text of conf/app.conf, as the loader
// reads them: the last line of a key counts; a key that is missing, or that stands only below
// a line without "=", is absent.
SettingsMap WrittenValues(const IniDocument& obj_Doc);
SettingsMap WrittenValues(std::string_view str_Text);

// What the writer puts into the file for each written key of map_Values (display forms):
// FileForm of each key the map holds; a key the map lacks stays absent (written as "").
SettingsMap FileValues(const SettingsMap& map_Values);

// A key that both the file and the console changed, to different values (file forms).
struct SettingConflict {
    std::string str_Key;
    std::string str_File;
    std::string str_Console;
};

struct FileMerge {
    std::vector<std::string> sli_FromFile;       // changed in the file only: the file's value
    std::vector<SettingConflict> sli_Conflicts;  // changed in both, to different values
};

// The three-way comparison, key by key in writer order, in file form: map_Base as the file was
// last read, map_File as it is now (both WrittenValues), map_Values (display forms) through
// FileValues. An absent key reads as the empty text on every side. A key the file did not
// change keeps the console's value; so does one that both changed to the same value. The
// console changed a key when its value differs from the base brought through the display
// form and back: a form that the console rewrites anyway ("127.0.0.1:4150" for the queue, a
// path in quotes) is not the operator's change.
FileMerge CompareWithFile(const SettingsMap& map_Base, const SettingsMap& map_File,
                          const SettingsMap& map_Values);

// Puts str_Key's value of map_File (file form; absent: empty) into map_Values in display form,
// with the map-only parts of the database address.
void TakeFileValue(std::string_view str_Key, const SettingsMap& map_File, SettingsMap& map_Values);

// A value as a log line or a box may show it: itself, or "(hidden)" for a secret.
std::string ShownValue(std::string_view str_Key, const std::string& str_Value);

// A written key whose value a write changed (file forms; absent reads as empty).
struct SettingChange {
    std::string str_Key;
    std::string str_Old;
    std::string str_New;
};

// The written keys whose values differ between two texts of conf/app.conf, in writer order. A
// text that changed only in its form ("HttpPort=80" rewritten as "HttpPort = 80", a comment
// line rewritten from its key on) changed no value.
std::vector<SettingChange> ChangedSettings(std::string_view str_Before, std::string_view str_After);

// The log line of a change: "HttpPort: 24331 -> 8080"; a secret's "SyslogDbPassword: changed".
std::string ChangeLine(const SettingChange& obj_Change);

// The audit entry's description of a write: "System setup: " and the changed keys joined by
// ", ", ending with ".".
std::string SetupAuditText(const std::vector<SettingChange>& sli_Changes);
