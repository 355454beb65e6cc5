// Window stacking, modality, results and close handlers, dialogs, and the event loop across
// threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "support/Headless.h"
#include "support/Process.h"
#include "tui/Background.h"
#include "tui/Dialogs.h"

using namespace tui;
using testsupport::HeadlessUi;

namespace {

// Opens a box with Yes and No unless told otherwise. i_Focused counts buttons from 0, while the
// result the box reports counts them from 1, so pressing the button at index 1 gives result 2.
ConfirmDialog* Confirm(const std::string& str_Message, int i_Focused = 0,
                       std::vector<std::string> sli_Buttons = {"Yes", "No"}) {
    return OpenConfirmDialog(" Confirm ", str_Message, sli_Buttons, i_Focused);
}

}  // namespace

// Two boxes are stacked over a window with a button. The log records which handler ran and with
// what result, so its order proves that the upper box is answered first and that each result is
// set before its handler reads it.
TEST(WindowTest, ModalBoxesAreAnsweredTopDownWithResultsBeforeHandlers) {
    HeadlessUi ui;
    auto p_Main = std::make_unique<Window>(0, 0, 40, 10, " Main ");
    Button* p_MainButton = p_Main->Add<Button>("Main button");
    int i_MainPresses = 0;
    p_MainButton->SetOnPress([&] { ++i_MainPresses; });
    Window* p_MainWin = ui.App().Open(std::move(p_Main));

    std::vector<std::string> sli_Log;
    ConfirmDialog* p_First = Confirm("first");
    // Index 1 focuses the second button, so the answer 2 below can't be mistaken for the default
    // first button.
    ConfirmDialog* p_Second = Confirm("second", 1);
    p_First->AddCloseHandler(
        [&](Window& w) { sli_Log.push_back("first " + std::to_string(w.Result())); });
    p_Second->AddCloseHandler([&](Window& w) {
        sli_Log.push_back("second " + std::to_string(w.Result()));
        // The handler runs after the box left the stack: the first box is active again.
        EXPECT_EQ(ui.App().ActiveWindow(), p_First);
    });
    EXPECT_EQ(ui.App().ActiveWindow(), p_Second);
    // Clicks on the main window are kept from it while the boxes are open.
    ui.Paint();
    ui.Click(p_MainButton);
    EXPECT_EQ(i_MainPresses, 0);
    // Focus was on the second button of the top box: Enter answers 2.
    ui.Key(Key::Enter);
    // The second box is gone by now, so Esc reaches the first one. Esc presses no button and gives
    // -1, which is outside the range of button numbers.
    ui.Key(Key::Esc);
    EXPECT_EQ(sli_Log, (std::vector<std::string>{"second 2", "first -1"}));
    EXPECT_EQ(ui.App().ActiveWindow(), p_MainWin);
    // The count must be exactly 1: the key reaches the main button again, and the click made while
    // the boxes were open was dropped rather than kept for later.
    ui.Key(Key::Enter);
    EXPECT_EQ(i_MainPresses, 1);
}

TEST(WindowTest, DestroyFromItsOwnButtonAndFocusComesBack) {
    HeadlessUi ui;
    auto p_Main = std::make_unique<Window>(0, 0, 40, 10, " Main ");
    p_Main->Add<Button>("one");
    Button* p_Two = p_Main->Add<Button>("two");
    Window* p_MainWin = ui.App().Open(std::move(p_Main));
    // Focus is moved off the first button so that the check at the end can tell restored focus
    // from focus that merely fell back to the first widget.
    p_Two->Focus();

    auto p_Page = std::make_unique<Window>(5, 4, 30, 7, " Page ");
    p_Page->SetModal(true);
    Button* p_Ok = p_Page->Add<Button>("OK", 10, 1);
    bool bl_Closed = false;
    p_Page->AddCloseHandler([&](Window&) { bl_Closed = true; });
    // Open takes ownership and leaves p_Page empty, so the press handler that needs the window can
    // only be set afterwards, through the pointer returned here.
    Window* p_PageWin = ui.App().Open(std::move(p_Page));
    // The handler destroys the window whose button is running it.
    p_Ok->SetOnPress([p_PageWin] { p_PageWin->Destroy(); });
    ui.Key(Key::Enter);
    EXPECT_TRUE(bl_Closed);
    // By the time the key call returns, the destroyed page has left the stack, although the
    // destroy began inside its own button's handler.
    EXPECT_EQ(ui.App().Windows(), std::vector<Window*>{p_MainWin});
    EXPECT_EQ(p_MainWin->FocusedWidget(), p_Two);
    EXPECT_FALSE(ui.Shows("Page"));
}

TEST(WindowTest, MainWindowIgnoresEscAndLayersKeepBoxesOnTop) {
    HeadlessUi ui;
    // The last argument puts the box on layer 1, above the main window, which is opened after it
    // without a layer of its own. The 0 before it is the focused button.
    ConfirmDialog* p_Box = OpenConfirmDialog(" Error ", "early", {"OK"}, 0, 1);
    auto p_Main = std::make_unique<Window>(0, 0, 40, 10, " Main ");
    p_Main->SetCloseOnEsc(false);
    p_Main->Add<Button>("x");
    Window* p_MainWin = ui.App().Open(std::move(p_Main));
    // Opened later but on a lower layer: the box stays on top.
    EXPECT_EQ(ui.App().ActiveWindow(), p_Box);
    ui.Key(Key::Enter);
    EXPECT_EQ(ui.App().ActiveWindow(), p_MainWin);
    // With closing on Esc turned off, the key leaves the window open and active. The Enter before
    // it had to remove the box first, or Esc would have gone there.
    ui.Key(Key::Esc);
    EXPECT_EQ(ui.App().ActiveWindow(), p_MainWin);
}

