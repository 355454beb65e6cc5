#pragma once
// Measuring and cleaning text for the screen. Every text that the toolkit draws passes through
// DisplayChar, so control characters, format characters and invalid bytes become visible
// stand-ins and never reach the terminal.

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

// Breaks a message into lines of at most i_Width columns: at each line feed (a CR before it
// is dropped), then at blanks where possible, otherwise inside a word. Tabs count as blanks.
std::vector<std::u32string> WrapText(std::string_view s, int i_Width);

}  // namespace tui
