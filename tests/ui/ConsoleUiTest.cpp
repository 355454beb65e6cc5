// The main window, the log pane, the message boxes and the text UI's start-up, on the
// headless screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "program/MainWindow.h"
#include "program/TextUi.h"
#include "rpc/Lrpc.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "support/ConsoleUi.h"
#include "support/Headless.h"
#include "support/Install.h"
#include "support/Process.h"
#include "support/SimulatedServer.h"
#include "tui/Text.h"

using testsupport::HeadlessUi;

namespace {

// Sends one file descriptor to a temporary file for the life of the object.
class Capture {
  public:
    // The real descriptor is duplicated into i_Saved before dup2 overwrites it; in the other order
    // there would be nothing left to go back to. The file's own descriptor can be closed at once,
    // because i_Fd now refers to the same open file.
    explicit Capture(int i_Fd) : i_Fd(i_Fd) {
        str_Path = obj_Dir / "out";
        int i_File = ::open(str_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        i_Saved = ::dup(i_Fd);
        ::dup2(i_File, i_Fd);
        ::close(i_File);
    }
    // Puts the descriptor back even when a failed ASSERT leaves the test early. The destructor
    // body runs before the members are destroyed, so the redirection ends before the temporary
    // directory goes.
    ~Capture() { Restore(); }
    // Ends the redirection before reading, so output written after the first call is not captured.
    // A second call reads the same file again.
    std::string Text() {
        Restore();
        return testsupport::ReadFile(str_Path);
    }

  private:
    // Both Text() and the destructor come here. Setting i_Saved to -1 makes the second call do
    // nothing, instead of closing a descriptor number that may by then belong to something else.
    void Restore() {
        if (i_Saved >= 0) {
            ::dup2(i_Saved, i_Fd);
            ::close(i_Saved);
            i_Saved = -1;
        }
    }
    int i_Fd;
    // -1 means there is nothing to restore.
    int i_Saved = -1;
    testsupport::TempDir obj_Dir;
    std::string str_Path;
};

// A console with the text UI up on a headless screen and the main window built.
class ConsoleTest : public testsupport::ConsoleUiTest {
  protected:
    // Null when the active window is not a message box, for instance when the main window is on
    // top. Tests therefore assert on the result before they use it.
    tui::ConfirmDialog* TopBox() {
        return dynamic_cast<tui::ConfirmDialog*>(ui.App().ActiveWindow());
    }
};

}  // namespace

TEST(LogTest, WithoutTheTextUiLinesGoToStandardErrorWithTheirPrefixes) {
    // With this flag off, the log and box functions write to standard error instead of the log
    // pane. The three box calls below then give the same prefixes as the log calls, and MsgBox
    // gives none.
    bl_UI_OK = false;
    Capture obj_Err(STDERR_FILENO);
    PutLog("plain");
    PutErrorLog("bad");
    PutWarningLog("careful");
    ErrorMsgBox("no such file");
    WarningMsgBox("hm");
    MsgBox("done");
    EXPECT_EQ(obj_Err.Text(),
              "plain\n[ERROR]bad\n[WARNING]careful\n[ERROR]no such file\n[WARNING]hm\ndone\n");
}

// Four threads write 300 lines each, every thread with its own letter. A torn or mixed line shows
// up as a wrong length or as two letters in one line.
TEST(LogTest, LinesFromManyTasksNeverInterleaveOnStandardError) {
    bl_UI_OK = false;
    Capture obj_Err(STDERR_FILENO);
    std::vector<std::thread> sli_Threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads already started are
        // still reading it.
        sli_Threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                PutErrorLog(std::string(120, static_cast<char>('a' + t)));
            }
        });
    }
    for (auto& obj_Thread : sli_Threads) {
        obj_Thread.join();
    }
    std::string str_Out = obj_Err.Text();
    size_t i_Lines = 0;
    // Walks the output line by line. The last newline puts i exactly at the end of the text, which
    // stops the loop.
    for (size_t i = 0; i < str_Out.size();) {
        size_t i_End = str_Out.find('\n', i);
        // This has to stop the test: with npos, i_End + 1 wraps to 0 and the walk would start over
        // without end.
        ASSERT_NE(i_End, std::string::npos);
        std::string str_Line = str_Out.substr(i, i_End - i);
        // Seven characters of "[ERROR]" plus 120 letters make 127. The length is asserted first
        // because the next line indexes position 7.
        ASSERT_EQ(str_Line.size(), 127u);
        EXPECT_EQ(str_Line.substr(7), std::string(120, str_Line[7]));
        ++i_Lines;
        i = i_End + 1;
    }
    // 4 threads times 300 lines: none lost and none split in two.
    EXPECT_EQ(i_Lines, 1200u);
}