TEST(WindowTest, TitleColoursAndShadow) {
    HeadlessUi ui;
    // The tags at the front of the title set background and foreground for the text after them.
    // They take no cells themselves: the row is searched for the bare title.
    ConfirmDialog* p_Box = OpenConfirmDialog("<b:red><c:white> Error ", "boom", {"OK"});
    ui.Paint();
    Canvas obj_Screen = ui.Screen().Screen();
    const Rect& r = p_Box->Area();
    std::string str_Top = obj_Screen.RowText(r.y);
    size_t i_At = str_Top.find(" Error ");
    // Stops the test when the title is missing. Without this the scan below could run to the full
    // width and the cell checks would then read past the row.
    ASSERT_NE(i_At, std::string::npos);
    // Column of the title's first cell: the top row is box glyphs (3 bytes) and blanks.
    int x = 0;
    // Cells are scanned because the byte offset found above is not a column: each box glyph before
    // the title takes 3 bytes in the string but one cell on the screen.
    for (; x < obj_Screen.Width(); ++x) {
        if (obj_Screen.At(x, r.y).ch == U'E') {
            break;
        }
    }
    EXPECT_EQ(obj_Screen.At(x, r.y).obj_Style.bg, Color::Red);
    EXPECT_EQ(obj_Screen.At(x, r.y).obj_Style.fg, Color::White);
    EXPECT_EQ(obj_Screen.At(x - 1, r.y).obj_Style.bg, Color::Red);      // the leading blank
    // A border cell left of the title must keep the ordinary background, which shows that the
    // title's colours end with the title.
    EXPECT_EQ(obj_Screen.At(r.x + 1, r.y).obj_Style.bg, Color::White);  // the border
}

// Feeds the box text holding terminal control bytes and far too long for one row. The escape byte
// must come out as a visible symbol, and neither it nor the bell byte may reach the screen text.
TEST(DialogTest, ConfirmWrapsLongHostileTextInsideTheBox) {
    HeadlessUi ui(80, 24);
    std::string str_Message = "rpc error: code = Unavailable desc = \x1b[2J\x1b]0;x\x07";
    for (int i = 0; i < 40; ++i) {
        str_Message += " word" + std::to_string(i);
    }
    ConfirmDialog* p_Box = Confirm(str_Message);
    ui.Paint();
    const Rect& r = p_Box->Area();
    EXPECT_LE(r.x + r.w, 80);
    EXPECT_GT(r.h, 5);  // wrapped over several lines
    std::string str_Screen = ui.Text();
    EXPECT_EQ(str_Screen.find('\x1b'), std::string::npos);
    EXPECT_EQ(str_Screen.find('\x07'), std::string::npos);
    // word39 is the last word added, so finding it shows that wrapping lost nothing off the end.
    EXPECT_NE(str_Screen.find("word39"), std::string::npos);
    EXPECT_NE(str_Screen.find("␛[2J"), std::string::npos);
}

// Forty lines can't fit on 15 rows, so the box has to stop at the screen's height and scroll its
// text instead of growing.
TEST(DialogTest, ConfirmLongerThanTheScreenScrolls) {
    HeadlessUi ui(60, 15);
    std::string str_Message;
    for (int i = 0; i < 40; ++i) {
        str_Message += "line" + std::to_string(i) + "\n";
    }
    ConfirmDialog* p_Box = Confirm(str_Message, 0, {"OK"});
    ui.Paint();
    EXPECT_LE(p_Box->Area().h, 15);
    EXPECT_TRUE(ui.Shows("line0"));
    EXPECT_FALSE(ui.Shows("line39"));
    // Ten pages are more than the text needs. The surplus presses must do no harm: the view stays
    // at the end with line39 in sight, and the box stays open.
    for (int i = 0; i < 10; ++i) {
        ui.Key(Key::PageDown);
    }
    EXPECT_TRUE(ui.Shows("line39"));
    EXPECT_TRUE(p_Box->IsOpen());
}

TEST(DialogTest, BoxesAndWindowsLargerThanTheScreenAreCutToIt) {
    // The sizes go from a usual terminal down to one of 12 by 5, where a frame and a button barely
    // fit.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{80, 24}, {40, 12}, {12, 5}}) {
        HeadlessUi ui(w, h);
        // A window far larger than the screen, with a row wider than it.
        auto p_Big = std::make_unique<Window>(5, 3, 200, 60, " Big ");
        p_Big->Add<Label>(std::string(300, 'b'));
        Window* p_BigWin = ui.App().Open(std::move(p_Big));
        // A box whose title, message and button are all longer than the screen.
        ConfirmDialog* p_Box = Confirm(std::string(5000, 'm'), 0, {std::string(300, 'o')});
        p_Box->SetTitle(" " + std::string(300, 't') + " ");
        ui.Paint();
        Canvas obj_Screen = ui.Screen().Screen();
        // The two pointers have different types, so both are cast to const Window* to give the
        // braced list a single element type.
        for (const Window* p :
             {static_cast<const Window*>(p_BigWin), static_cast<const Window*>(p_Box)}) {
            const Rect& r = p->Area();
            EXPECT_TRUE((Rect{0, 0, w, h}).Covers(r)) << w << "x" << h;
        }
        // The window asked for position 5,3 and size 200 by 60. It is moved to the corner as well
        // as cut, so it fills the screen instead of losing the columns and rows left of and above
        // its origin.
        EXPECT_EQ(p_BigWin->Area(), (Rect{0, 0, w, h}));
        // The box keeps its frame: its corners show, its button sits inside it.
        const Rect& r = p_Box->Area();
        EXPECT_EQ(obj_Screen.At(r.x, r.y).ch, U'┌') << w;
        EXPECT_EQ(obj_Screen.At(r.x + r.w - 1, r.y).ch, U'┐') << w;
        EXPECT_EQ(obj_Screen.At(r.x + r.w - 1, r.y + r.h - 1).ch, U'┘') << w;
        EXPECT_TRUE(r.Covers(p_Box->ButtonAt(0)->Area())) << w;
        // The cell where the button's opening bracket is drawn is checked just for the two wider
        // screens. At 12 columns the checks stop at the frame and the button's area.
        if (w >= 40) {
            EXPECT_EQ(obj_Screen.At(r.x + 3, r.y + r.h - 3).ch, U'[') << ui.Text();
        }
        ui.Key(Key::Enter);
        EXPECT_EQ(ui.App().ActiveWindow(), p_BigWin);  // the box answered the key
        // Without the box, the big window's right border shows, clear of its row of text.
        ui.Paint();
        // The canvas is fetched again after the paint, as the one used above still shows the box.
        // The box and r must not be used from here on, because Enter has closed it.
        obj_Screen = ui.Screen().Screen();
        EXPECT_EQ(obj_Screen.At(w - 1, 0).ch, U'┐');
        EXPECT_EQ(obj_Screen.At(w - 1, 1).ch, U'│');
    }
}

