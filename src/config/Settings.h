#pragma once
// conf/app.conf as the console edits it: the settings map, its loader and normaliser, the
// upgrade that adds missing entries, and the writer that puts the map back.

#include <string>
#include <string_view>
#include <unordered_map>

#include "config/IniDocument.h"
#include "config/SettingsRegistry.h"

// Key text to value text; only the user-interface task touches it.
extern std::unordered_map<std::string, std::string> map_Settings;
// "SFlowSamplingRate" as it stood right after the last load.
extern std::string str_sFlowSR;

// The value of str_Key in map_Settings; the empty text when absent.
std::string GetSetting(std::string_view str_Key);

// Upgrades conf/app.conf, then loads map_Settings from it and normalises it.
void GetSettings();
// Loads map_Settings (and map_SettingsBase, which the commit compares with) from a text of
// conf/app.conf already read, without the upgrade.
void LoadSettingsText(std::string_view str_Text);
// The reader's error for conf/app.conf (whose text, as far as it was read, is str_Text) as the
// operator may see it: a bad line that mentions the password key (in any case), or that
// follows the password's line directly (its value wrapped), is not quoted, and one longer than
// 200 bytes is cut to its first 200 and "...".
std::string ShownConfError(const std::string& str_Error, std::string_view str_Text = {});
// Brings map_Settings into its display forms (ToDisplayForms).
void Resettings();
// Adds a default line for every known entry that conf/app.conf lacks; p_Text, when given, gets
// the text the file holds afterwards.
bool AddUpdateItem(std::string* p_Text = nullptr);
// Writes the written keys of map_Settings, in the file's forms as the commit has made them,
// into conf/app.conf as the commit writes: under the edit lock, only the settings whose values
// differ from the file's, proved, conf/app.conf.prev kept (Writer.h), without the commit's
// merge. False after the error report.
bool WriteSetting();
