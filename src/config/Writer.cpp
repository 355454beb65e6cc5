#include "config/Writer.h"

#include <re2/re2.h>

#include <memory>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Report.h"
#include "config/SafeReplace.h"
#include "config/Settings.h"

namespace {

struct WriterPattern {
    std::string str_Key;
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
        sli_Built.push_back({"EnableHTTP", CompilePattern("EnableHTTP*[ ].*")});
        for (std::string_view str_Key : a_WriterKeys) {
            std::string str_Name(str_Key);
            sli_Built.push_back({str_Name, CompilePattern(RE2::QuoteMeta(str_Name) + ".*")});
        }
        return sli_Built;
    }();
    return sli_Patterns;
}

// Replaces every match of obj_Re in str_Text with str_Line, taken byte for byte (RE2's own
// rewrite would read backslashes in a value as group references). str_Scratch is reused
// storage. Returns whether anything matched.
bool ReplaceMatches(const RE2& obj_Re, std::string& str_Text, std::string_view str_Line,
                    std::string& str_Scratch) {
    const re2::StringPiece obj_Input(str_Text);
    re2::StringPiece obj_Match;
    size_t i_Search = 0;
    size_t i_Copied = 0;
    bool bl_Any = false;
    while (i_Search <= str_Text.size() &&
           obj_Re.Match(obj_Input, i_Search, str_Text.size(), RE2::UNANCHORED, &obj_Match, 1)) {
        size_t i_Start = static_cast<size_t>(obj_Match.data() - str_Text.data());
        size_t i_End = i_Start + obj_Match.size();
        if (!bl_Any) {
            str_Scratch.clear();
            str_Scratch.reserve(str_Text.size() + str_Line.size());
            bl_Any = true;
        }
        str_Scratch.append(str_Text, i_Copied, i_Start - i_Copied);
        str_Scratch.append(str_Line);
        i_Copied = i_End;
        // The patterns never match the empty text; should one, step on rather than loop.
        i_Search = i_End > i_Start ? i_End : i_End + 1;
    }
    if (!bl_Any) {
        return false;
    }
    str_Scratch.append(str_Text, i_Copied, std::string::npos);
    str_Text.swap(str_Scratch);
    return true;
}

}  // namespace

std::string ApplySettingsText(std::string_view str_Text,
                              const std::unordered_map<std::string, std::string>& map_Values) {
    std::string str_Out(str_Text);
    std::string str_Scratch;
    std::string str_Line;
    for (const WriterPattern& obj_Pattern : WriterPatterns()) {
        auto it = map_Values.find(obj_Pattern.str_Key);
        str_Line = obj_Pattern.str_Key;
        str_Line += " = ";
        if (it != map_Values.end()) {
            str_Line += it->second;
        }
        ReplaceMatches(*obj_Pattern.p_Re, str_Out, str_Line, str_Scratch);
    }
    return str_Out;
}

bool WriteSetting() {
    std::string str_Error;
    auto fn_Edit = [](std::string_view str_Text) {
        return ApplySettingsText(str_Text, map_Settings);
    };
    if (!EditTextFile(ConfigFilePath(), fn_Edit, str_Error)) {
        ReportConfigError(str_Error);
        return false;
    }
    return true;
}