TEST(DialogTest, ConfirmButtonsByKeysAndClicks) {
    // One row of the table: how many buttons, which one starts focused (from 0), the events to
    // feed, and the result expected (from 1, or -1 for Esc). For example, with three buttons and
    // focus on index 2, Right wraps to index 0 and Enter then gives 1.
    struct Case {
        int i_Buttons;
        int i_Focused;
        std::vector<Event> sli_Events;
        int i_Result;
    };
    auto K = Event::MakeKey;
    std::vector<Case> sli_Cases = {
        {1, 0, {K(Key::Enter)}, 1},
        {2, 1, {K(Key::Enter)}, 2},
        {2, 1, {K(Key::Left), K(Key::Enter)}, 1},
        {3, 0, {K(Key::Tab), K(Key::Tab), Event::MakeChar(U' ')}, 3},
        {3, 2, {K(Key::Right), K(Key::Enter)}, 1},
        {2, 0, {K(Key::Esc)}, -1},
    };
    for (size_t k = 0; k < sli_Cases.size(); ++k) {
        HeadlessUi ui;
        std::vector<std::string> sli_Texts = {"One", "Two", "Three"};
        // Cuts the texts to the number of buttons the case wants: 2 leaves One and Two. A count
        // above 3 would add buttons with empty texts.
        sli_Texts.resize(static_cast<size_t>(sli_Cases[k].i_Buttons));
        ConfirmDialog* p_Box = Confirm("question", sli_Cases[k].i_Focused, sli_Texts);
        // 0 is not the expected result of any case, so a handler that never ran makes the check
        // fail.
        int i_Result = 0;
        p_Box->AddCloseHandler([&](Window& w) { i_Result = w.Result(); });
        for (const Event& e : sli_Cases[k].sli_Events) {
            ui.App().Feed(e);
        }
        EXPECT_EQ(i_Result, sli_Cases[k].i_Result) << "case " << k;
    }
    HeadlessUi ui;
    ConfirmDialog* p_Box = Confirm("click", 0);
    int i_Result = 0;
    p_Box->AddCloseHandler([&](Window& w) { i_Result = w.Result(); });
    ui.Paint();
    // Focus is still on index 0, so result 2 shows that a click answers with the button under it
    // and not with the focused one.
    ui.Click(p_Box->ButtonAt(1));
    EXPECT_EQ(i_Result, 2);
}

// Covers the three ways out of the dialog: OK gives 1, Cancel gives 2 and Esc gives -1. The chosen
// position counts from 0 and is read separately from the result.
TEST(DialogTest, SelectDialogReturnsTheChosenPosition) {
    HeadlessUi ui;
    std::vector<std::string> sli_Items = {"0.0.0.0 (all)", "10.0.0.5", "192.168.1.9"};
    auto Open = [&](int i_Selected) {
        return ui.App().Open(
            std::make_unique<SelectDialog>(" Outbound IP ", sli_Items, i_Selected, "OK", "Cancel"));
    };
    SelectDialog* p_Dlg = Open(2);
    int i_Result = 0;
    // -5 is no position in the list, so the check on the value can't pass unless the handler
    // stored one.
    int i_Value = -5;
    p_Dlg->AddCloseHandler([&](Window& w) {
        i_Result = w.Result();
        // The cast holds because this handler is attached to a SelectDialog. The value is copied
        // out here, while the dialog still exists, and p_Dlg is not touched after it closes.
        i_Value = static_cast<SelectDialog&>(w).Value();
    });
    EXPECT_TRUE(ui.Shows("(*) 192.168.1.9"));
    EXPECT_TRUE(ui.Shows(" Outbound IP "));
    // The dialog opened on position 2, so one step up selects position 1, the value expected
    // below.
    ui.Key(Key::Up);
    ui.Key(Key::Enter);  // Enter on a choice is OK
    EXPECT_EQ(i_Result, 1);
    EXPECT_EQ(i_Value, 1);

    SelectDialog* p_Cancel = Open(0);
    p_Cancel->AddCloseHandler([&](Window& w) { i_Result = w.Result(); });
    ui.Paint();
    ui.Click(p_Cancel->CancelButton());
    EXPECT_EQ(i_Result, 2);

    SelectDialog* p_Esc = Open(0);
    p_Esc->AddCloseHandler([&](Window& w) { i_Result = w.Result(); });
    ui.Paint();
    // Changing the choice first shows that Esc still reports -1 after a selection was made. The
    // result left over from the Cancel part is 2, so a handler that failed to run would be
    // noticed.
    ui.Click(p_Esc->Group()->Buttons()[2]);
    ui.Key(Key::Esc);
    EXPECT_EQ(i_Result, -1);
}