TEST_F(ConsoleTest, MainWindowLayoutAndButtonStates) {
    std::string str_Screen = ui.Text();
    // The title with its two spaces is 20 columns wide, so (78 - 20) / 2 = 29 columns of border
    // precede it, plus one for the corner: 30. TextWidth counts columns, because box-drawing
    // characters take several bytes each.
    std::string str_Top = ui.Lines()[0];
    // Centred in the 78 columns inside the border of the 80-column window.
    EXPECT_EQ(tui::TextWidth(str_Top.substr(0, str_Top.find(" Orvanta Management "))), 30);
    for (const char* p_Text : {"Start", "Stop", "Setup", "Exit"}) {
        EXPECT_NE(str_Screen.find(p_Text), std::string::npos) << p_Text;
    }
    EXPECT_EQ(p_OrvantaMan->p_View->Area(), (tui::Rect{0, 0, 80, 16}));
    // The pane starts at column 21 and is 58 wide, so it ends at column 78, just inside the right
    // border at 79. Its five rows are what the scrolling tests below count on.
    EXPECT_EQ(p_OrvantaMan->p_LogBox->Area(), (tui::Rect{21, 1, 58, 5}));

    // What the window should look like after one call: which buttons are enabled, which has the
    // focus, and the started flag.
    struct State {
        bool bl_Start, bl_Stop, bl_Setup, bl_Exit;
        tui::Button* p_Focus;
        bool bl_IsStart;
    };
    OrvantaMan& m = *p_OrvantaMan;
    m.StartUI();
    State a_Expected[] = {{false, true, false, true, m.p_BtnStop, true},
                          {true, false, true, true, m.p_BtnStart, false}};
    // Round 0 checks the state StartUI left above; round 1 calls StopUI first and checks the
    // opposite state.
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            m.StopUI();
        }
        const State& s = a_Expected[k];
        EXPECT_EQ(m.p_BtnStart->IsEnabled(), s.bl_Start) << k;
        EXPECT_EQ(m.p_BtnStop->IsEnabled(), s.bl_Stop) << k;
        EXPECT_EQ(m.p_BtnSetup->IsEnabled(), s.bl_Setup) << k;
        EXPECT_EQ(m.p_BtnExit->IsEnabled(), s.bl_Exit) << k;
        EXPECT_EQ(m.p_View->FocusedWidget(), s.p_Focus) << k;
        EXPECT_EQ(m.bl_IsStart.load(), s.bl_IsStart) << k;
    }
}

TEST_F(ConsoleTest, ButtonsCallTheServerActions) {
    // The install's watchdog and audit programs record how they were run.
    TestInstall obj_Install;
    obj_Install.AddRecordingAuditLog();
    // The server actions look for their programs under this global directory, so it is set before
    // the first click and emptied again at the end of the test.
    str_Pwd = obj_Install.Dir();
    auto Watched = [&] { return obj_Install.Recorded("watch.args"); };
    OrvantaMan& m = *p_OrvantaMan;
    // Start has to be enabled for the click below to reach its action.
    m.StopUI();
    ui.Paint();
    ui.Click(m.p_BtnStart);  // no watchdog: the start fails and the state stays
    // The failed start is still audited, with the result "Fail".
    EXPECT_EQ(obj_Install.Recorded("audit.args"), "-s\nUSER\n-d\nSystem startup.\n-r\nFail\n--\n");
    EXPECT_FALSE(m.bl_IsStart);
    EXPECT_TRUE(m.p_BtnStart->IsEnabled());
    ASSERT_NE(TopBox(), nullptr);
    ui.Key(tui::Key::Enter);  // OK on the error box
    ASSERT_EQ(ui.App().ActiveWindow(), m.p_View);
    ui.Click(m.p_BtnSetup);  // the setup hub opens
    ASSERT_NE(ui.App().ActiveWindow(), m.p_View);
    EXPECT_EQ(ui.App().ActiveWindow()->GetTitle(), " Setup ");
    ui.Key(tui::Key::Esc);
    ASSERT_EQ(ui.App().ActiveWindow(), m.p_View);
    // From here on a start can succeed, so the same button now changes the state. This time it is
    // pressed by keyboard, to cover that path as well.
    obj_Install.AddRecordingWatchdog();
    m.p_BtnStart->Focus();
    ui.Key(tui::Key::Enter);
    EXPECT_TRUE(m.bl_IsStart);
    // The started flag is checked at once, but the watchdog's record is waited for: it is written
    // by another program, which may run a little later.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return Watched().find("-startvm\n") != std::string::npos; },
                               std::chrono::seconds(20)));
    ui.Click(m.p_BtnSetup);  // disabled while started
    EXPECT_EQ(ui.App().ActiveWindow(), m.p_View);
    ui.Key(tui::Key::Enter);  // focus moved to Stop
    EXPECT_FALSE(m.bl_IsStart);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Watched().find("-stop\n") != std::string::npos; }, std::chrono::seconds(20)));
    EXPECT_EQ(LogLines().back(), "Orvanta Stop.....");
    // The directory is removed with obj_Install, so the global must not go on naming it for later
    // tests.
    str_Pwd.clear();
}

TEST_F(ConsoleTest, ExitPostsQuitFromABackgroundTask) {
    // The loop runs on its own thread here, so that the test can wait from outside for Run to
    // return.
    std::thread obj_Loop([&] { ui.App().Run(); });
    // One presented frame shows that the loop is up before the click is injected.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Screen().PresentCount() > 0; },
                                       std::chrono::seconds(20)));
    // The loop's thread is using the widgets by now, so the button's area is read under the UI
    // lock.
    tui::Rect r = tui::RunLocked([&] { return p_OrvantaMan->p_BtnExit->Area(); });
    ui.Screen().Inject(tui::Event::MakeClick(r.x + 2, r.y + 1));
    obj_Loop.join();  // Run returned: the quit request arrived
    EXPECT_TRUE(ui.App().QuitRequested());
}

