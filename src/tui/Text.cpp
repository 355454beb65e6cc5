#include "tui/Text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "tui/Utf8.h"

namespace tui {

namespace {

bool CodesetIsUtf8() {
    const char* p_Set = nl_langinfo(CODESET);
    return p_Set != nullptr &&
           (std::strcmp(p_Set, "UTF-8") == 0 || std::strcmp(p_Set, "utf8") == 0);
}

bool InitLocale() {
    if (CodesetIsUtf8()) {
        return true;
    }
    std::setlocale(LC_CTYPE, "");
    if (CodesetIsUtf8()) {
        return true;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return CodesetIsUtf8();
}

// Invisible characters that would change how a terminal shows the text around them
// (direction overrides, zero-width joiners and spaces, byte order marks, tags).
bool IsFormatChar(char32_t c) {
    return c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

}  // namespace

void EnsureUtf8Locale() {
    static const bool bl_Done = InitLocale();
    (void)bl_Done;
}

char32_t DisplayChar(char32_t c) {
    if (c < 0x20) {
        return 0x2400 + c;
    }
    if (c == 0x7F) {
        return 0x2421;
    }
    if (c < 0x7F) {
        return c;
    }
    if (c < 0xA0 || IsFormatChar(c)) {
        return kReplacementChar;
    }
    EnsureUtf8Locale();
    if (::wcwidth(static_cast<wchar_t>(c)) < 0) {
        return kReplacementChar;
    }
    return c;
}

int CharWidth(char32_t c) {
    c = DisplayChar(c);
    if (c < 0x7F) {
        return 1;
    }
    int i_Width = ::wcwidth(static_cast<wchar_t>(c));
    return i_Width < 0 ? 1 : (i_Width > 2 ? 2 : i_Width);
}

int TextWidth(std::u32string_view s) {
    int i_Width = 0;
    for (char32_t c : s) {
        i_Width += CharWidth(c);
    }
    return i_Width;
}

int TextWidth(std::string_view s) {
    int i_Width = 0;
    for (size_t i = 0; i < s.size();) {
        i_Width += CharWidth(DecodeUtf8(s, i));
    }
    return i_Width;
}

std::u32string FitWidth(std::u32string_view s, int i_Width) {
    std::u32string str_Out;
    int i_Used = 0;
    for (char32_t c : s) {
        int w = CharWidth(c);
        if (i_Used + w > i_Width) {
            break;
        }
        str_Out += c;
        i_Used += w;
    }
    return str_Out;
}

std::vector<std::u32string> WrapText(std::string_view s, int i_Width) {
    if (i_Width < 1) {
        i_Width = 1;
    }
    std::vector<std::u32string> sli_Lines;
    std::u32string str_Text = DecodeUtf8(s);
    size_t i_Start = 0;
    for (;;) {
        size_t i_End = str_Text.find(U'\n', i_Start);
        std::u32string str_Para =
            str_Text.substr(i_Start, i_End == std::u32string::npos ? i_End : i_End - i_Start);
        if (!str_Para.empty() && str_Para.back() == U'\r') {
            str_Para.pop_back();
        }
        for (char32_t& c : str_Para) {
            if (c == U'\t') {
                c = U' ';
            }
        }
        // Greedy fill: break at the last blank that fits, or inside the word when none does.
        std::u32string str_Line;
        int i_LineWidth = 0;
        size_t i_LastBlank = std::u32string::npos;
        for (char32_t c : str_Para) {
            int w = CharWidth(c);
            if (i_LineWidth + w > i_Width && !str_Line.empty()) {
                if (c == U' ') {
                    sli_Lines.push_back(str_Line);
                    str_Line.clear();
                    i_LineWidth = 0;
                    i_LastBlank = std::u32string::npos;
                    continue;
                }
                if (i_LastBlank != std::u32string::npos) {
                    std::u32string str_Rest = str_Line.substr(i_LastBlank + 1);
                    str_Line.resize(i_LastBlank);
                    sli_Lines.push_back(str_Line);
                    str_Line = str_Rest;
                } else {
                    sli_Lines.push_back(str_Line);
                    str_Line.clear();
                }
                i_LineWidth = TextWidth(str_Line);
                i_LastBlank = std::u32string::npos;
            }
            if (c == U' ') {
                i_LastBlank = str_Line.size();
            }
            str_Line += c;
            i_LineWidth += w;
        }
        sli_Lines.push_back(str_Line);
        if (i_End == std::u32string::npos) {
            break;
        }
        i_Start = i_End + 1;
    }
    return sli_Lines;
}

}  // namespace tui