// Gives each test its own small directory tree, a screen, and a place for a dialog's outcome.
// Members are destroyed in reverse order, so the screen and its windows go before the directory
// they browse.
class FileDialogTest : public ::testing::Test {
  protected:
    // Builds certs/ with server.pem and server.key, an empty directory, and top.pem beside them.
    // The listings in the tests spell out these names, so a change here must be made there too.
    void SetUp() override {
        testsupport::MakeDirs(obj_Dir / "certs");
        testsupport::MakeDirs(obj_Dir / "empty");
        testsupport::WriteFile(obj_Dir / "certs/server.pem", "pem");
        testsupport::WriteFile(obj_Dir / "certs/server.key", "key");
        testsupport::WriteFile(obj_Dir / "top.pem", "pem");
    }
    // Fills in the temporary directory when no start is given, so a test that wants an empty start
    // directory must open its dialog without this helper. The handler copies result and path into
    // the fixture, where they outlive the dialog.
    FileDialog* Open(FileDialogOptions obj_Options) {
        if (obj_Options.str_StartDir.empty()) {
            obj_Options.str_StartDir = obj_Dir.Path();
        }
        FileDialog* p = ui.App().Open(std::make_unique<FileDialog>(obj_Options));
        p->AddCloseHandler([this](Window& w) {
            i_Result = w.Result();
            str_Path = static_cast<FileDialog&>(w).Path();
        });
        return p;
    }
    testsupport::TempDir obj_Dir;
    HeadlessUi ui{80, 24};
    int i_Result = 0;
    std::string str_Path;
};

TEST_F(FileDialogTest, BrowsesIntoDirectoriesAndChoosesAFile) {
    FileDialogOptions obj_Options;
    obj_Options.str_Title = " Select File ";
    obj_Options.str_LabelText = "Gekozen:";
    obj_Options.str_SelectText = "Kies";
    FileDialog* p = Open(obj_Options);
    std::string str_Screen = ui.Text();
    EXPECT_NE(str_Screen.find(" Select File "), std::string::npos);
    EXPECT_NE(str_Screen.find("Gekozen:"), std::string::npos);
    EXPECT_NE(str_Screen.find("Kies"), std::string::npos);
    // The way up comes first, then directories with a trailing slash, then files. Nothing is
    // listed from inside certs/.
    EXPECT_EQ(p->List()->Lines(), (std::vector<std::string>{"../", "certs/", "empty/", "top.pem"}));
    // Down to certs/, Enter moves into it.
    ui.Keys({Key::Down, Key::Enter});
    EXPECT_EQ(p->Directory(), obj_Dir / "certs");
    EXPECT_EQ(p->List()->Lines(), (std::vector<std::string>{"../", "server.key", "server.pem"}));
    // Selecting a file fills the name; Select chooses it.
    ui.Keys({Key::Down, Key::Down});
    EXPECT_EQ(p->NameField()->GetText(), "server.pem");
    ui.Click(p->SelectButton());
    EXPECT_EQ(i_Result, 1);
    EXPECT_EQ(str_Path, obj_Dir / "certs/server.pem");
}

TEST_F(FileDialogTest, MaskTypedNamesMustExistAndDirectoriesAreNotChosen) {
    FileDialogOptions obj_Options;
    // The mask hides files and leaves directories listed. At the top level the list looks the same
    // as without it, as top.pem matches; the effect shows inside certs/, where server.key is
    // missing.
    obj_Options.str_Mask = "*.pem";
    FileDialog* p = Open(obj_Options);
    EXPECT_EQ(p->List()->Lines(), (std::vector<std::string>{"../", "certs/", "empty/", "top.pem"}));
    p->NameField()->Focus();
    // A name that does not exist is not chosen.
    ui.Type("missing.pem");
    // Enter in the name field tries to choose what was typed. The refusal shows as a dialog that
    // is still open.
    ui.Key(Key::Enter);
    EXPECT_TRUE(p->IsOpen());
    // A directory typed and selected is entered, not chosen.
    p->NameField()->SetText("certs");
    ui.Click(p->SelectButton());
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Directory(), obj_Dir / "certs");
    EXPECT_EQ(p->List()->Lines(), (std::vector<std::string>{"../", "server.pem"}));
    // Backspace in the list goes up; a relative path typed from there is joined.
    p->List()->Focus();
    ui.Key(Key::Backspace);
    EXPECT_EQ(p->Directory(), obj_Dir.Path());
    p->NameField()->SetText("certs/server.key");
    ui.Click(p->SelectButton());
    EXPECT_EQ(i_Result, 1);
    // server.key doesn't match the mask, yet it is accepted: the mask filters the list and not
    // names typed by hand.
    EXPECT_EQ(str_Path, obj_Dir / "certs/server.key");
}

TEST_F(FileDialogTest, CancelAndEscLeaveNoPath) {
    FileDialog* p = Open({});
    ui.Paint();
    ui.Click(p->CancelButton());
    EXPECT_EQ(i_Result, 2);
    // The handler stores the path on every close, so an empty string here means that a cancelled
    // dialog reports no path.
    EXPECT_EQ(str_Path, "");
    Open({});
    ui.Key(Key::Esc);
    EXPECT_EQ(i_Result, -1);
}