TEST_F(ConsoleTest, LogPaneKeepsItsLinesInOrderAndFollowsTheNewest) {
    for (int i = 0; i < 12; ++i) {
        PutLog("line " + std::to_string(i));
    }
    PutErrorLog("bad");
    PutWarningLog("odd");
    auto sli_Lines = LogLines();
    // Twelve plain lines, then the error and the warning, at indexes 12 and 13.
    ASSERT_EQ(sli_Lines.size(), 14u);
    EXPECT_EQ(sli_Lines[12], "[ERROR]bad");
    EXPECT_EQ(sli_Lines[13], "[WARNING]odd");
    EXPECT_EQ(p_OrvantaMan->p_LogBox->Selected(), 13);
    // Logging from any task leaves a repaint request in this flag; the redraw task turns it into a
    // repaint. It is checked before ui.Text() is called.
    EXPECT_TRUE(bl_UiRedraw.load());
    std::string str_Screen = ui.Text();
    EXPECT_NE(str_Screen.find("[WARNING]odd"), std::string::npos);
    EXPECT_NE(str_Screen.find("line 9"), std::string::npos);
    EXPECT_EQ(str_Screen.find("line 8"), std::string::npos);  // scrolled out of the five
}

TEST_F(ConsoleTest, LogPaneKeepsTheNewestTenThousandLines) {
    for (int i = 0; i < i_LogPaneLines + 2500; ++i) {
        PutLog("line " + std::to_string(i));
    }
    auto sli_Lines = LogLines();
    ASSERT_EQ(sli_Lines.size(), static_cast<size_t>(i_LogPaneLines));
    EXPECT_EQ(i_LogPaneLines, 10000);
    EXPECT_EQ(sli_Lines.front(), "line 2500");
    EXPECT_EQ(sli_Lines.back(), "line 12499");
    // The selection is an index into the kept lines, so it stays on the last index while old lines
    // fall off the front.
    EXPECT_EQ(p_OrvantaMan->p_LogBox->Selected(), i_LogPaneLines - 1);
    std::string str_Screen = ui.Text();
    EXPECT_NE(str_Screen.find("line 12499"), std::string::npos);
    EXPECT_NE(str_Screen.find("line 12495"), std::string::npos);
    EXPECT_EQ(str_Screen.find("line 12494"), std::string::npos);
}

TEST_F(ConsoleTest, InformingBoxesLogAndShowTheirColouredTitles) {
    // One row per box function: the line it must log, its plain title and the background colour of
    // that title.
    struct Case {
        void (*fn_Box)(const std::string&);
        const char* p_Line;
        const char* p_Title;
        tui::Color e_Background;
    } a_Cases[] = {
        {&ErrorMsgBox, "[ERROR]disk full", " Error ", tui::Color::Red},
        {&WarningMsgBox, "[WARNING]disk full", " Warning ", tui::Color::Yellow},
        {&MsgBox, "disk full", " Orvanta Management ", tui::Color::Green},
    };
    for (const Case& k : a_Cases) {
        k.fn_Box("disk full");
        EXPECT_EQ(LogLines().back(), k.p_Line);
        tui::ConfirmDialog* p_Box = TopBox();
        ASSERT_NE(p_Box, nullptr);
        // Asserted, not just expected, because ButtonAt(0) is used right after.
        ASSERT_EQ(p_Box->ButtonCount(), 1);
        EXPECT_EQ(p_Box->ButtonAt(0)->GetText(), "OK");
        EXPECT_EQ(p_Box->FocusedWidget(), p_Box->ButtonAt(0));
        EXPECT_EQ(tui::PlainTitle(p_Box->GetTitle()), k.p_Title);
        ui.Paint();
        tui::Canvas obj_Screen = ui.Screen().Screen();
        std::string str_Row = obj_Screen.RowText(p_Box->Area().y);
        EXPECT_NE(str_Row.find(k.p_Title), std::string::npos);
        int x = p_Box->Area().x + 1;
        // Finds the first cell of the title in the top border. Border cells are not blank and each
        // title begins with a space, so the first blank after the corner belongs to the title and
        // carries its colours. Cells are walked because a byte offset in str_Row is not a column.
        while (obj_Screen.At(x, p_Box->Area().y).ch != U' ') {
            ++x;
        }
        EXPECT_EQ(obj_Screen.At(x, p_Box->Area().y).obj_Style.bg, k.e_Background);
        EXPECT_EQ(obj_Screen.At(x, p_Box->Area().y).obj_Style.fg, tui::Color::White);
        EXPECT_TRUE(ui.Shows("disk full"));
        // Closing the box here lets each round start with the main window on top again.
        ui.Key(tui::Key::Enter);  // OK only removes it
        EXPECT_EQ(ui.App().ActiveWindow(), p_OrvantaMan->p_View);
    }
}

