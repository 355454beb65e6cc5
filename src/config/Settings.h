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
// Brings map_Settings into its display forms (ToDisplayForms).
void Resettings();
// The settings a parsed conf/app.conf gives, as GetSettings loads them: the loaded keys the
// document holds, both collectors off while the master switch is "false", display forms.
SettingsMap LoadedSettings(const IniDocument& obj_Doc);
// Brings map_Values into its display forms (ToDisplayForm of each loaded key with a codec).
void ToDisplayForms(SettingsMap& map_Values);
// Adds a default line for every known entry that conf/app.conf lacks.
bool AddUpdateItem();
// Rewrites the edited entries of conf/app.conf from map_Settings.
bool WriteSetting();