TEST_F(FileDialogTest, EmptyStartDirectoryIsTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is saved and put back for later
    // tests. The check in between is an EXPECT, which lets the test go on to the restore even when
    // it fails.
    std::filesystem::path obj_Old = std::filesystem::current_path();
    std::filesystem::current_path(obj_Dir / "certs");
    FileDialog* p = ui.App().Open(std::make_unique<FileDialog>(FileDialogOptions{}));
    EXPECT_EQ(p->Directory(), obj_Dir / "certs");
    std::filesystem::current_path(obj_Old);
}

TEST(LoopTest, OtherThreadsHandTheirChangesToTheLoopInTheirOrder) {
    HeadlessUi ui;
    auto p_Win = std::make_unique<Window>(0, 0, 60, 10, " Log ");
    ListBox* p_List = p_Win->Add<ListBox>(50, 5);
    ui.App().Open(std::move(p_Win));
    std::thread obj_Loop([&] { ui.App().Run(); });

    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> sli_Writers;
    for (int t = 0; t < kThreads; ++t) {
        sli_Writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                RunOnLoop([p_List, t, i] {
                    EXPECT_TRUE(OnLoopThread());
                    p_List->AddLine(std::to_string(t) + ":" + std::to_string(i));
                });
            }
        });
    }
    for (auto& obj_Writer : sli_Writers) {
        obj_Writer.join();
    }
    // The last line reaches the screen: the loop woke up for the posts and repainted.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return RunLocked([&] { return p_List->Count(); }) == kThreads * kLines; },
        std::chrono::seconds(20)));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return ui.Screen().ScreenText().find(":249") != std::string::npos; },
        std::chrono::seconds(20)))
        << ui.Screen().ScreenText();
    ui.App().PostQuit();
    obj_Loop.join();
    // Each writer's lines are in its own order.
    std::vector<int> sli_Next(kThreads, 0);
    for (const std::string& str_Line : p_List->Lines()) {
        int t = str_Line[0] - '0';
        EXPECT_EQ(std::stoi(str_Line.substr(2)), sli_Next[static_cast<size_t>(t)]++);
    }
    EXPECT_EQ(p_List->Selected(), kThreads * kLines - 1);
}

// The loop thread is the one that runs the loop, and before and after it the one that made the
// App; the checking builds end the program at a change from any other thread.
TEST(LoopTest, OnlyTheLoopThreadChangesWidgets) {
    HeadlessUi ui;
    auto p_Win = std::make_unique<Window>(0, 0, 30, 5, " W ");
    Label* p_Label = p_Win->Add<Label>("before");
    ui.App().Open(std::move(p_Win));
    EXPECT_TRUE(OnLoopThread());
    std::atomic<bool> bl_OtherIsLoop{true};
    std::thread([&] { bl_OtherIsLoop = OnLoopThread(); }).join();
    EXPECT_FALSE(bl_OtherIsLoop);
    // A loop run by another thread makes that thread the loop thread while it runs.
    std::promise<void> obj_Running;
    std::atomic<bool> bl_MineWhileRunning{true};
    std::thread obj_Loop([&] { ui.App().Run(); });
    ui.App().Post([&] { obj_Running.set_value(); });
    obj_Running.get_future().wait();
    bl_MineWhileRunning = ui.App().IsLoopThread();
    std::promise<void> obj_Changed;
    ui.App().Post([&] {
        p_Label->SetText("after");
        obj_Changed.set_value();
    });
    obj_Changed.get_future().wait();
    ui.App().PostQuit();
    obj_Loop.join();
    EXPECT_FALSE(bl_MineWhileRunning);
    EXPECT_TRUE(ui.App().IsLoopThread());
    EXPECT_EQ(p_Label->GetText(), "after");
#if defined(ORV_CHECK_LOOP_THREAD)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { p_Label->SetText("racing the loop"); }).join(),
                 "changed outside the loop thread: .*SetText");
    EXPECT_DEATH(std::thread([&] { ui.App().Open(std::make_unique<Window>(0, 0, 9, 3)); }).join(),
                 "changed outside the loop thread");
#else
    GTEST_SKIP() << "the check is built into the sanitizer tree and debug builds only";
#endif
}

// A note that shows only when the work lasts: it takes the keys from the start, and appears
// once its time has come.
TEST(LoopTest, ANoteForAWaitThatIsUsuallyShortShowsOnlyWhenItLasts) {
    HeadlessUi ui(60, 20);
    ui.bl_WaitForBackground = false;
    auto p_Page = std::make_unique<Window>(2, 2, 30, 8, " Page ");
    int i_Pressed = 0;
    Button* p_Ok = p_Page->Add<Button>("OK");
    p_Ok->SetOnPress([&] { ++i_Pressed; });
    ui.App().Open(std::move(p_Page))->SetFocus(p_Ok);
    std::promise<void> obj_Release;
    std::shared_future<void> obj_Go = obj_Release.get_future().share();
    bool bl_Done = false;
    RunWithNote<int>(
        "Writing, please wait...",
        [obj_Go] {
            obj_Go.wait();
            return 1;
        },
        [&](int) { bl_Done = true; }, std::chrono::milliseconds(300));
    auto* p_Note = dynamic_cast<BusyNote*>(ui.App().ActiveWindow());
    ASSERT_NE(p_Note, nullptr);
    EXPECT_FALSE(p_Note->IsVisible());
    EXPECT_FALSE(ui.Shows("Writing, please wait..."));
    ui.Key(Key::Enter);  // taken by the hidden note
    EXPECT_EQ(i_Pressed, 0);
    EXPECT_TRUE(ui.PumpUntil([&] { return ui.Shows("Writing, please wait..."); }));
    obj_Release.set_value();
    EXPECT_TRUE(ui.PumpUntil([&] { return bl_Done; }));
    EXPECT_FALSE(ui.Shows("Writing, please wait..."));
    ui.Key(Key::Enter);
    EXPECT_EQ(i_Pressed, 1);
}