TEST_F(ConsoleTest, QuestionBoxAnswersThroughItsCloseHandler) {
    // The results are 1 for Yes, 2 for No and -1 for Esc. A default of 0 behaves like 1: Enter
    // answers Yes. In the fourth case Left moves from No to Yes before Enter.
    struct Case {
        int i_DefaultBtn;
        std::vector<tui::Key> sli_Keys;
        int i_Result;
    } a_Cases[] = {
        {2, {tui::Key::Enter}, 2}, {1, {tui::Key::Enter}, 1},
        {0, {tui::Key::Enter}, 1}, {2, {tui::Key::Left, tui::Key::Enter}, 1},
        {2, {tui::Key::Esc}, -1},
    };
    size_t i_LinesBefore = LogLines().size();
    for (const Case& k : a_Cases) {
        tui::ConfirmDialog* p_Box = ConfirmMsgBox("Proceed?", k.i_DefaultBtn);
        ASSERT_NE(p_Box, nullptr);
        EXPECT_EQ(tui::PlainTitle(p_Box->GetTitle()), " Confirm ");
        EXPECT_EQ(p_Box->ButtonAt(0)->GetText(), "Yes");
        EXPECT_EQ(p_Box->ButtonAt(1)->GetText(), "No");
        // No case expects 0, so a close handler that did not run fails the check.
        int i_Result = 0;
        // The handler writes to a local of this round. That works because the keys below close the
        // box before the round ends.
        p_Box->AddCloseHandler([&](tui::Window& w) { i_Result = w.Result(); });
        ui.Keys(k.sli_Keys);
        EXPECT_EQ(i_Result, k.i_Result) << k.i_DefaultBtn;
    }
    EXPECT_EQ(LogLines().size(), i_LinesBefore);  // the question logs nothing
}

TEST_F(ConsoleTest, TranslatedBoxSpacesItsMessageButNotItsLogLine) {
    // Each catalogue line is a source text, an equals sign and its translation. The box looks up
    // its title, its message and its button label here.
    UseCatalogue("TW", "OK=Done\nError=錯誤\nno route=無路由\n");
    ErrorMsgBox("no route");
    // The message is translated in the log as well, but the "[ERROR]" prefix stays as it is,
    // although the catalogue has a word for "Error".
    EXPECT_EQ(LogLines().back(), "[ERROR]無路由");
    tui::ConfirmDialog* p_Box = TopBox();
    ASSERT_NE(p_Box, nullptr);
    // The box text has a space after each wide character, the last one included, while the log
    // line above has none.
    EXPECT_EQ(p_Box->Message()->GetText(), "無 路 由 ");
    EXPECT_EQ(p_Box->ButtonAt(0)->GetText(), "Done");
    EXPECT_EQ(tui::PlainTitle(p_Box->GetTitle()), " 錯誤 ");
    EXPECT_TRUE(ui.Shows("無 路 由"));
    // A message the catalogue does not know is shown as it is.
    ErrorMsgBox("open conf/app.conf: Permission denied");
    EXPECT_EQ(TopBox()->Message()->GetText(), "open conf/app.conf: Permission denied");
}

TEST_F(ConsoleTest, ServerTextWithControlsStaysOffTheTerminalAndWraps) {
    // The text holds a clear-screen sequence and a set-title sequence, which a terminal would obey
    // if they reached it, followed by a line end.
    std::string str_Msg = "rpc error: \x1b[2J\x1b]0;pwned\x07\r\n";
    // Sixty words come to 530 characters, far more than the 100 columns of the screen, so the
    // message has to wrap to be shown whole.
    for (int i = 0; i < 60; ++i) {
        str_Msg += "detail" + std::to_string(i) + " ";
    }
    ErrorMsgBox(str_Msg);
    tui::ConfirmDialog* p_Box = TopBox();
    ASSERT_NE(p_Box, nullptr);
    std::string str_Screen = ui.Text();
    for (char c : {'\x1b', '\x07', '\r'}) {
        EXPECT_EQ(str_Screen.find(c), std::string::npos) << static_cast<int>(c);
    }
    // The last word is on screen, so wrapping lost nothing at the end; the next check keeps the
    // right edge of the box within the 100 columns.
    EXPECT_NE(str_Screen.find("detail59"), std::string::npos);
    EXPECT_LE(p_Box->Area().x + p_Box->Area().w, 100);
    // The log line keeps the text; the pane draws it safely too.
    EXPECT_EQ(LogLines().back(), "[ERROR]" + str_Msg);
}

