#include "tui/CursesBackend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "tui/Rescue.h"

namespace tui {

namespace {

short CursesColor(Color c, bool bl_DefaultColors, bool bl_Background) {
    switch (c) {
        case Color::Black:
            return COLOR_BLACK;
        case Color::Red:
            return COLOR_RED;
        case Color::Green:
            return COLOR_GREEN;
        case Color::Yellow:
            return COLOR_YELLOW;
        case Color::Blue:
            return COLOR_BLUE;
        case Color::Magenta:
            return COLOR_MAGENTA;
        case Color::Cyan:
            return COLOR_CYAN;
        case Color::White:
            return COLOR_WHITE;
        case Color::Default:
            break;
    }
    if (bl_DefaultColors) {
        return -1;
    }
    return bl_Background ? COLOR_BLACK : COLOR_WHITE;
}

attr_t CursesAttr(std::uint8_t i_Attr) {
    attr_t a = A_NORMAL;
    if (i_Attr & kBold) {
        a |= A_BOLD;
    }
    if (i_Attr & kReverse) {
        a |= A_REVERSE;
    }
    if (i_Attr & kUnderline) {
        a |= A_UNDERLINE;
    }
    if (i_Attr & kDim) {
        a |= A_DIM;
    }
    return a;
}

Event KeyEvent(Key k) {
    return Event::MakeKey(k);
}

std::optional<Event> TranslateKey(int i_Code) {
    switch (i_Code) {
        case KEY_UP:
            return KeyEvent(Key::Up);
        case KEY_DOWN:
            return KeyEvent(Key::Down);
        case KEY_LEFT:
            return KeyEvent(Key::Left);
        case KEY_RIGHT:
            return KeyEvent(Key::Right);
        case KEY_HOME:
        case KEY_A1:
            return KeyEvent(Key::Home);
        case KEY_END:
        case KEY_C1:
            return KeyEvent(Key::End);
        case KEY_PPAGE:
        case KEY_A3:
            return KeyEvent(Key::PageUp);
        case KEY_NPAGE:
        case KEY_C3:
            return KeyEvent(Key::PageDown);
        case KEY_BACKSPACE:
            return KeyEvent(Key::Backspace);
        case KEY_DC:
            return KeyEvent(Key::Delete);
        case KEY_IC:
            return KeyEvent(Key::Insert);
        case KEY_ENTER:
            return KeyEvent(Key::Enter);
        case KEY_BTAB:
            return KeyEvent(Key::BackTab);
        default:
            break;
    }
    if (i_Code >= KEY_F(1) && i_Code <= KEY_F(12)) {
        return KeyEvent(static_cast<Key>(static_cast<int>(Key::F1) + (i_Code - KEY_F(1))));
    }
    return std::nullopt;
}

// A capability's string, empty when the terminal has none.
std::string Capability(const char* p_Name) {
    const char* p = tigetstr(p_Name);
    return p == nullptr || p == reinterpret_cast<const char*>(-1) ? std::string() : p;
}

// Bracketed paste on and off: the terminal's own strings where its description has them, the
// common ones otherwise (a terminal without the mode ignores them).
std::string PasteMode(bool bl_On) {
    std::string str_Mode = Capability(bl_On ? "BE" : "BD");
    if (str_Mode.empty()) {
        str_Mode = bl_On ? "\x1b[?2004h" : "\x1b[?2004l";
    }
    return str_Mode;
}

// False when the terminal cannot be written any more.
bool WriteToTerminal(const std::string& str_Bytes) {
    for (size_t i_Done = 0; i_Done < str_Bytes.size();) {
        ssize_t i_Sent =
            ::write(STDOUT_FILENO, str_Bytes.data() + i_Done, str_Bytes.size() - i_Done);
        if (i_Sent < 0 && errno == EINTR) {
            continue;
        }
        if (i_Sent <= 0) {
            return false;  // the terminal is gone
        }
        i_Done += static_cast<size_t>(i_Sent);
    }
    return true;
}

// The errors of a terminal that has hung up or whose other side has gone.
bool IsGoneError(int i_Errno) {
    return i_Errno == EIO || i_Errno == EPIPE || i_Errno == ENXIO;
}

// The bytes that undo what the library has sent to take the screen, as its own shut-down
// would: a CAN first to end any sequence that a write cut short, then plain attributes and
// colours, mouse reporting off, the keypad's normal mode, a visible cursor, and the normal
// screen (or a fresh line on a terminal without an alternate one). Bracketed paste goes off
// too, or the shell would get every later paste wrapped in its marks.
std::string LeaveSequence(bool bl_Mouse) {
    std::string str_Leave = "\x18";
    str_Leave += PasteMode(false);
    str_Leave += Capability("sgr0");
    str_Leave += Capability("op");
    if (bl_Mouse) {
        std::string str_Switch = Capability("XM");
        const char* p_Off = str_Switch.empty() ? nullptr : tiparm(str_Switch.c_str(), 0);
        str_Leave += p_Off != nullptr ? p_Off : "\x1b[?1000l";
    }
    str_Leave += Capability("rmkx");
    str_Leave += Capability("cnorm");
    std::string str_Normal = Capability("rmcup");
    str_Leave += str_Normal.empty() ? "\r\n" : str_Normal;
    return str_Leave;
}

}  // namespace

CursesBackend::~CursesBackend() {
    Close();
}

bool CursesBackend::Open(std::string& str_Error) {
    if (p_Screen != nullptr) {
        return true;
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        str_Error = "standard input and standard output must be a terminal";
        return false;
    }
    const char* p_Term = std::getenv("TERM");
    if (p_Term == nullptr || *p_Term == '\0') {
        str_Error = "the terminal type is not set (TERM)";
        return false;
    }
    std::fflush(stdout);  // what was printed before goes out before the screen is taken
    struct termios obj_Modes {};
    bool bl_Modes = ::tcgetattr(STDOUT_FILENO, &obj_Modes) == 0;
    p_Screen = newterm(nullptr, stdout, stdin);
    if (p_Screen == nullptr) {
        str_Error = std::string("the terminal type '") + p_Term + "' is not known";
        return false;
    }
    set_term(p_Screen);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_escdelay(25);
    // The release is asked for too, and dropped below: the library reads on past an event that
    // is not in the mask, and that read waits for the next key however nodelay is set, so that
    // nothing the other threads post would reach the screen until a key came.
    mmask_t i_Mouse = mousemask(
        BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED,
        nullptr);
    mouseinterval(0);
    bl_Colors = has_colors();
    if (bl_Colors) {
        start_color();
        bl_DefaultColors = use_default_colors() == OK;
    }
    i_CursorState = -1;
    map_Pairs.clear();
    obj_Shown = Canvas();
    obj_Text = TextInput();
    if (bl_Modes) {
        ArmRescue(STDOUT_FILENO, obj_Modes, LeaveSequence(i_Mouse != 0));
    }
    bl_Gone = false;
    i_EmptyReads = 0;
    // A paste comes as text between marks, so that a line break in it is no Enter and an ESC
    // no Esc. Written straight to the terminal: the library's output is all sent already.
    Write(PasteMode(true));
    return true;
}

void CursesBackend::Close() {
    if (p_Screen == nullptr) {
        return;
    }
    if (!BeginHandBack()) {
        return;  // handed back already by a signal, and the process is ending
    }
    // Input still queued (the release of the click on Exit, say) would otherwise be echoed
    // into the shell as stray escape sequences.
    flushinp();
    WriteToTerminal(PasteMode(false));
    curs_set(1);
    endwin();
    delscreen(p_Screen);
    p_Screen = nullptr;
    std::fflush(stdout);
    EndHandBack();
}

Size CursesBackend::ScreenSize() const {
    if (p_Screen == nullptr) {
        return {0, 0};
    }
    return {COLS, LINES};
}

void CursesBackend::Resized() {
    if (p_Screen == nullptr) {
        return;
    }
    struct winsize obj_Size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &obj_Size) == 0 && obj_Size.ws_row > 0 &&
        obj_Size.ws_col > 0) {
        resizeterm(obj_Size.ws_row, obj_Size.ws_col);
    }
    obj_Shown = Canvas();
}