TEST(LoopTest, ManyPostsGiveOneRepaintAndAnIdleLoopPaintsNothing) {
    HeadlessUi ui;
    ui.App().Open(std::make_unique<Window>(0, 0, 20, 5, " W "));
    // Paints the opened window first, so that the count taken next is a baseline with nothing left
    // to draw.
    ui.App().Paint();
    int i_Before = ui.Screen().PresentCount();
    for (int i = 0; i < 50; ++i) {
        ui.App().PostRedraw();
    }
    EXPECT_TRUE(ui.App().ProcessPending());
    EXPECT_EQ(ui.Screen().PresentCount(), i_Before + 1);
    EXPECT_TRUE(ui.App().ProcessPending());  // nothing waiting: no repaint
    EXPECT_EQ(ui.Screen().PresentCount(), i_Before + 1);

    std::thread obj_Loop([&] { ui.App().Run(); });
    // The loop paints once when it starts, which makes the second present after the baseline: the
    // first was the single repaint for all 50 posts.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ui.Screen().PresentCount() == i_Before + 2; },
                                       std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ui.Screen().PresentCount(), i_Before + 2);  // no ticking of its own
    // An event from the terminal must wake the waiting loop and cause exactly one more present,
    // the third.
    ui.Screen().Inject(Event::MakeKey(Key::Tab));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ui.Screen().PresentCount() == i_Before + 3; },
                                       std::chrono::seconds(20)));
    ui.App().PostQuit();
    obj_Loop.join();
    EXPECT_TRUE(ui.App().QuitRequested());
}

TEST(LoopTest, ForceRepaintRedrawsEverythingAndResizeRecentres) {
    HeadlessUi ui(80, 24);
    ConfirmDialog* p_Box = Confirm("centred", 0, {"OK"});
    ui.Paint();
    // Full presents are counted apart from ordinary ones, so the check sees that everything was
    // redrawn and not just the changed cells.
    int i_Full = ui.Screen().FullPresentCount();
    ui.App().ForceRepaint();
    EXPECT_EQ(ui.Screen().FullPresentCount(), i_Full + 1);
    // A copy is kept, because the box's own area changes with the resize. The screen's middle
    // moves from 40,12 to 60,20, so the box must move both right and down.
    Rect obj_Before = p_Box->Area();
    ui.Screen().SetSize(120, 40);
    EXPECT_TRUE(ui.App().ProcessPending());
    EXPECT_GT(p_Box->Area().x, obj_Before.x);
    EXPECT_GT(p_Box->Area().y, obj_Before.y);
    EXPECT_EQ(ui.Screen().Screen().Width(), 120);
}

// Runs layout, painting, keys and a click on screens too small for the content, down to one with
// no cells at all. Beyond getting through this, it asks just that the number of text rows equals
// the screen's height.
TEST(LoopTest, TinyScreensOnlyClip) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {10, 3}, {30, 6}}) {
        HeadlessUi ui(w, h);
        auto p_Main = std::make_unique<Window>(0, 0, 50, 10, " Main ");
        p_Main->SetPack(Pack::Horizontal);
        p_Main->Add<Button>("Start", 18, 3);
        // Button and list ask for 18 and 58 columns in a window 50 wide. The Chinese characters
        // take two cells each, so a cut can fall in the middle of one.
        p_Main->Add<ListBox>(58, 5)->AddLine("中文 line");
        ui.App().Open(std::move(p_Main));
        Confirm(std::string(300, 'x'), 0, {"OK"});
        ui.App().Open(std::make_unique<SelectDialog>(" S ", std::vector<std::string>{"a", "b"}, 0,
                                                     "OK", "Cancel"));
        ui.Paint();
        ui.Keys({Key::Tab, Key::Down, Key::Enter, Key::Esc, Key::Enter});
        ui.Click(0, 0);
        EXPECT_EQ(static_cast<int>(ui.Lines().size()), h);
    }
}

TEST(LoopTest, CursorOfAFieldOffTheScreenIsHidden) {
    HeadlessUi ui(30, 6);
    auto p_Page = std::make_unique<Window>(0, 0, 0, 0, " Page ");
    // The empty label takes six rows, the full height of the screen, and so pushes the field below
    // it to row 6 or later, while the last visible row is 5.
    p_Page->Add<Label>("", 40, 6);
    EditField* p_Field = p_Page->Add<EditField>("8080", 10);
    ui.App().Open(std::move(p_Page))->SetFocus(p_Field);
    ui.Paint();
    EXPECT_GE(p_Field->Area().y, 6);
    EXPECT_FALSE(ui.Screen().Cursor().has_value());
    // Once the screen is large enough, the cursor is in the field again.
    ui.Screen().SetSize(60, 20);
    ui.App().ProcessPending();
    // Must be an ASSERT: the next line reads through the optional, which is not allowed when it is
    // empty.
    ASSERT_TRUE(ui.Screen().Cursor().has_value());
    EXPECT_EQ(ui.Screen().Cursor()->y, p_Field->Area().y);
}