// A message keeps at most 65536 bytes, then a note says how many were left out. The box and the
// log line both get the shortened text.
TEST_F(ConsoleTest, AHugeMessageIsCutForItsBoxAndItsLine) {
    const std::string str_Wide = "設";  // three bytes
    struct Case {
        const char* p_Name;
        std::string str_Msg;
        size_t i_Kept;  // bytes of the message that stay
    } a_Cases[] = {
        {"fits", std::string(65536, 'a'), 65536},
        {"one byte over", std::string(65537, 'b'), 65536},
        {"server dump", std::string(3 << 20, 'c'), 65536},
        // 65536 falls inside a three-byte character: it goes whole.
        {"wide characters",
         [&] {
             std::string s;
             // The loop stops at 70002 bytes, or 23334 characters. The cut keeps 21845 whole
             // characters, 65535 bytes, and the note reports the other 4467.
             while (s.size() < 70000) {
                 s += str_Wide;
             }
             return s;
         }(),
         65535},
    };
    for (const Case& k : a_Cases) {
        ErrorMsgBox(k.str_Msg);
        std::string str_Expected = k.str_Msg.substr(0, k.i_Kept);
        // A message of exactly 65536 bytes gets no note; one byte more gives "... (1 bytes not
        // shown)".
        if (k.i_Kept < k.str_Msg.size()) {
            str_Expected +=
                "... (" + std::to_string(k.str_Msg.size() - k.i_Kept) + " bytes not shown)";
        }
        tui::ConfirmDialog* p_Box = TopBox();
        ASSERT_NE(p_Box, nullptr);
        // Compared inside EXPECT_TRUE, so a failure prints the case name and not two texts of 64
        // KiB each.
        EXPECT_TRUE(p_Box->Message()->GetText() == str_Expected) << k.p_Name;
        EXPECT_TRUE(LogLines().back() == "[ERROR]" + str_Expected) << k.p_Name;
        // The end of the text and the note can be reached in the box.
        ui.Paint();
        ui.Key(tui::Key::End);
        if (k.i_Kept < k.str_Msg.size()) {
            EXPECT_TRUE(ui.Shows("shown)")) << k.p_Name;
        }
        ui.Key(tui::Key::Enter);
    }
    // The note is the catalogue's, and outside the text UI the line on standard error is cut
    // the same way.
    UseCatalogue("TW", "bytes not shown=位元組未顯示\n");
    // Switched off only after the boxes above are closed. The last check takes the standard error
    // path, where 65540 bytes leave 4 over, with the note in the catalogue's words.
    bl_UI_OK = false;
    Capture obj_Err(STDERR_FILENO);
    WarningMsgBox(std::string(65540, 'd'));
    EXPECT_TRUE(obj_Err.Text() == "[WARNING]" + std::string(65536, 'd') + "... (4 位元組未顯示)\n");
}

TEST_F(ConsoleTest, ManyHugeBoxesLeftOpenStaySmallAndAnswerKeys) {
    std::thread obj_Loop([&] { ui.App().Run(); });
    // Opens the boxes from a thread other than the loop's, as a background task would, each with
    // more than 1 MiB of text.
    std::thread obj_Monitor([] {
        for (int i = 0; i < 40; ++i) {
            ErrorMsgBox("rpc error " + std::to_string(i) + " " + std::string(1 << 20, 'x'));
        }
    });
    // Once this returns, all forty calls have been made, so the last box, number 39, must come out
    // on top.
    obj_Monitor.join();
    ui.App().PostRedraw();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return ui.Screen().ScreenText().find("rpc error 39") != std::string::npos; },
        std::chrono::seconds(30)));
    {
        // The loop is still running, so the windows are walked under the lock. The block releases
        // it before the keys below, which the loop has to handle.
        tui::UiLock obj_Lock;
        for (tui::Window* p_Window : ui.App().Windows()) {
            if (auto* p_Box = dynamic_cast<tui::ConfirmDialog*>(p_Window)) {
                // 65536 bytes plus the note stay under 66000, and so does a log line with its
                // prefix. An uncut message would be over a million bytes.
                EXPECT_LT(p_Box->Message()->GetText().size(), 66000u);
            }
        }
        for (const std::string& str_Line : p_OrvantaMan->p_LogBox->Lines()) {
            EXPECT_LT(str_Line.size(), 66000u);
        }
    }
    // Each key is answered: Enter closes the top box and the next one shows.
    for (int i = 39; i > 35; --i) {
        ui.Screen().Inject(tui::Event::MakeKey(tui::Key::Enter));
        std::string str_Next = "rpc error " + std::to_string(i - 1) + " ";
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return ui.Screen().ScreenText().find(str_Next) != std::string::npos; },
            std::chrono::seconds(10)))
            << ui.Screen().ScreenText();
    }
    ui.App().PostQuit();
    obj_Loop.join();
}

TEST_F(ConsoleTest, ABoxWithAButtonWiderThanTheScreenFitsIt) {
    // Both the button label and the title are far wider than the screen of 100 columns, so the box
    // cannot simply grow to fit them.
    UseCatalogue("TW", "OK=" + std::string(300, 'K') + "\nError=" + std::string(200, 'E') + "\n");
    ErrorMsgBox("disk full");
    tui::ConfirmDialog* p_Box = TopBox();
    ASSERT_NE(p_Box, nullptr);
    ui.Paint();
    const tui::Rect& r = p_Box->Area();
    EXPECT_TRUE((tui::Rect{0, 0, 100, 30}).Covers(r));
    EXPECT_TRUE(r.Covers(p_Box->ButtonAt(0)->Area()));
    tui::Canvas obj_Screen = ui.Screen().Screen();
    // The corner is drawn in the last column of the box, so the long title did not run over the
    // border.
    EXPECT_EQ(obj_Screen.At(r.x + r.w - 1, r.y).ch, U'┐');
    // 92 letters and two brackets fill 94 columns, which leaves 6 of the 100 for what surrounds
    // the button.
    EXPECT_TRUE(ui.Shows("[" + std::string(92, 'K') + "]"));  // cut inside its brackets
    ui.Key(tui::Key::Enter);
    EXPECT_EQ(ui.App().ActiveWindow(), p_OrvantaMan->p_View);
}

