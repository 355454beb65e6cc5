#pragma once
// The text catalogue: English texts are the keys, a language file may translate them.

#include <memory>
#include <string>
#include <vector>

#include "config/IniDocument.h"

// The loaded language file, or null: every lookup then gives back its key.
extern std::unique_ptr<IniDocument> p_obj_Ini;

// Loads str_Pwd/Lang/lang_<str_Lang>.txt (the language that -l gives); on any failure p_obj_Ini
// stays null.
void LoadCatalogue(const std::string& str_Lang);
// The catalogue that lookups use from now on (none: English), with its language.
void UseCatalogue(std::unique_ptr<IniDocument> p_Doc, const std::string& str_Lang);

std::string GetWord(const std::string& str_Word);
// As GetWord; with the language "TW" a translation gets a blank after every character.
std::string GetWordMutiLine(const std::string& str_Word);
// A catalogue text with its "%s" marks taken by sli_Parts in turn: what a part holds is never
// taken for a mark.
std::string Filled(const std::string& str_Text, const std::vector<std::string>& sli_Parts);
// "<colour tags> <title> ".
std::string Title(const std::string& str_Title, const std::string& str_Color);