void CursesBackend::Reclaim() {
    if (p_Screen == nullptr) {
        return;
    }
    reset_prog_mode();
    Write(PasteMode(true));  // a program that shared the terminal may have reset it
    obj_Shown = Canvas();
}

void CursesBackend::Write(const std::string& str_Bytes) {
    if (!WriteToTerminal(str_Bytes) && IsGoneError(errno)) {
        bl_Gone = true;
    }
}

void CursesBackend::LookAtTerminal(bool& bl_Readable) {
    // A hang-up shows on either side, with or without input said to wait: whatever is still
    // unread can no longer be answered on the screen.
    pollfd a_Fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    bl_Readable = false;
    if (::poll(a_Fds, 2, 0) <= 0) {
        return;
    }
    if ((a_Fds[0].revents | a_Fds[1].revents) & (POLLHUP | POLLERR | POLLNVAL)) {
        bl_Gone = true;
        return;
    }
    bl_Readable = (a_Fds[0].revents & POLLIN) != 0;
}

void CursesBackend::ReadGaveNothing() {
    // The terminal delivers a byte at a time (cbreak), so input said to wait with no byte to
    // read is the end of the input: a read there gives 0 bytes, and would again at once. Seen
    // twice in a row, so that a byte another reader took in between is not taken for it.
    pollfd obj_In{STDIN_FILENO, POLLIN, 0};
    int i_Waiting = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &i_Waiting) != 0) {
        bl_Gone = bl_Gone || IsGoneError(errno);
        return;
    }
    if (i_Waiting == 0 && ::poll(&obj_In, 1, 0) == 1 && (obj_In.revents & POLLIN)) {
        bl_Gone = ++i_EmptyReads >= 2;
    } else {
        i_EmptyReads = 0;
    }
}