// Slow work off the loop: the note shows and takes the keys, the screen follows a resize, the
// work's end runs on the loop thread, and a window closed meanwhile is seen as closed.
TEST(LoopTest, WorkInTheBackgroundEndsOnTheLoopWithItsNoteOnTop) {
    HeadlessUi ui(60, 20);
    // The work below is held until the test releases its promise, so waiting for it in between
    // would never end. The test calls WaitForBackground itself once the promise is set.
    ui.bl_WaitForBackground = false;
    auto p_Page = std::make_unique<Window>(2, 2, 30, 8, " Page ");
    p_Page->SetModal(true);
    EditField* p_Field = p_Page->Add<EditField>("8080", 10);
    Window* p_View = ui.App().Open(std::move(p_Page));
    p_View->SetFocus(p_Field);
    // The reference yields null once the window is closed, so the work's end can ask about the
    // page without using a raw pointer that may be stale by then.
    WindowRef obj_Page = p_View->Ref();

    std::promise<void> obj_Release;
    std::shared_future<void> obj_Go = obj_Release.get_future().share();
    const std::thread::id obj_Loop = std::this_thread::get_id();
    std::thread::id obj_WorkThread;
    std::vector<std::string> sli_Done;
    RunWithNote<std::string>(
        "Testing, please wait...",
        [&, obj_Go] {
            obj_WorkThread = std::this_thread::get_id();
            obj_Go.wait();
            return std::string("result");
        },
        [&](std::string str_Result) {
            EXPECT_EQ(std::this_thread::get_id(), obj_Loop);
            // The note is gone before the rest of the work's end runs.
            EXPECT_EQ(ui.App().ActiveWindow(), p_View);
            // Runs on the thread driving the loop, so the log needs no lock of its own. The suffix
            // records whether the page was still open at that moment.
            sli_Done.push_back(str_Result + (obj_Page.IfOpen() != nullptr ? " open" : " closed"));
        });
    EXPECT_EQ(ui.App().PendingWork(), 1);
    auto* p_Note = dynamic_cast<BusyNote*>(ui.App().ActiveWindow());
    ASSERT_NE(p_Note, nullptr);
    EXPECT_TRUE(ui.Shows("Testing, please wait..."));
    // Keys go nowhere while it shows, Esc included; they are not kept for later either.
    ui.Keys({Key::Esc, Key::Backspace, Key::Enter});
    ui.Type("1");
    EXPECT_EQ(ui.App().ActiveWindow(), p_Note);
    EXPECT_EQ(p_Field->GetText(), "8080");
    // The loop goes on: a new size lays the note out anew.
    ui.Paint();
    Rect obj_Before = p_Note->Area();
    ui.Screen().SetSize(100, 30);
    EXPECT_TRUE(ui.App().ProcessPending());
    EXPECT_GT(p_Note->Area().x, obj_Before.x);
    EXPECT_EQ(ui.Screen().Screen().Width(), 100);
    EXPECT_TRUE(sli_Done.empty());

    obj_Release.set_value();
    ui.WaitForBackground();
    EXPECT_EQ(sli_Done, std::vector<std::string>{"result open"});
    // The worker's id is read after the wait, when the worker has finished writing it.
    EXPECT_NE(obj_WorkThread, obj_Loop);
    EXPECT_EQ(ui.App().PendingWork(), 0);
    EXPECT_FALSE(ui.Shows("Testing, please wait..."));
    ui.Type("1");
    // One 1 was typed under the note and one now. A single added digit shows that the first was
    // dropped and that the field has its focus back.
    EXPECT_EQ(p_Field->GetText(), "80801");

    // The window that started it closed meanwhile: its end sees that, and nothing breaks.
    std::promise<void> obj_Second;
    std::shared_future<void> obj_Go2 = obj_Second.get_future().share();
    RunWithNote<std::string>(
        "Testing, please wait...",
        [obj_Go2] {
            obj_Go2.wait();
            return std::string("late");
        },
        [&](std::string str_Result) {
            sli_Done.push_back(str_Result + (obj_Page.IfOpen() != nullptr ? " open" : " closed"));
        });
    // Closed before the promise is released, so the work's end is sure to find the page gone.
    // p_View must not be used after the pending work below is processed.
    p_View->Close(-1);
    EXPECT_TRUE(ui.App().ProcessPending());  // the closed page is freed
    obj_Second.set_value();
    ui.WaitForBackground();
    EXPECT_EQ(sli_Done, (std::vector<std::string>{"result open", "late closed"}));
}

// A loop that ends waits for work still running, so that the process never ends under it.
TEST(LoopTest, RunWaitsForWorkStillRunning) {
    HeadlessUi ui(40, 10);
    // Atomic because the worker sets it and the test's thread reads it.
    std::atomic<bool> bl_Ended{false};
    std::thread obj_Loop([&] { ui.App().Run(); });
    // Posted so that the work starts on the loop's own thread. The quit follows at once, while the
    // worker is still in its 300 ms sleep, so the join can find the flag set only if Run waited.
    ui.App().Post([&] {
        RunWithNote<int>(
            "busy",
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                bl_Ended = true;
                return 1;
            },
            [](int) {});
        ui.App().PostQuit();
    });
    obj_Loop.join();
    EXPECT_TRUE(bl_Ended);
}

