#pragma once
// conf/app.conf beside map_Settings, as the commit sees them: the values of the keys it writes
// as the file held them when the console last read it (map_SettingsBase), as the file holds
// them now, and as the map would write them. Another program (an editor, a second console) may
// change the file while the setup is open; comparing the three keeps its changes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniDocument.h"
#include "config/SettingsRegistry.h"
#include "config/Wording.h"

// The file-form values of the written keys as conf/app.conf held them when the console last
// read or wrote it: set by GetSettings, by each comparison with the file, and after each write.
// A key the file lacked is absent. Only the user-interface task touches it.
extern SettingsMap map_SettingsBase;

// The keys the commit writes, in writer order: those written first by patterns of their own
// (EnableHTTP), then a_WriterKeys.
const std::vector<std::string>& WrittenKeys();
// Whether str_Key is one of them.
bool IsWrittenKey(std::string_view str_Key);

// The values of the written keys in a document, or in a text of conf/app.conf, as the loader
// reads them: the last line of a key counts; a key that is missing, or that stands only below
// a line without "=", is absent.
SettingsMap WrittenValues(const IniDocument& obj_Doc);
SettingsMap WrittenValues(std::string_view str_Text);

// The base after the console has read map_File (WrittenValues): the file's values, and for a
// key the file no longer holds the base's, so that a line that went is never taken for a value
// emptied there.
SettingsMap RebasedOn(const SettingsMap& map_Base, const SettingsMap& map_File);

// What the writer puts into the file for each written key of map_Values (display forms):
// FileForm of each key the map holds; a key the map lacks stays absent.
SettingsMap FileValues(const SettingsMap& map_Values);

// The written keys of a WrittenValues map as the console takes them, in file form: loaded as
// GetSettings loads them and brought back (quotes around the certificate paths dropped,
// "127.0.0.1:4150" as "localhost:4150", both collectors "false" under a master switch
// "false"). Two texts differ in a setting where these differ; a difference in form alone is
// none.
SettingsMap ConsoleFileValues(const SettingsMap& map_Written);

// Why a text of conf/app.conf cannot be read whole, in one sentence that names the line by its
// number and never quotes it ("conf/app.conf line 57 is not a key = value line, so the settings
// below it cannot be read."); none when it can. str_File names the file ("conf/app.conf.good").
// Not read whole: a line without "=", a byte-order mark in front of the first line's key, a
// written key whose lines all stand where the reader never takes them (below a section header,
// named by the first header that hides them; above an empty header, named by that header), or
// a text without any entry at all. A section of another program below the settings is none.
std::optional<Wording> WholeFileProblem(std::string_view str_Text,
                                        std::string_view str_File = "conf/app.conf");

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

// The three-way comparison, key by key in writer order, in the console's file forms
// (ConsoleFileValues): map_Base as the file was last read, map_File as it is now (both
// WrittenValues), map_Values (display forms) through FileValues. A key that the file no longer
// holds (its line deleted, or hidden) is no change in the file: it never counts as emptied
// there. Otherwise an absent key reads as the empty text. A key the file did not change keeps
// the console's value; so does one that both changed to the same value. The console changed a
// key when its value differs from the base's: a form that the console rewrites anyway
// ("127.0.0.1:4150" for the queue, a path in quotes) is not the operator's change.
FileMerge CompareWithFile(const SettingsMap& map_Base, const SettingsMap& map_File,
                          const SettingsMap& map_Values);

// What a commit writes once the file's changes are merged: the file forms of the written keys
// of map_Values whose values differ from those the file holds (map_File, compared as
// ConsoleFileValues). A key the file does not hold is written only when the console changed it
// from map_Base; the write then has no line for it, and says so.
SettingsMap SettingsToWrite(const SettingsMap& map_Base, const SettingsMap& map_File,
                            const SettingsMap& map_Values);

// Puts str_Key's value of map_File (file form; absent: empty) into map_Values in display form,
// with the map-only parts of the database address.
void TakeFileValue(std::string_view str_Key, const SettingsMap& map_File, SettingsMap& map_Values);

// A value as a line or a box may show it: itself, or "(hidden)" (looked up) for a secret.
Wording ShownWording(std::string_view str_Key, const std::string& str_Value);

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

// The audit entry's description of a write: str_Head ("System setup: ") and the changed keys
// joined by ", ", ending with ".".
std::string SetupAuditText(const std::vector<SettingChange>& sli_Changes,
                           std::string_view str_Head = "System setup: ");

// The settings a parsed conf/app.conf gives, as GetSettings loads them: the loaded keys the
// document holds, both collectors off while the master switch is "false", display forms.
SettingsMap LoadedSettings(const IniDocument& obj_Doc);
// Brings map_Values into its display forms (ToDisplayForm of each loaded key with a codec).
void ToDisplayForms(SettingsMap& map_Values);
