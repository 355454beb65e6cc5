/*
 * Decides what a terminal shows for a character, how many columns that takes and where a text
 * breaks into lines. DisplayChar picks the glyph and CharWidth measures it; the functions that
 * measure, cut and wrap build on CharWidth. Wrapping yields byte ranges into the caller's text,
 * which LineText decodes later, so the text must stay unchanged for as long as they are used.
 * WrapCache keeps such ranges by width alone and relies on Forget when the text changes.
 * EscapeForTerminal spells out as ASCII escapes what DisplayChar would replace.
 */
#include "tui/Text.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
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

// nl_langinfo reports the locale the program has set, not the environment, so a new check follows
// each setlocale. A program already in UTF-8 keeps its locale; false means that C.UTF-8 did not
// help either.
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
    // wcwidth answers by LC_CTYPE, so the locale must be set first; ASCII has returned above and
    // needs none.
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
        // A character of no width still joins a full line. With i_Width 3, two wide characters
        // give only the first, as 2 + 2 exceeds 3.
        if (i_Used + w > i_Width) {
            break;
        }
        str_Out += c;
        i_Used += w;
    }
    return str_Out;
}

int TextWidthUpTo(std::string_view s, int i_Limit) {
    int i_Width = 0;
    // Goes on at exactly i_Limit, so a result above it proves the text wider: six ASCII letters
    // with limit 4 give 5.
    for (size_t i = 0; i < s.size() && i_Width <= i_Limit;) {
        i_Width += CharWidth(DecodeUtf8(s, i));
    }
    return i_Width;
}

namespace {

// Columns of one character as a wrapped line shows it: a tab is drawn as a blank.
int WrapWidth(char32_t c) {
    return c == U'\t' ? 1 : CharWidth(c);
}

bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}

// The end of the paragraph that ends at i_End (a line feed or the text's end), less a CR.
size_t ParagraphEnd(std::string_view s, size_t i_Begin, size_t i_End) {
    return i_End > i_Begin && s[i_End - 1] == '\r' ? i_End - 1 : i_End;
}

// Greedy fill of one paragraph: break at the last blank that fits, or inside the word when
// none does. A blank at a break is dropped.
void WrapParagraph(std::string_view s, size_t i_Begin, size_t i_End, int i_Width,
                   std::vector<LineSpan>& sli_Lines) {
    // "ab cde" at width 4: the blank at byte 2 sets i_WidthToBlank to 3, and d overflows with 4 +
    // 1. The line {0, 2} is stored, the next starts at byte 3, and its width is 4 - 3 = 1 for the
    // c already read.
    size_t i_Start = i_Begin;
    int i_LineWidth = 0;
    size_t i_LastBlank = std::string_view::npos;
    int i_WidthToBlank = 0;  // columns up to and including the last blank
    for (size_t i = i_Begin; i < i_End;) {
        size_t i_Here = i;
        char32_t c = DecodeUtf8(s.substr(0, i_End), i);
        int w = WrapWidth(c);
        // The second test lets a wide character stand alone at width 1 instead of leaving an empty
        // line before it.
        if (i_LineWidth + w > i_Width && i_Here > i_Start) {
            if (IsBlank(c)) {
                sli_Lines.push_back({i_Start, i_Here});
                i_Start = i;
                i_LineWidth = 0;
                i_LastBlank = std::string_view::npos;
                continue;
            }
            if (i_LastBlank != std::string_view::npos) {
                sli_Lines.push_back({i_Start, i_LastBlank});
                i_Start = i_LastBlank + 1;
                i_LineWidth -= i_WidthToBlank;
            } else {
                sli_Lines.push_back({i_Start, i_Here});
                i_Start = i_Here;
                i_LineWidth = 0;
            }
            // The old blank now lies before i_Start; breaking there again would end a line before
            // its start.
            i_LastBlank = std::string_view::npos;
        }
        i_LineWidth += w;
        if (IsBlank(c)) {
            i_LastBlank = i_Here;
            i_WidthToBlank = i_LineWidth;
        }
    }
    // Stored even when empty, so a blank line in the text stays a line.
    sli_Lines.push_back({i_Start, i_End});
}

}  // namespace

std::vector<LineSpan> WrapLines(std::string_view s, int i_Width) {
    if (i_Width < 1) {
        i_Width = 1;
    }
    std::vector<LineSpan> sli_Lines;
    size_t i_Start = 0;
    for (;;) {
        size_t i_Feed = s.find('\n', i_Start);
        size_t i_End = i_Feed == std::string_view::npos ? s.size() : i_Feed;
        WrapParagraph(s, i_Start, ParagraphEnd(s, i_Start, i_End), i_Width, sli_Lines);
        if (i_Feed == std::string_view::npos) {
            break;
        }
        // A text that ends in a line feed gets one more, empty line: an a and a line feed give {0,
        // 1} and {2, 2}.
        i_Start = i_Feed + 1;
    }
    return sli_Lines;
}