void CursesBackend::ReadEvents(std::vector<Event>& sli_Events) {
    if (p_Screen == nullptr || bl_Gone) {
        return;
    }
    bool bl_Readable = false;
    LookAtTerminal(bl_Readable);
    if (bl_Gone) {
        return;
    }
    bool bl_Got = false;
    // A paste whose end mark never came (the terminal lost it) ends once the input has rested
    // a while: what comes now are keys, or Enter would never again press anything.
    auto t_Now = std::chrono::steady_clock::now();
    if (obj_Text.InPaste() && t_Now - t_LastInput > obj_PasteRest) {
        obj_Text.EndPaste(sli_Events);
    }
    // Bytes come one at a time and are decoded here rather than by the library, which gives
    // up on a byte that is not UTF-8 and drops everything read after it.
    for (;;) {
        errno = 0;
        int i_Code = wgetch(stdscr);
        if (i_Code == ERR && obj_Text.Waiting() && !IsGoneError(errno)) {
            // The rest of a character comes with its start or just after it: wait a moment,
            // then take the bytes held as they are.
            wtimeout(stdscr, 50);
            errno = 0;
            i_Code = wgetch(stdscr);
            nodelay(stdscr, TRUE);
        }
        if (i_Code == ERR) {
            // A read that failed for good (EIO on a terminal that hung up) or gave nothing.
            if (IsGoneError(errno)) {
                bl_Gone = true;
            } else if (bl_Readable && !bl_Got) {
                ReadGaveNothing();
            } else {
                i_EmptyReads = 0;
            }
            obj_Text.Flush(sli_Events);
            break;
        }
        bl_Got = true;
        t_LastInput = t_Now;
        if (i_Code >= 0 && i_Code <= 0xFF) {
            obj_Text.Push(static_cast<unsigned char>(i_Code), sli_Events);
            continue;
        }
        if (obj_Text.InPaste() && i_Code != KEY_RESIZE) {
            // An escape sequence in the pasted text that the library took for a key: text,
            // not a key, and left out as the ESC it begins with.
            obj_Text.PastedKey();
            continue;
        }
        // A key cuts a character short.
        obj_Text.Flush(sli_Events);
        if (i_Code == KEY_MOUSE) {
            MEVENT obj_Mouse{};
            if (getmouse(&obj_Mouse) != OK) {
                continue;
            }
            if (obj_Mouse.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
                sli_Events.push_back(Event::MakeClick(obj_Mouse.x, obj_Mouse.y));
            } else if (obj_Mouse.bstate & BUTTON4_PRESSED) {
                sli_Events.push_back(Event::MakeWheel(true, obj_Mouse.x, obj_Mouse.y));
            } else if (obj_Mouse.bstate & BUTTON5_PRESSED) {
                sli_Events.push_back(Event::MakeWheel(false, obj_Mouse.x, obj_Mouse.y));
            }
            continue;
        }
        if (i_Code == KEY_RESIZE) {
            // The library has taken the new size already (and queues this key after every
            // resizeterm): only lay out again.
            sli_Events.push_back(Event::MakeResize());
            continue;
        }
        if (auto obj_Event = TranslateKey(i_Code)) {
            sli_Events.push_back(*obj_Event);
        }
    }
}