namespace {

// The box that the end of a wait opens: a field that takes what is typed and pasted, and an OK
// that Enter (no control uses it), Esc and a click answer.
struct AfterBox {
    WindowRef obj_Ref;
    EditField* p_Field = nullptr;
    Button* p_Ok = nullptr;
};

AfterBox OpenAfterBox() {
    auto p_Box = std::make_unique<Window>(0, 0, 0, 0, " Warning ");
    p_Box->SetModal(true);
    p_Box->SetCentred();
    AfterBox obj_Box;
    obj_Box.p_Field = p_Box->Add<EditField>("", 12);
    obj_Box.p_Ok = p_Box->Add<Button>("OK");
    Window* p_Raw = p_Box.get();
    obj_Box.p_Ok->SetOnPress([p_Raw] { p_Raw->Close(0); });
    p_Box->SetDefaultButton(obj_Box.p_Ok);
    OpenWindow(std::move(p_Box))->SetFocus(obj_Box.p_Field);
    obj_Box.obj_Ref = p_Raw->Ref();
    return obj_Box;
}

// What the operator types at the note, and what it does to the box when typed there later.
struct TypedCase {
    const char* p_Name;
    Event obj_Event;
    const char* p_Field;  // the field's text once typed at the box; null: the box closes
};

void PrintTo(const TypedCase& c, std::ostream* p_Out) {
    *p_Out << c.p_Name;
}

class LoopNoteEndTest : public ::testing::TestWithParam<TypedCase> {};

}  // namespace

// The work's end closes the note and opens a box in the same pass that read what the operator
// typed meanwhile; none of that reaches the box, and what is typed afterwards does.
TEST_P(LoopNoteEndTest, WhatWasTypedAtTheNoteNeverReachesTheBoxThatItsEndOpens) {
    const TypedCase& c = GetParam();
    HeadlessUi ui(60, 20);
    ui.bl_WaitForBackground = false;
    const Event& obj_Typed = c.obj_Event;
    std::promise<void> obj_Release;
    std::shared_future<void> obj_Go = obj_Release.get_future().share();
    AfterBox obj_Box;
    RunWithNote<int>(
        "Writing, please wait...",
        [obj_Go] {
            obj_Go.wait();
            return 1;
        },
        [&](int) { obj_Box = OpenAfterBox(); });
    ui.Screen().Inject(obj_Typed);
    ui.Pump();
    ASSERT_NE(dynamic_cast<BusyNote*>(ui.App().ActiveWindow()), nullptr);
    obj_Release.set_value();
    // The operator goes on typing: whichever pass ends the wait has read some of it.
    ASSERT_TRUE(ui.PumpUntil([&] {
        if (obj_Box.p_Ok != nullptr) {
            return true;
        }
        ui.Screen().Inject(obj_Typed);
        return false;
    }));
    ui.Pump();
    ASSERT_NE(obj_Box.obj_Ref.IfOpen(), nullptr) << "closed by what was typed at the note";
    EXPECT_EQ(obj_Box.p_Field->GetText(), "");

    ui.Screen().Inject(obj_Typed);
    ui.Pump();
    if (c.p_Field == nullptr) {
        EXPECT_EQ(obj_Box.obj_Ref.IfOpen(), nullptr);
    } else {
        ASSERT_NE(obj_Box.obj_Ref.IfOpen(), nullptr);
        EXPECT_EQ(obj_Box.p_Field->GetText(), c.p_Field);
    }
}

INSTANTIATE_TEST_SUITE_P(TypedAtTheNote, LoopNoteEndTest,
                         ::testing::Values(TypedCase{"Enter", Event::MakeKey(Key::Enter), nullptr},
                                           TypedCase{"Esc", Event::MakeKey(Key::Esc), nullptr},
                                           TypedCase{"Character", Event::MakeChar(U'7'), "7"},
                                           TypedCase{"Paste", Event::MakePaste("8080"), "8080"}),
                         [](const auto& info) { return std::string(info.param.p_Name); });

// A drop also takes what still waits unread, a click on the box's OK too (a click read in the
// pass that opens a box finds it not laid out yet), and leaves every resize to be laid out.
TEST(LoopTest, ADropTakesUnreadInputTooButNoResize) {
    HeadlessUi ui(60, 20);
    AfterBox obj_Probe = OpenAfterBox();  // where its OK will be
    ui.Paint();
    const Rect obj_Ok = obj_Probe.p_Ok->Area();
    obj_Probe.obj_Ref.IfOpen()->Close(-1);
    ui.Pump();
    AfterBox obj_Box;
    ui.App().Post([&] {
        // Typed after this pass read the input, before the drop.
        ui.Screen().Inject(Event::MakeClick(obj_Ok.x + obj_Ok.w / 2, obj_Ok.y + obj_Ok.h / 2));
        ui.Screen().Inject(Event::MakeChar(U'7'));
        ui.Screen().Inject(Event::MakePaste("8080"));
        ui.Screen().Inject(Event::MakeResize());
        ui.Screen().Inject(Event::MakeKey(Key::Enter));
        ui.App().DropInputTypedBefore();
        obj_Box = OpenAfterBox();
    });
    ui.Screen().Inject(Event::MakeKey(Key::Esc));  // read by this pass, before the posted task
    ui.Screen().Inject(Event::MakeResize());
    const int i_Full = ui.Screen().FullPresentCount();
    ui.Pump();
    ASSERT_NE(obj_Box.obj_Ref.IfOpen(), nullptr);
    EXPECT_EQ(ui.Screen().FullPresentCount(), i_Full + 1);
    ui.Pump();
    ASSERT_NE(obj_Box.obj_Ref.IfOpen(), nullptr);
    EXPECT_EQ(obj_Box.p_Field->GetText(), "");
    EXPECT_EQ(ui.Screen().FullPresentCount(), i_Full + 2);

    ui.Screen().Inject(Event::MakeChar(U'7'));
    ui.Screen().Inject(Event::MakeKey(Key::Enter));
    ui.Pump();
    EXPECT_EQ(obj_Box.obj_Ref.IfOpen(), nullptr);
}
