#include "config/Writer.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Report.h"
#include "config/SafeReplace.h"
#include "config/Settings.h"
#include "config/StoredValue.h"

namespace {

constexpr size_t npos = std::string_view::npos;

struct WriterPattern {
    std::string str_Key;
    std::string str_Literal;  // text that every match begins with
    std::unique_ptr<RE2> p_Re;
};

std::unique_ptr<RE2> CompilePattern(const std::string& str_Pattern) {
    RE2::Options obj_Opt;
    // Latin-1: every byte is one character, so '.' runs over any byte but LF, invalid UTF-8 and
    // NUL included, and a match always ends at the end of its line.
    obj_Opt.set_encoding(RE2::Options::EncodingLatin1);
    obj_Opt.set_log_errors(false);  // nothing may reach the terminal while the text UI owns it
    return std::make_unique<RE2>(str_Pattern, obj_Opt);
}

// "EnableHTTP" first, with the pattern that leaves "EnableHTTPS" alone, then the table. Compiled
// once; RE2 objects may be shared by any number of callers.
const std::vector<WriterPattern>& WriterPatterns() {
    static const std::vector<WriterPattern> sli_Patterns = [] {
        std::vector<WriterPattern> sli_Built;
        sli_Built.push_back({"EnableHTTP", "EnableHTT", CompilePattern("EnableHTTP*[ ].*")});
        for (std::string_view str_Key : a_WriterKeys) {
            std::string str_Name(str_Key);
            sli_Built.push_back(
                {str_Name, str_Name, CompilePattern(RE2::QuoteMeta(str_Name) + ".*")});
        }
        return sli_Built;
    }();
    return sli_Patterns;
}

// Where any of the patterns can match: a line that none of them matches is never changed.
const RE2& AnyPattern() {
    static const std::unique_ptr<RE2> p_Any = [] {
        std::string str_Any;
        for (const WriterPattern& obj_Pattern : WriterPatterns()) {
            str_Any += str_Any.empty() ? "" : "|";
            str_Any += obj_Pattern.p_Re->pattern();
        }
        return CompilePattern(str_Any);
    }();
    return *p_Any;
}

// Rewrites one line (without its LF) from the first match of obj_Re to its end with str_New,
// taken byte for byte (RE2's own rewrite would read backslashes in a value as group
// references). A match counts only where it starts before the line's first "=", so that a key
// named inside a value, the line's own or one written by an earlier pattern, is never taken
// for that key's line. No key holds "=", so such a match lies wholly before the "=", and
// searching that part alone finds it.
void RewriteLine(const RE2& obj_Re, std::string& str_Line, std::string_view str_New) {
    const size_t i_Eq = std::min(str_Line.find('='), str_Line.size());
    re2::StringPiece obj_Match;
    if (!obj_Re.Match(re2::StringPiece(str_Line.data(), i_Eq), 0, i_Eq, RE2::UNANCHORED, &obj_Match,
                      1)) {
        return;
    }
    str_Line.resize(static_cast<size_t>(obj_Match.data() - str_Line.data()));
    str_Line.append(str_New);
}

}  // namespace

std::string ApplySettingsText(std::string_view str_Text,
                              const std::unordered_map<std::string, std::string>& map_Values) {
    const std::vector<WriterPattern>& sli_Patterns = WriterPatterns();
    std::vector<std::string> sli_NewLines;
    for (const WriterPattern& obj_Pattern : sli_Patterns) {
        auto it = map_Values.find(obj_Pattern.str_Key);
        sli_NewLines.push_back(obj_Pattern.str_Key + " = " +
                               (it == map_Values.end() ? std::string() : it->second));
    }

    // A match never reaches past its own line, so replacing pattern after pattern over the
    // whole text gives the same as replacing them one after another within each line; and a
    // line that no pattern matches anywhere in the original text is never changed. So one pass
    // finds the lines that some pattern matches, each is rewritten on its own, pattern after
    // pattern, and the rest is copied.
    std::string str_Out;
    str_Out.reserve(str_Text.size());
    const re2::StringPiece obj_Input(str_Text.data(), str_Text.size());
    re2::StringPiece obj_Match;
    std::string str_Line;
    size_t i_Copied = 0;
    while (i_Copied < str_Text.size() && AnyPattern().Match(obj_Input, i_Copied, str_Text.size(),
                                                            RE2::UNANCHORED, &obj_Match, 1)) {
        size_t i_Start = static_cast<size_t>(obj_Match.data() - str_Text.data());
        size_t i_LineStart = str_Text.rfind('\n', i_Start);
        i_LineStart = i_LineStart == npos ? 0 : i_LineStart + 1;
        size_t i_LineEnd = str_Text.find('\n', i_Start);
        if (i_LineEnd == npos) {
            i_LineEnd = str_Text.size();
        }
        str_Out.append(str_Text.substr(i_Copied, i_LineStart - i_Copied));
        str_Line.assign(str_Text.substr(i_LineStart, i_LineEnd - i_LineStart));
        for (size_t k = 0; k < sli_Patterns.size(); ++k) {
            // Every match begins with the literal, which is cheap to look for first.
            if (str_Line.find(sli_Patterns[k].str_Literal) != std::string::npos) {
                RewriteLine(*sli_Patterns[k].p_Re, str_Line, sli_NewLines[k]);
            }
        }
        str_Out.append(str_Line);
        i_Copied = i_LineEnd;
    }
    str_Out.append(str_Text.substr(i_Copied));
    return str_Out;
}

bool CanWriteSettings(const std::unordered_map<std::string, std::string>& map_Values,
                      std::string& str_Why) {
    for (const WriterPattern& obj_Pattern : WriterPatterns()) {
        auto it = map_Values.find(obj_Pattern.str_Key);
        if (it != map_Values.end() && !CanStoreValue(obj_Pattern.str_Key, it->second, str_Why)) {
            return false;
        }
    }
    return true;
}

bool WriteSetting() {
    std::string str_Error;
    // The last guard: a value that would tear its line or read back otherwise is never written.
    if (!CanWriteSettings(map_Settings, str_Error)) {
        ReportConfigError(str_Error);
        return false;
    }
    auto fn_Edit = [](std::string_view str_Text) {
        return ApplySettingsText(str_Text, map_Settings);
    };
    if (!EditTextFile(ConfigFilePath(), fn_Edit, str_Error, PreviousConfigFilePath())) {
        ReportConfigError(str_Error);
        return false;
    }
    return true;
}