void CursesBackend::DiscardInput() {
    if (p_Screen == nullptr) {
        return;
    }
    // The terminal's unread bytes and what the library holds of them. A KEY_RESIZE thrown away
    // with them loses nothing: the library has the new size already, and the next paint lays
    // out for it. A paste cut off here stays open, and its rest, if it comes, is text.
    flushinp();
}

short CursesBackend::PairFor(Color fg, Color bg) {
    auto obj_Key = std::make_pair(fg, bg);
    auto it = map_Pairs.find(obj_Key);
    if (it != map_Pairs.end()) {
        return it->second;
    }
    short i_Pair = static_cast<short>(map_Pairs.size() + 1);
    if (i_Pair >= COLOR_PAIRS || init_pair(i_Pair, CursesColor(fg, bl_DefaultColors, false),
                                           CursesColor(bg, bl_DefaultColors, true)) != OK) {
        i_Pair = 0;
    }
    map_Pairs[obj_Key] = i_Pair;
    return i_Pair;
}

void CursesBackend::Present(const Canvas& obj_Canvas, std::optional<Point> obj_Cursor,
                            bool bl_Full) {
    if (p_Screen == nullptr || bl_Gone) {
        return;
    }
    bool bl_SizeChanged =
        obj_Shown.Width() != obj_Canvas.Width() || obj_Shown.Height() != obj_Canvas.Height();
    int i_Rows = std::min(obj_Canvas.Height(), LINES);
    int i_Cols = std::min(obj_Canvas.Width(), COLS);
    for (int y = 0; y < i_Rows; ++y) {
        if (!bl_Full && !bl_SizeChanged) {
            bool bl_Same = true;
            for (int x = 0; x < obj_Canvas.Width() && bl_Same; ++x) {
                bl_Same = obj_Canvas.At(x, y) == obj_Shown.At(x, y);
            }
            if (bl_Same) {
                continue;
            }
        }
        for (int x = 0; x < i_Cols; ++x) {
            const Cell& obj_Cell = obj_Canvas.At(x, y);
            if (obj_Cell.i_Width == 0) {
                continue;
            }
            wchar_t a_Text[4] = {static_cast<wchar_t>(obj_Cell.ch),
                                 static_cast<wchar_t>(obj_Cell.a_Marks[0]),
                                 static_cast<wchar_t>(obj_Cell.a_Marks[1]), 0};
            if (a_Text[1] == 0) {
                a_Text[2] = 0;
            }
            if (obj_Cell.i_Width == 2 && x + 1 >= i_Cols) {
                a_Text[0] = L' ';
                a_Text[1] = 0;
            }
            const Style& s = obj_Cell.obj_Style;
            attr_t i_Attr = bl_Colors ? CursesAttr(s.i_Attr) : CursesAttr(s.i_Mono);
            short i_Pair = bl_Colors ? PairFor(s.fg, s.bg) : 0;
            cchar_t obj_Char;
            setcchar(&obj_Char, a_Text, i_Attr, i_Pair, nullptr);
            mvwadd_wch(stdscr, y, x, &obj_Char);
        }
    }
    obj_Shown = obj_Canvas;
    int i_WantCursor = obj_Cursor ? 1 : 0;
    if (i_WantCursor != i_CursorState) {
        curs_set(i_WantCursor);
        i_CursorState = i_WantCursor;
    }
    if (obj_Cursor) {
        wmove(stdscr, obj_Cursor->y, obj_Cursor->x);
    }
    if (bl_Full) {
        clearok(curscr, TRUE);
    }
    wnoutrefresh(stdscr);
    // The library does not say when its writes fail; errno does.
    errno = 0;
    doupdate();
    if (IsGoneError(errno)) {
        bl_Gone = true;
    }
}

}  // namespace tui
