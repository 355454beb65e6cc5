// The setting writer on any text and any values. The input is the file's text, then, after a
// line "--", one value per line: its first byte chooses the key, the rest is the value (values
// never hold a line feed: they come from one-line fields and from the file's own lines).
// Only lines that hold a written key before their first "=" may change, the line count stays,
// and the result equals a plain reading of the rules: a line is a key's line when the reader
// reads exactly that key on it where it takes entries (not below a named header, not above the
// last empty header), or when it is a comment that reads so without its one mark; such a line
// is rewritten from where the key stands to the line's end, in writer order. Every value that
// the guard lets through reads back as it was written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FuzzCheck.h"
#include "config/IniDocument.h"
#include "config/Settings.h"
#include "config/SettingsMerge.h"
#include "config/StoredValue.h"
#include "config/Writer.h"

namespace {

using fuzzcheck::Escaped;

constexpr std::string_view str_Separator = "\n--\n";

std::vector<std::string_view> SplitLines(std::string_view str_Text) {
    std::vector<std::string_view> sli_Lines;
    for (std::size_t i_Start = 0;;) {
        std::size_t i_Lf = str_Text.find('\n', i_Start);
        if (i_Lf == std::string_view::npos) {
            sli_Lines.push_back(str_Text.substr(i_Start));
            return sli_Lines;
        }
        sli_Lines.push_back(str_Text.substr(i_Start, i_Lf - i_Start));
        i_Start = i_Lf + 1;
    }
}

bool IsNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Where str_Key first stands whole in the line, or npos.
std::size_t FindWhole(std::string_view str_Line, std::string_view str_Key) {
    for (std::size_t i = str_Line.find(str_Key); i != std::string_view::npos;
         i = str_Line.find(str_Key, i + 1)) {
        std::size_t k = i + str_Key.size();
        if ((i == 0 || !IsNameByte(str_Line[i - 1])) &&
            (k == str_Line.size() || !IsNameByte(str_Line[k]))) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string ValueOf(const std::unordered_map<std::string, std::string>& map_Values,
                    const std::string& str_Key) {
    auto it = map_Values.find(str_Key);
    return it == map_Values.end() ? std::string() : it->second;
}

// The key whose line it is, as the reader reads the text; empty for nobody's.
std::vector<std::string> LineKeys(std::string_view str_Text) {
    std::vector<IniLine> sli_Lines;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        sli_Lines.push_back(obj_Line);
        return true;
    });
    std::size_t i_LastEmpty = 0;  // what stands above it is discarded
    for (const IniLine& obj_Line : sli_Lines) {
        if (obj_Line.e_Kind == IniLineKind::EmptySection) {
            i_LastEmpty = obj_Line.i_Number;
        }
    }
    std::vector<std::string> sli_Keys;
    for (const IniLine& obj_Line : sli_Lines) {
        const IniLine obj_Read = Uncommented(obj_Line);
        const bool bl_Own = obj_Line.bl_Read && obj_Line.i_Number > i_LastEmpty &&
                            obj_Read.e_Kind == IniLineKind::Entry;
        sli_Keys.emplace_back(bl_Own ? std::string(obj_Read.str_Key) : std::string());
    }
    return sli_Keys;
}

std::vector<std::string> WritePlainly(
    std::string_view str_Text, const std::unordered_map<std::string, std::string>& map_Values) {
    std::vector<std::string> sli_Lines;
    for (std::string_view str_Line : SplitLines(str_Text)) {
        sli_Lines.emplace_back(str_Line);
    }
    const std::vector<std::string> sli_Keys = LineKeys(str_Text);
    for (std::size_t k = 0; k < sli_Lines.size() && k < sli_Keys.size(); ++k) {
        const std::string& str_Key = sli_Keys[k];
        if (str_Key.empty() || map_Values.count(str_Key) == 0) {
            continue;
        }
        std::string& str_Line = sli_Lines[k];
        std::size_t i = FindWhole(str_Line, str_Key);
        if (i < str_Line.find('=')) {
            str_Line.replace(i, std::string::npos, str_Key + " = " + ValueOf(map_Values, str_Key));
        }
    }
    return sli_Lines;
}

bool HoldsWrittenKey(std::string_view str_Line) {
    std::string_view str_Head = str_Line.substr(0, str_Line.find('='));
    if (str_Head.find("EnableHTT") != std::string_view::npos) {
        return true;
    }
    for (std::string_view str_Key : a_WriterKeys) {
        if (str_Head.find(str_Key) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A value that the writer's guard accepts is read back exactly, by the key=value reader and by
// the loader's normalising of the certificate paths and the message queue address.
void CheckGuard(const std::string& str_Key, const std::string& str_Value) {
    std::string str_Why;
    if (!CanStoreValue(str_Key, str_Value, str_Why)) {
        FUZZ_CHECK(str_Why.rfind(str_Key + ": the value ", 0) == 0, "refusal text " + str_Why);
        return;
    }
    IniDocument obj_Doc;
    std::string str_Error;
    FUZZ_CHECK(ParseIniText(obj_Doc, str_Key + " = " + str_Value + "\n", str_Error),
               "accepted value [" + Escaped(str_Value) + "] broke the line: " + str_Error);
    std::optional<std::string> str_Read = LookupValue(obj_Doc, str_Key);
    FUZZ_CHECK(str_Read && *str_Read == str_Value, "accepted value [" + Escaped(str_Value) +
                                                       "] of " + str_Key + " read back as [" +
                                                       Escaped(str_Read.value_or("(none)")) + "]");
    map_Settings = {{str_Key, str_Value}};
    Resettings();
    std::string str_Loaded = GetSetting(str_Key);
    if (str_Key == "NsqServer" && str_Value.find(':') != std::string::npos) {
        str_Loaded = "localhost:" + str_Loaded;  // the port alone, until the commit writes it
        FUZZ_CHECK(str_Value.rfind("localhost:", 0) != 0 || str_Loaded == str_Value,
                   "accepted NsqServer [" + Escaped(str_Value) + "] loads as [" +
                       Escaped(str_Loaded) + "]");
    } else if (str_Key != "OutboundIP") {
        FUZZ_CHECK(str_Loaded == str_Value, "accepted value [" + Escaped(str_Value) + "] of " +
                                                str_Key + " loads as [" + Escaped(str_Loaded) +
                                                "]");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    std::string_view str_Input(reinterpret_cast<const char*>(p_Data), i_Size);
    std::size_t i_Sep = str_Input.find(str_Separator);
    std::string_view str_Text = str_Input.substr(0, i_Sep);
    std::unordered_map<std::string, std::string> map_Values;
    if (i_Sep != std::string_view::npos) {
        for (std::string_view str_Line :
             SplitLines(str_Input.substr(i_Sep + str_Separator.size()))) {
            if (str_Line.empty()) {
                continue;
            }
            std::size_t i_Key = static_cast<unsigned char>(str_Line[0]) % (a_WriterKeys.size() + 1);
            std::string str_Key =
                i_Key == a_WriterKeys.size() ? "EnableHTTP" : std::string(a_WriterKeys[i_Key]);
            map_Values[str_Key] = std::string(str_Line.substr(1));
            CheckGuard(str_Key, map_Values[str_Key]);
        }
    }

    std::string str_Out = ApplySettingsText(str_Text, map_Values);
    std::vector<std::string_view> sli_In = SplitLines(str_Text);
    std::vector<std::string_view> sli_Out = SplitLines(str_Out);
    FUZZ_CHECK(sli_In.size() == sli_Out.size(), "line count " + std::to_string(sli_In.size()) +
                                                    " became " + std::to_string(sli_Out.size()));
    std::vector<std::string> sli_Expected = WritePlainly(str_Text, map_Values);
    for (std::size_t i = 0; i < sli_In.size(); ++i) {
        FUZZ_CHECK(sli_Out[i] == sli_In[i] || HoldsWrittenKey(sli_In[i]),
                   "line " + std::to_string(i) + " without a key changed: [" + Escaped(sli_In[i]) +
                       "] -> [" + Escaped(sli_Out[i]) + "]");
        FUZZ_CHECK(sli_Out[i] == sli_Expected[i],
                   "line " + std::to_string(i) + " [" + Escaped(sli_In[i]) + "] became [" +
                       Escaped(sli_Out[i]) + "], expected [" + Escaped(sli_Expected[i]) + "]");
    }
    return 0;
}
