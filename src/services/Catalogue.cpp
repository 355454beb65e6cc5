#include "services/Catalogue.h"

#include "config/ConfigFile.h"
#include "config/Wording.h"
#include "tui/Utf8.h"

std::unique_ptr<IniDocument> p_obj_Ini;

namespace {
std::string str_CatalogueLang;  // the language of p_obj_Ini
}

void LoadCatalogue(const std::string& str_Lang) {
    auto p_Doc = std::make_unique<IniDocument>();
    std::string str_Error;
    if (!LoadIniDocument(*p_Doc, ProgramPath("Lang/lang_" + str_Lang + ".txt"), str_Error)) {
        p_Doc.reset();  // a partly read file is dropped as a whole
    }
    UseCatalogue(std::move(p_Doc), str_Lang);
}

void UseCatalogue(std::unique_ptr<IniDocument> p_Doc, const std::string& str_Lang) {
    p_obj_Ini = std::move(p_Doc);
    str_CatalogueLang = str_Lang;
}

std::string GetWord(const std::string& str_Word) {
    if (!p_obj_Ini) {
        return str_Word;
    }
    return LookupValue(*p_obj_Ini, str_Word).value_or(str_Word);
}

std::string GetWordMutiLine(const std::string& str_Word) {
    if (!p_obj_Ini) {
        return str_Word;
    }
    auto str_Found = LookupValue(*p_obj_Ini, str_Word);
    if (!str_Found) {
        return str_Word;
    }
    if (str_CatalogueLang != "TW") {
        return *str_Found;
    }
    std::string str_Spaced;
    str_Spaced.reserve(str_Found->size() * 2);
    for (size_t i = 0; i < str_Found->size();) {
        tui::AppendUtf8(str_Spaced, tui::DecodeUtf8(*str_Found, i));
        str_Spaced += ' ';
    }
    return str_Spaced;
}

std::string Title(const std::string& str_Title, const std::string& str_Color) {
    return str_Color + " " + str_Title + " ";
}

std::string Filled(const std::string& str_Text, const std::vector<std::string>& sli_Parts) {
    return FillMarks(str_Text, sli_Parts);
}