TEST_F(ConsoleTest, BoxesFromAnotherTaskStackNewestOnTop) {
    std::thread obj_Loop([&] { ui.App().Run(); });
    std::thread obj_Monitor([] {
        ErrorMsgBox("server gone");
        ErrorMsgBox("still gone");
        tui::RunOnLoop([] { p_OrvantaMan->StopUI(); });  // widgets only on the loop
    });
    obj_Monitor.join();
    ui.App().PostRedraw();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return ui.Screen().ScreenText().find("still gone") != std::string::npos; },
        std::chrono::seconds(20)));
    // Copies the messages out under the lock, bottom window first. Each call takes a fresh look,
    // so it can be polled while the loop runs.
    auto BoxMessages = [&] {
        std::vector<std::string> sli_Messages;
        tui::UiLock obj_Lock;
        for (tui::Window* p_Window : ui.App().Windows()) {
            if (auto* p_Box = dynamic_cast<tui::ConfirmDialog*>(p_Window)) {
                sli_Messages.push_back(p_Box->Message()->GetText());
            }
        }
        return sli_Messages;
    };
    EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"server gone", "still gone"}));
    // StopUI was only handed to the loop, so its effect is waited for instead of expected at once.
    EXPECT_TRUE(
        testsupport::WaitUntil([] { return !p_OrvantaMan->bl_IsStart; }, std::chrono::seconds(20)));
    // Answered from the top down.
    ui.Screen().Inject(tui::Event::MakeKey(tui::Key::Enter));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return BoxMessages() == std::vector<std::string>{"server gone"}; },
        std::chrono::seconds(20)));
    ui.App().PostQuit();
    obj_Loop.join();
    // The loop has ended by now. Both lines are still in the log, in the order of the calls,
    // although one box was answered and the other was not.
    auto sli_Lines = LogLines();
    EXPECT_EQ(sli_Lines[sli_Lines.size() - 2], "[ERROR]server gone");
    EXPECT_EQ(sli_Lines.back(), "[ERROR]still gone");
}

// Uses no fixture, because ConsoleTest would already have built the main window. A box opened with
// the UI up but no window yet has no pane to log to.
TEST(EarlyBoxTest, BoxBeforeTheMainWindowStaysOnTopAndKeepsItsLine) {
    HeadlessUi ui;
    bl_UI_OK = true;
    ErrorMsgBox("parse conf/app.conf: line 3");
    p_OrvantaMan = new OrvantaMan();
    p_OrvantaMan->CreateView();
    PutLog("Orvanta Management");
    auto sli_Windows = ui.App().Windows();
    ASSERT_EQ(sli_Windows.size(), 2u);
    // Windows are listed from the bottom up: the main window, though opened later, goes beneath
    // the box that was already there.
    EXPECT_EQ(sli_Windows[0], p_OrvantaMan->p_View);
    EXPECT_NE(dynamic_cast<tui::ConfirmDialog*>(sli_Windows[1]), nullptr);
    // The line logged before the pane existed was held back and now comes first, ahead of the
    // newer one.
    EXPECT_EQ(
        p_OrvantaMan->p_LogBox->Lines(),
        (std::vector<std::string>{"[ERROR]parse conf/app.conf: line 3", "Orvanta Management"}));
    ui.Key(tui::Key::Enter);
    EXPECT_EQ(ui.App().ActiveWindow(), p_OrvantaMan->p_View);
    // The flag goes off before the window is deleted, so that logging no longer looks for a pane.
    // The pointer is global and is cleared for the tests that follow.
    bl_UI_OK = false;
    delete p_OrvantaMan;
    p_OrvantaMan = nullptr;
}

TEST(UiRedrawTest, ManyRequestsWithinAPeriodGiveOnePost) {
    HeadlessUi ui;
    ui.App().Paint();
    int i_Before = ui.Screen().PresentCount();
    for (int i = 0; i < 10; ++i) {
        bl_UiRedraw = true;
    }
    // The first tick takes the request and clears the flag; the second finds nothing to do. Ten
    // requests thus end in a single new frame, even though the loop handles its pending work
    // twice.
    EXPECT_TRUE(UiRedrawTick());
    EXPECT_FALSE(UiRedrawTick());
    EXPECT_FALSE(bl_UiRedraw.load());
    EXPECT_TRUE(ui.App().ProcessPending());
    EXPECT_TRUE(ui.App().ProcessPending());
    EXPECT_EQ(ui.Screen().PresentCount(), i_Before + 1);
}

namespace {

// The redraw task's thread, or an empty record when it does not run.
testsupport::ThreadInfo RedrawThread() {
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
        if (obj_Thread.str_Name == "UiRedraw") {
            return obj_Thread;
        }
    }
    return {};
}

}  // namespace

TEST(UiRedrawTest, TheTaskSleepsUntilAskedThenHasTheLoopRepaint) {
    HeadlessUi ui;
    ui.App().Open(std::make_unique<tui::Window>(0, 0, 30, 5, " W "));
    std::thread obj_Loop([&] { ui.App().Run(); });
    StartUiRedraw();
    // Asleep, it stays asleep: a task that polled would wake five times a second.
    auto ExpectAsleep = [] {
        ASSERT_TRUE(testsupport::WaitUntil([] { return RedrawThread().c_State == 'S'; },
                                           std::chrono::seconds(20)));
        long i_Before = RedrawThread().i_Switches;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(RedrawThread().i_Switches, i_Before);
    };
    ExpectAsleep();
    // A request from any task becomes one repaint of the loop.
    int i_Before = ui.Screen().PresentCount();
    bl_UiRedraw = true;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ui.Screen().PresentCount() > i_Before; },
                                       std::chrono::seconds(20)));
    EXPECT_FALSE(bl_UiRedraw.load());
    ExpectAsleep();
    // The thread must be gone as soon as this returns, since the next line checks without waiting.
    // The loop is ended after it.
    StopUiRedraw();
    EXPECT_EQ(RedrawThread().i_Switches, -1);  // ended
    ui.App().PostQuit();
    obj_Loop.join();
}

