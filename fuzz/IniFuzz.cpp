// The key=value reader on any text: its document must hold exactly what a plain reading of the
// format gives, line by line, and LookupValue must answer from it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "config/IniDocument.h"
#include "tui/Utf8.h"

namespace {

// Takes a decoded code point, not a byte: 0xA0 is a blank here as a character, while the same byte
// inside a longer UTF-8 sequence must not match. The set is Unicode's White_Space, so the zero
// width space 0x200B is not in it.
bool IsFormatBlank(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims by decoding from the front, character by character (an invalid byte is a character
// of its own and never a blank).
std::string_view Trim(std::string_view s) {
    // These starting values cross over, so empty or all-blank text gives an empty view. For " a b
    // " they end as 1 and 4, which keeps "a b" with its inner blank.
    std::size_t i_From = s.size();
    std::size_t i_To = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t i_Start = i;
        char32_t c = tui::DecodeUtf8(s, i);
        if (!IsFormatBlank(c)) {
            i_From = std::min(i_From, i_Start);
            i_To = i;
        }
    }
    return i_From >= i_To ? std::string_view() : s.substr(i_From, i_To - i_From);
}

// After a failure map_Entries still holds what was read before the bad line, and the target
// compares that too.
struct Reading {
    bool bl_Ok = true;
    std::string str_Error;
    std::map<std::string, std::string> map_Entries;
};

// Lines end at LF alone; the CR of a CRLF ending goes because Trim counts it as a blank.
Reading ReadPlainly(std::string_view str_Text) {
    Reading obj_Read;
    bool bl_InUnnamed = true;
    std::size_t i_Start = 0;
    for (;;) {
        std::size_t i_Lf = str_Text.find('\n', i_Start);
        std::string_view str_Raw = str_Text.substr(
            i_Start, i_Lf == std::string_view::npos ? std::string_view::npos : i_Lf - i_Start);
        std::string_view str_Line = Trim(str_Raw);
        if (!str_Line.empty() && str_Line[0] != '#' && str_Line[0] != ';') {
            if (str_Line.size() >= 2 && str_Line.front() == '[' && str_Line.back() == ']') {
                // Only "[]" leads back to the unnamed section, and it drops what that section
                // held: "a=1", "[]", "b=2" leaves just b. "[ ]" has size 3 and counts as a named
                // section.
                bl_InUnnamed = str_Line.size() == 2;
                if (bl_InUnnamed) {
                    obj_Read.map_Entries.clear();
                }
            } else {
                std::size_t i_Eq = str_Line.find('=');
                // Tested before bl_InUnnamed, so a line without '=' fails inside named sections as
                // well.
                if (i_Eq == std::string_view::npos) {
                    obj_Read.bl_Ok = false;
                    // The target compares this text exactly with the parser's error, so the
                    // wording of both must change together.
                    obj_Read.str_Error = "Came accross an error : " + std::string(str_Line) +
                                         " is NOT a valid key/value pair";
                    return obj_Read;
                }
                if (bl_InUnnamed) {
                    // The first '=' splits, so "a = b=c" gives key "a" and value "b=c". A repeated
                    // key keeps its last value, and "=v" is stored under the empty key.
                    obj_Read.map_Entries[std::string(Trim(str_Line.substr(0, i_Eq)))] =
                        std::string(Trim(str_Line.substr(i_Eq + 1)));
                }
            }
        }
        // Checked after the line is handled, so a last line without LF still counts.
        if (i_Lf == std::string_view::npos) {
            return obj_Read;
        }
        i_Start = i_Lf + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    using fuzzcheck::Escaped;
    std::string_view str_Text(reinterpret_cast<const char*>(p_Data), i_Size);

    IniDocument obj_Doc;
    // Must come before ParseIniText, while the document is still untouched.
    FUZZ_CHECK(!LookupValue(obj_Doc, ""), std::string("a document never parsed answers"));
    std::string str_Error;
    bool bl_Ok = ParseIniText(obj_Doc, str_Text, str_Error);
    Reading obj_Expected = ReadPlainly(str_Text);

    FUZZ_CHECK(bl_Ok == obj_Expected.bl_Ok, "parse result " + std::to_string(bl_Ok));
    if (!bl_Ok) {
        FUZZ_CHECK(str_Error == obj_Expected.str_Error, "error [" + Escaped(str_Error) +
                                                            "] expected [" +
                                                            Escaped(obj_Expected.str_Error) + "]");
    }
    // Also required after a failed parse, and it guards the dereferences below.
    FUZZ_CHECK(obj_Doc.map_Unnamed.has_value(), std::string("a parsed document has its section"));
    // Equal counts, with every expected key found below, rule out extra entries.
    FUZZ_CHECK(obj_Doc.map_Unnamed->size() == obj_Expected.map_Entries.size(),
               "entries " + std::to_string(obj_Doc.map_Unnamed->size()) + " expected " +
                   std::to_string(obj_Expected.map_Entries.size()));
    for (const auto& [str_Key, str_Value] : obj_Expected.map_Entries) {
        std::optional<std::string> str_Found = LookupValue(obj_Doc, str_Key);
        FUZZ_CHECK(str_Found && *str_Found == str_Value,
                   "key [" + Escaped(str_Key) + "] gave [" +
                       (str_Found ? Escaped(*str_Found) : std::string("not found")) +
                       "] expected [" + Escaped(str_Value) + "]");
        // Keys are compared byte for byte: the key with one more byte is another key.
        if (obj_Expected.map_Entries.count(str_Key + "x") == 0) {
            FUZZ_CHECK(!LookupValue(obj_Doc, str_Key + "x"),
                       "extra key [" + Escaped(str_Key) + "x]");
        }
    }
    return 0;
}
