// The catalogue on any language file and any looked-up text. The first byte chooses the
// language code (TW with its spacing rule, another code, or no file at all); the rest is the
// file. Every line's key, the fixed texts and a few made-up ones are looked up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "config/IniDocument.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "tui/Utf8.h"

namespace {

using fuzzcheck::Escaped;

// GetWordMutiLine of a translated text under TW: every character, invalid bytes as U+FFFD,
// followed by one blank.
void CheckSpaced(const std::string& str_Translation, const std::string& str_Spaced) {
    std::u32string str_Chars = tui::DecodeUtf8(str_Translation);
    std::u32string str_Got = tui::DecodeUtf8(str_Spaced);
    FUZZ_CHECK(str_Got.size() == 2 * str_Chars.size(),
               "[" + Escaped(str_Spaced) + "] is not [" + Escaped(str_Translation) + "] spaced");
    for (std::size_t i = 0; i < str_Chars.size(); ++i) {
        FUZZ_CHECK(str_Got[2 * i] == str_Chars[i] && str_Got[2 * i + 1] == U' ',
                   "[" + Escaped(str_Spaced) + "] at character " + std::to_string(i));
    }
    // Spacing makes valid UTF-8 whatever the translation held.
    FUZZ_CHECK(tui::EncodeUtf8(str_Got) == str_Spaced, "[" + Escaped(str_Spaced) + "] not UTF-8");
}

// The language of the run's catalogue.
std::string str_Lang;

void CheckLookup(const std::string& str_Word) {
    std::optional<std::string> str_Entry;
    if (p_obj_Ini) {
        str_Entry = LookupValue(*p_obj_Ini, str_Word);
    }
    std::string str_Plain = GetWord(str_Word);
    FUZZ_CHECK(str_Plain == str_Entry.value_or(str_Word),
               "GetWord [" + Escaped(str_Word) + "] gave [" + Escaped(str_Plain) + "]");
    std::string str_Multi = GetWordMutiLine(str_Word);
    if (!str_Entry || str_Lang != "TW") {
        FUZZ_CHECK(str_Multi == str_Plain,
                   "GetWordMutiLine [" + Escaped(str_Word) + "] gave [" + Escaped(str_Multi) + "]");
    } else {
        CheckSpaced(*str_Entry, str_Multi);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    if (i_Size == 0) {
        return 0;
    }
    static const char* const a_Languages[] = {"TW", "tw", "", "DE"};
    std::uint8_t i_Choice = p_Data[0];
    std::string_view str_File(reinterpret_cast<const char*>(p_Data) + 1, i_Size - 1);
    str_Lang = a_Languages[i_Choice & 3];

    // As the loader does: a file that fails to parse is dropped as a whole.
    std::unique_ptr<IniDocument> p_Loaded;
    if ((i_Choice & 4) == 0) {
        auto p_Doc = std::make_unique<IniDocument>();
        std::string str_Error;
        if (ParseIniText(*p_Doc, str_File, str_Error)) {
            p_Loaded = std::move(p_Doc);
        }
    }
    UseCatalogue(std::move(p_Loaded), str_Lang);

    std::vector<std::string> sli_Words = {"OK", "Error", "Ports ", " and ", "", "Select File"};
    if (p_obj_Ini) {
        for (const auto& [str_Key, str_Value] : *p_obj_Ini->map_Unnamed) {
            sli_Words.push_back(str_Key);
            sli_Words.push_back(str_Value);
            sli_Words.push_back(" " + str_Key);
        }
    }
    // Whole lines, untrimmed, as a message box might pass them.
    for (std::size_t i_Start = 0; i_Start < str_File.size();) {
        std::size_t i_Lf = str_File.find('\n', i_Start);
        std::size_t i_End = i_Lf == std::string_view::npos ? str_File.size() : i_Lf;
        sli_Words.emplace_back(str_File.substr(i_Start, i_End - i_Start));
        i_Start = i_End + 1;
    }
    for (const std::string& str_Word : sli_Words) {
        CheckLookup(str_Word);
    }

    std::string str_Title = Title(sli_Words.back(), "<b:red><c:white>");
    FUZZ_CHECK(str_Title == "<b:red><c:white> " + sli_Words.back() + " ",
               "Title [" + Escaped(str_Title) + "]");
    return 0;
}
