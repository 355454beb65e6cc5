#pragma once
// Measuring and cleaning text for the screen. Every text that the toolkit draws passes through
// DisplayChar, so control characters, format characters and invalid bytes become visible
// stand-ins and never reach the terminal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// Makes LC_CTYPE a UTF-8 locale (the environment's, or C.UTF-8), so that widths and the
// terminal's output agree. Idempotent; the toolkit calls it before it measures anything.
void EnsureUtf8Locale();

// The glyph drawn for c: c itself when it is printable, U+2400.. (control pictures) for C0
// controls and DEL, U+FFFD for C1 controls, format characters and unassigned code points.
char32_t DisplayChar(char32_t c);

// Columns that the glyph of c takes: 2 for East Asian wide characters, 0 for combining marks
// (they join the previous cell), otherwise 1.
int CharWidth(char32_t c);

// Columns of a whole UTF-8 text, as drawn on one line.
int TextWidth(std::string_view s);
int TextWidth(std::u32string_view s);

// Cuts s to at most i_Width columns (never splitting a wide character).
std::u32string FitWidth(std::u32string_view s, int i_Width);

// Columns of s up to the first place where they exceed i_Limit: the width when it is at most
// i_Limit, otherwise some value above it. A long text costs only its first columns.
int TextWidthUpTo(std::string_view s, int i_Limit);

// One line of a wrapped text: a range of its bytes.
struct LineSpan {
    size_t i_Begin = 0;
    size_t i_End = 0;
};

// Breaks a message into lines of at most i_Width columns: at each line feed (a CR before it
// is dropped), then at blanks where possible, otherwise inside a word. Tabs count as blanks.
std::vector<LineSpan> WrapLines(std::string_view s, int i_Width);
// The characters of one wrapped line as they are drawn (tabs become blanks), at most
// i_MaxChars of them.
std::u32string LineText(std::string_view s, LineSpan obj_Line, size_t i_MaxChars = SIZE_MAX);
// WrapLines with every line decoded.
std::vector<std::u32string> WrapText(std::string_view s, int i_Width);
// Columns of the widest line of s between line feeds, as WrapLines counts them.
int LongestLine(std::string_view s);

// The lines of one text wrapped to a width, kept for the three widths asked for last (a
// widget may measure at one width and draw at another, or at one less to keep a column for
// scroll marks), and its longest line. A long text is thus wrapped once per width, not at
// every repaint. Forget() when the text changes.
class WrapCache {
  public:
    const std::vector<LineSpan>& Lines(std::string_view s, int i_Width);
    int Longest(std::string_view s);
    void Forget();
    // How many times a text was wrapped since it was made, for tests and benchmarks.
    int Wraps() const { return i_Wraps; }

  private:
    struct Entry {
        int i_Width = -1;
        std::vector<LineSpan> sli_Lines;
    };
    Entry a_Entries[3];
    int i_Older = 0;  // the entry to replace next
    int i_Longest = -1;
    int i_Wraps = 0;
};

// The text as a line on a terminal may show it: control bytes, invalid bytes, characters a
// terminal would not show as themselves, and backslashes become escapes ("\x1b", "\\"); so
// that nothing in it is sent to the terminal as it is. bl_Quoted: double quotes too, for a text
// shown within them.
std::string EscapeForTerminal(std::string_view str_Text, bool bl_Quoted = false);

}  // namespace tui