TEST(TextUiTest, NoTerminalMeansAMessageAndANonZeroStatus) {
    Capture obj_In(STDIN_FILENO);  // stdin becomes a plain file
    Capture obj_Err(STDERR_FILENO);
    int i_Status = RunTextUi(StartFacts{}, false);
    std::string str_Err = obj_Err.Text();
    EXPECT_NE(i_Status, 0);
    EXPECT_NE(str_Err.find("terminal"), std::string::npos) << str_Err;
    EXPECT_FALSE(bl_UI_OK.load());
}

namespace {

// The -l of the runs below.
std::string str_RunLang;

// Clicks Exit on the main window.
void ClickExit(tui::HeadlessBackend& obj_Screen) {
    tui::Rect r = tui::RunLocked([] { return p_OrvantaMan->p_BtnExit->Area(); });
    obj_Screen.Inject(tui::Event::MakeClick(r.x + 3, r.y + 1));
}

// Runs the start-up on a headless screen in the install directory obj_Install (the control
// port i_Port in conf/app.conf, direct connections, and the language file given as the one of
// str_RunLang), waits for the first frame, checks it, then ends the text UI with fn_End and returns
// the status.
int RunUntil(const testsupport::TempDir& obj_Install, bool bl_Setup, int i_Port,
             tui::HeadlessBackend*& p_Screen, const std::function<void()>& fn_Check,
             const std::string& str_LangFile,
             const std::function<void(tui::HeadlessBackend&)>& fn_End) {
    testsupport::MakeDirs(obj_Install / "conf");
    testsupport::WriteFile(obj_Install / "conf/app.conf",
                           "LrpcPort=" + std::to_string(i_Port) + "\n");
    if (!str_LangFile.empty()) {
        testsupport::MakeDirs(obj_Install / "Lang");
        testsupport::WriteFile(obj_Install / ("Lang/lang_" + str_RunLang + ".txt"), str_LangFile);
    }
    str_Pwd = obj_Install.Path();
    SetEnv(1, 0);  // direct connections, as the entry point sets them from conf/app.conf
    auto p_Backend = std::make_unique<tui::HeadlessBackend>(80, 24);
    // Taken before the backend is moved into the UI thread, which leaves p_Backend empty. It is
    // also set before fn_Check runs, and the checks use it.
    p_Screen = p_Backend.get();
    int i_Status = -1;
    // Lets the end of the run be waited for with a time limit, which join() does not offer.
    // i_Status is read after the join, so it needs no lock.
    std::atomic<bool> bl_Done{false};
    std::thread obj_Ui([&] {
        i_Status = RunTextUiOn(std::move(p_Backend), StartFacts{.LANG = str_RunLang}, bl_Setup);
        bl_Done = true;
    });
    // The first frame comes once start-up is done (a hub opened by -setup covers the pane).
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            std::string str_Screen = p_Screen->ScreenText();
            return str_Screen.find(bl_Setup ? " Setup " : " 1.1.0") != std::string::npos;
        },
        std::chrono::seconds(20)));
    // Runs on the test's thread while the loop is live, so checks that read widgets take the UI
    // lock themselves.
    fn_Check();
    fn_End(*p_Screen);
    if (!testsupport::WaitUntil([&] { return bl_Done.load(); }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the loop did not end:\n" << p_Screen->ScreenText();
        // Makes a stuck run end as a test failure: without the quit request the join below could
        // wait for ever.
        tui::App::Current()->PostQuit();
    }
    obj_Ui.join();
    str_Pwd.clear();
    return i_Status;
}

// The same in an install directory of its own, ended by a click on Exit.
int RunAndExit(bool bl_Setup, int i_Port, tui::HeadlessBackend*& p_Screen,
               const std::function<void()>& fn_Check, const std::string& str_LangFile = "") {
    testsupport::TempDir obj_Install;
    return RunUntil(obj_Install, bl_Setup, i_Port, p_Screen, fn_Check, str_LangFile, ClickExit);
}

// The health monitor tasks that run in this process.
size_t MonitorTasks() {
    size_t i_Count = 0;
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
        i_Count += obj_Thread.str_Name == "HealthMonitor";
    }
    return i_Count;
}

}  // namespace