std::u32string LineText(std::string_view s, LineSpan obj_Line, size_t i_MaxChars) {
    std::u32string str_Out;
    std::string_view str_Bytes = s.substr(0, obj_Line.i_End);
    for (size_t i = obj_Line.i_Begin; i < obj_Line.i_End && str_Out.size() < i_MaxChars;) {
        char32_t c = DecodeUtf8(str_Bytes, i);
        str_Out += c == U'\t' ? U' ' : c;
    }
    return str_Out;
}

std::vector<std::u32string> WrapText(std::string_view s, int i_Width) {
    std::vector<std::u32string> sli_Out;
    for (LineSpan obj_Line : WrapLines(s, i_Width)) {
        sli_Out.push_back(LineText(s, obj_Line));
    }
    return sli_Out;
}

// Counts with the same ParagraphEnd and WrapWidth as the wrapping, so WrapLines at this width
// breaks only at line feeds.
int LongestLine(std::string_view s) {
    int i_Longest = 0;
    size_t i_Start = 0;
    for (;;) {
        size_t i_Feed = s.find('\n', i_Start);
        size_t i_End =
            ParagraphEnd(s, i_Start, i_Feed == std::string_view::npos ? s.size() : i_Feed);
        std::string_view str_Para = s.substr(0, i_End);
        int i_Width = 0;
        for (size_t i = i_Start; i < i_End;) {
            i_Width += WrapWidth(DecodeUtf8(str_Para, i));
        }
        i_Longest = std::max(i_Longest, i_Width);
        if (i_Feed == std::string_view::npos) {
            return i_Longest;
        }
        i_Start = i_Feed + 1;
    }
}

// Entries are replaced in turn, 0, 1, 2, 0; a hit does not move i_Older. The reference holds until
// its entry is refilled or Forget is called.
const std::vector<LineSpan>& WrapCache::Lines(std::string_view s, int i_Width) {
    for (const Entry& obj_Entry : a_Entries) {
        if (obj_Entry.i_Width == i_Width) {
            return obj_Entry.sli_Lines;
        }
    }
    Entry& obj_Entry = a_Entries[i_Older];
    i_Older = (i_Older + 1) % static_cast<int>(std::size(a_Entries));
    obj_Entry.sli_Lines = WrapLines(s, i_Width);
    obj_Entry.i_Width = i_Width;
    ++i_Wraps;
    return obj_Entry.sli_Lines;
}

int WrapCache::Longest(std::string_view s) {
    // -1 stands for not yet measured, as 0 is the true answer for an empty text.
    if (i_Longest < 0) {
        i_Longest = LongestLine(s);
    }
    return i_Longest;
}

void WrapCache::Forget() {
    for (Entry& obj_Entry : a_Entries) {
        obj_Entry.i_Width = -1;
        obj_Entry.sli_Lines = {};
    }
    i_Longest = -1;
}

}  // namespace tui

namespace tui {

std::string EscapeForTerminal(std::string_view s, bool bl_Quoted) {
    std::string str_Out;
    for (size_t i = 0; i < s.size();) {
        size_t i_Start = i;
        char32_t c = DecodeUtf8(s, i);
        // An invalid byte and a real U+FFFD decode alike, but the real one takes three bytes. So
        // byte 0xFF becomes \xff, while an encoded U+FFFD is copied as it is.
        if (c == kReplacementChar && i - i_Start == 1) {
            char a_Buf[8];
            std::snprintf(a_Buf, sizeof a_Buf, "\\x%02x", static_cast<unsigned char>(s[i_Start]));
            str_Out += a_Buf;
        } else if ((c == '"' && bl_Quoted) || c == '\\') {
            str_Out += '\\';
            str_Out += static_cast<char>(c);
        } else if (c == '\n') {
            str_Out += "\\n";
        } else if (c == '\t') {
            str_Out += "\\t";
        } else if (c == '\r') {
            str_Out += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && DisplayChar(c) != c)) {
            // Controls, and characters a terminal would not show as themselves (direction
            // overrides, zero-width and unassigned ones).
            char a_Buf[16];
            std::snprintf(a_Buf, sizeof a_Buf,
                          c < 0x80 ? "\\x%02x" : (c < 0x10000 ? "\\u%04x" : "\\U%08x"),
                          static_cast<unsigned>(c));
            str_Out += a_Buf;
        } else {
            str_Out.append(s.substr(i_Start, i - i_Start));
        }
    }
    return str_Out;
}

}  // namespace tui