TEST(TextUiTest, StartupOrderWhenTheServerRuns) {
    testsupport::SimulatedServer obj_Server({});
    size_t i_Monitors = MonitorTasks();
    tui::HeadlessBackend* p_Screen = nullptr;
    int i_Status = RunAndExit(false, obj_Server.Port(), p_Screen, [&] {
        tui::UiLock obj_Lock;
        // The running check asked the configured port once the window was up, and the monitor
        // started after it.
        EXPECT_EQ(p_OrvantaMan->p_LogBox->Lines(),
                  (std::vector<std::string>{"Orvanta Management", "Version 1.1.0",
                                            "Orvanta is running."}));
        EXPECT_FALSE(p_OrvantaMan->p_BtnStart->IsEnabled());
        EXPECT_FALSE(p_OrvantaMan->p_BtnSetup->IsEnabled());
        EXPECT_EQ(p_OrvantaMan->p_View->FocusedWidget(), p_OrvantaMan->p_BtnStop);
        // The running check asked the server just once.
        EXPECT_EQ(obj_Server.Peers("IsOrvantaStart").size(), 1u);
        EXPECT_EQ(MonitorTasks(), i_Monitors + 1);
    });
    EXPECT_EQ(i_Status, 0);
    EXPECT_FALSE(p_Screen->IsOpen());  // the screen was handed back
    // No task of the text UI outlives it: nothing runs on in a process that ends.
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
        for (const char* p_Task : {"HealthMonitor", "UiRedraw", "UiWork", "ExitRequest"}) {
            EXPECT_NE(obj_Thread.str_Name, p_Task);
        }
    }
}

TEST(TextUiTest, ALostTerminalEndsTheConsoleAsASighupDoesAndLeavesEverythingElseAsItWas) {
    testsupport::SimulatedServer obj_Server({});
    // Kept by the test itself, since conf/ is read again after the run; the directory RunAndExit
    // makes is gone by then.
    testsupport::TempDir obj_Install;
    // Every file of conf/ with its content.
    auto ConfFiles = [&] {
        std::map<std::string, std::string> map_Files;
        for (const auto& obj_Entry : std::filesystem::directory_iterator(obj_Install / "conf")) {
            map_Files[obj_Entry.path().filename()] = testsupport::ReadFile(obj_Entry.path());
        }
        return map_Files;
    };
    std::map<std::string, std::string> map_Before;
    tui::HeadlessBackend* p_Screen = nullptr;
    int i_Status = RunUntil(
        obj_Install, false, obj_Server.Port(), p_Screen, [] {}, "",
        [&](tui::HeadlessBackend& obj_Screen) {
            // Taken just before the terminal goes, so files that the start-up itself may write do
            // not count as changes.
            map_Before = ConfFiles();
            obj_Screen.HangUp();
        });
    // 128 plus the signal number is how a shell reports a process ended by a signal; SIGHUP is 1,
    // so this is 129.
    EXPECT_EQ(i_Status, 128 + SIGHUP);
    EXPECT_FALSE(p_Screen->IsOpen());
    // conf/ as it was, and the server still answers: nothing stopped it.
    EXPECT_EQ(ConfFiles(), map_Before);
    EXPECT_TRUE(IsOrvantaStart(obj_Server.Port()));
    for (const testsupport::ThreadInfo& obj_Thread : testsupport::ReadThreads()) {
        for (const char* p_Task : {"HealthMonitor", "UiRedraw", "UiWork"}) {
            EXPECT_NE(obj_Thread.str_Name, p_Task);
        }
    }
}

TEST(TextUiTest, SetupOpensAfterTheMonitorEvenWhenStopped) {
    size_t i_Monitors = MonitorTasks();
    tui::HeadlessBackend* p_Screen = nullptr;
    // Nothing listens on a free port, so the running check finds no server: the log has no "is
    // running" line and Start stays enabled.
    int i_Status = RunAndExit(true, testsupport::FreeTcpPort(), p_Screen, [&] {
        auto TopTitle = [] {
            tui::UiLock obj_Lock;
            return tui::App::Current()->ActiveWindow()->GetTitle();
        };
        {
            // The block gives the lock back before Esc is injected, because the loop has to run to
            // close the hub.
            tui::UiLock obj_Lock;
            EXPECT_EQ(p_OrvantaMan->p_LogBox->Lines(),
                      (std::vector<std::string>{"Orvanta Management", "Version 1.1.0"}));
            EXPECT_TRUE(p_OrvantaMan->p_BtnStart->IsEnabled());
            EXPECT_FALSE(p_OrvantaMan->p_BtnStop->IsEnabled());
            EXPECT_EQ(MonitorTasks(), i_Monitors + 1);
        }
        // The hub is open above the main window; Esc closes it.
        EXPECT_EQ(TopTitle(), " Setup ");
        p_Screen->Inject(tui::Event::MakeKey(tui::Key::Esc));
        // The hub must be gone before this check returns, since the click on Exit that follows is
        // meant for the main window.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return TopTitle() == " Orvanta Management "; },
                                           std::chrono::seconds(20)));
    });
    EXPECT_EQ(i_Status, 0);
}

TEST(TextUiTest, KeyHintsComeThroughTheCatalogue) {
    // Set before the run, so that the file is written as Lang/lang_TW.txt and the start-up asks
    // for the same language.
    str_RunLang = "TW";
    tui::HeadlessBackend* p_Screen = nullptr;
    RunAndExit(
        false, testsupport::FreeTcpPort(), p_Screen,
        [&] {
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] {
                    // rfind with position 0 is a prefix test: the bottom row must begin with the
                    // translated hints, whatever comes after them.
                    return p_Screen->ScreenLines().back().rfind(
                               "Tab/Shift-Tab: 下一個/上一個  Enter: 按下", 0) == 0;
                },
                std::chrono::seconds(20)))
                << p_Screen->ScreenText();
        },
        testsupport::ReadFile(testsupport::SourcePath("tools/demo/lang_TW.txt")));
    // The language and the catalogue are global, so both are reset for later tests.
    str_RunLang.clear();
    UseCatalogue(nullptr, "");
}
