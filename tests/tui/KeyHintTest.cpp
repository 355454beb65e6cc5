// The hint row: the keys that act where the focus is, on the screen's last row, beneath the
// windows, left out where the screen has no row to spare, and translated.

#include <gtest/gtest.h>

#include <map>

#include "support/Headless.h"
#include "tui/Dialogs.h"
#include "tui/Hints.h"
#include "tui/Text.h"

using namespace tui;
using testsupport::HeadlessUi;

namespace {

// The last row without its trailing blanks.
std::string HintRow(HeadlessUi& ui) {
    std::string str_Row = ui.Lines().back();
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is the empty
    // string.
    return str_Row.substr(0, str_Row.find_last_not_of(' ') + 1);
}

// A main window as the console builds it: 80x16, buttons beside a list, Esc closes nothing.
Window* OpenMain(HeadlessUi& ui, Button** p_First = nullptr, ListBox** p_List = nullptr) {
    // The 50x10 is only a minimum. Four buttons of 3 rows, the frame's padding of 2 and the border
    // of 2 make 16 rows; across it is 1 + 20 + 58 + 1 = 80. The test for screens without a spare
    // row rests on these 16 rows.
    auto p_Main = std::make_unique<Window>(0, 0, 50, 10, " Main ");
    p_Main->SetPack(Pack::Horizontal);
    p_Main->SetCloseOnEsc(false);
    Frame* p_Buttons = p_Main->Add<Frame>(Pack::Vertical, 8, 5);
    p_Buttons->SetFixed(true);
    p_Buttons->SetPadding(1, 1);
    for (const char* p_Text : {"Start", "Stop", "Setup", "Exit"}) {
        Button* p = p_Buttons->Add<Button>(p_Text, 18, 3);
        p->SetFixed(true);
        // Only the first button is handed out, so a caller that passes p_First must set its
        // pointer to null beforehand.
        if (p_First != nullptr && *p_First == nullptr) {
            *p_First = p;
        }
    }
    ListBox* p_Log = p_Main->Add<ListBox>(58, 5);
    p_Log->SetFixed(true);
    if (p_List != nullptr) {
        *p_List = p_Log;
    }
    // The pointers handed out stay good: the move passes on the ownership and leaves the widgets
    // where they are.
    return ui.App().Open(std::move(p_Main));
}

}  // namespace

TEST(KeyHintTest, TheRowDescribesTheFocusedControlAndItsWindow) {
    struct Case {
        const char* p_Name;
        std::function<void(HeadlessUi&)> fn_Open;
        std::string str_Row;
    };
    std::vector<Case> sli_Cases = {
        {"button in a question",
         [](HeadlessUi&) {
             // The dialog call takes no app argument, so it relies on the HeadlessUi that the loop
             // below builds before it calls fn_Open.
             OpenConfirmDialog(" Q ", "Proceed?", {"Yes", "No"}, 1);
         },
         "Tab/Shift-Tab: next/previous  Enter: press  Esc: close"},
        {"edit field",
         [](HeadlessUi& ui) {
             auto p_Page = std::make_unique<Window>(5, 4, 30, 7, " Page ");
             p_Page->SetModal(true);
             EditField* p_Field = p_Page->Add<EditField>("8080", 7);
             p_Page->Add<Button>("OK", 10, 1);
             ui.App().Open(std::move(p_Page));
             p_Field->Focus();
         },
         "Tab/Shift-Tab: next/previous  Left/Right: move  Backspace/Del: erase  Esc: close"},
        {"radio group",
         [](HeadlessUi& ui) {
             ui.App().Open(std::make_unique<SelectDialog>(
                 " IP ", std::vector<std::string>{"a", "b"}, 0, "OK", "Cancel"));
         },
         "Tab/Shift-Tab: next/previous  Up/Down: choose  Enter: confirm  Esc: close"},
        {"the log list of the main window",
         [](HeadlessUi& ui) {
             ListBox* p_List = nullptr;
             OpenMain(ui, nullptr, &p_List);
             // No Esc hint is expected for this window, because OpenMain turned closing on Esc
             // off.
             p_List->Focus();
         },
         "Tab/Shift-Tab: next/previous  Up/Down: move  PgUp/PgDn: page"},
        {"a button of the main window", [](HeadlessUi& ui) { OpenMain(ui); },
         "Tab/Shift-Tab: next/previous  Enter: press"},
        {"a message that scrolls",
         [](HeadlessUi&) {
             // Sixty lines cannot fit the 30 rows of the screen, which brings in the scroll hint.
             // With OK as the only control to stop at there is no Tab hint.
             std::string str_Long;
             for (int i = 0; i < 60; ++i) {
                 str_Long += "line\n";
             }
             OpenConfirmDialog(" Error ", str_Long, {"OK"});
         },
         "Enter: press  PgUp/PgDn: scroll  Esc: close"},
    };
    for (const Case& k : sli_Cases) {
        HeadlessUi ui(100, 30);
        k.fn_Open(ui);
        EXPECT_EQ(HintRow(ui), k.str_Row) << k.p_Name;
    }
}

TEST(KeyHintTest, AFieldWithBoundsShowsThemAndTurnsTheWarningColourOutsideThem) {
    // The row expected below is 102 columns long, so the 100 columns used in the test above would
    // not hold it.
    HeadlessUi ui(120, 30);
    auto p_Page = std::make_unique<Window>(5, 4, 30, 7, " Page ");
    p_Page->SetModal(true);
    EditField* p_Port = p_Page->Add<EditField>("8080", 7);
    p_Port->SetFixed(true);
    p_Port->SetValidator("1-65535", [](const std::string& str_Text) -> std::optional<std::string> {
        // The order of the checks matters: stol throws on an empty text, and the limit of five
        // characters keeps the number well within a long before it is converted.
        if (!str_Text.empty() && str_Text.size() <= 5 && std::stol(str_Text) >= 1 &&
            std::stol(str_Text) <= 65535) {
            return std::nullopt;
        }
        return "out of range";
    });
    EditField* p_Plain = p_Page->Add<EditField>("x", 7);
    p_Plain->SetFixed(true);
    ui.App().Open(std::move(p_Page))->SetFocus(p_Port);
    EXPECT_EQ(HintRow(ui),
              "Tab/Shift-Tab: next/previous  1-65535: valid range  Left/Right: move  "
              "Backspace/Del: erase  Esc: close");
    auto FieldStyle = [&](const EditField* p_Field) {
        ui.Paint();
        return ui.Screen().Screen().At(p_Field->Area().x, p_Field->Area().y).obj_Style;
    };
    const Palette& obj_Palette = DialogPalette();
    EXPECT_EQ(FieldStyle(p_Port), obj_Palette.editFocus);
    // Five digits pass the validator's length check, then 80800 fails its upper bound.
    ui.Type("0");  // 80800
    EXPECT_EQ(FieldStyle(p_Port), obj_Palette.editWarning);
    ui.Key(Key::Tab);  // drawn so while it holds that text, with the focus or without
    EXPECT_EQ(FieldStyle(p_Port), obj_Palette.editWarning);
    EXPECT_EQ(HintRow(ui).find("valid range"), std::string::npos);  // the plain field's keys
    ui.Key(Key::BackTab);
    ui.Key(Key::Backspace);  // 8080
    EXPECT_EQ(FieldStyle(p_Port), obj_Palette.editFocus);
    EXPECT_EQ(p_Port->GetText(), "8080");
}

TEST(KeyHintTest, LeftOutWithoutARowToSpareAndCoveredByWindows) {
    // 16 rows are just what the main window needs, and 17 is the smallest height that leaves a row
    // for the hints.
    for (int h : {16, 17, 24}) {
        HeadlessUi ui(80, h);
        OpenMain(ui);
        std::string str_Last = HintRow(ui);
        if (h <= 16) {
            // The main window needs every row: its bottom border stays the last row.
            EXPECT_EQ(str_Last.rfind("└", 0), 0u) << h;
        } else {
            EXPECT_EQ(str_Last, "Tab/Shift-Tab: next/previous  Enter: press") << h;
        }
    }
    // A window that reaches the last row is drawn over the hints.
    HeadlessUi ui(80, 24);
    OpenMain(ui);
    // The window covers columns 0 to 11 of rows 19 to 23. Its lone button brings no Tab hint, so
    // the hint row starts with "Enter: press", whose 12 columns are just hidden, while "Esc:
    // close" starts at column 14.
    auto p_Low = std::make_unique<Window>(0, 19, 12, 5, " Low ");
    p_Low->Add<Button>("OK");
    ui.App().Open(std::move(p_Low));
    // The comma operator paints before the canvas is read.
    Canvas obj_Screen = (ui.Paint(), ui.Screen().Screen());
    EXPECT_EQ(obj_Screen.At(0, 23).ch, U'└');
    EXPECT_EQ(obj_Screen.At(11, 23).ch, U'┘');
    EXPECT_EQ(HintRow(ui).find("Enter: press"), std::string::npos);  // under the window
    EXPECT_NE(HintRow(ui).find("close"), std::string::npos);         // beside it
}

namespace {

std::string Chinese(const std::string& str_Text) {
    static const std::map<std::string, std::string> map_Words = {
        {"next/previous", "下一個/上一個"}, {"press", "按下"}, {"close", "關閉"}};
    // A text without an entry comes back unchanged, so it shows in English.
    auto it = map_Words.find(str_Text);
    return it == map_Words.end() ? str_Text : it->second;
}

// Cells of a row as the terminal shows them.
int Cells(const Canvas& obj_Screen, int y) {
    // A wide character counts 2 in its first cell and 0 in its second, so an intact row adds up to
    // the screen's width. One cut in half would change the sum.
    int i_Cells = 0;
    for (int x = 0; x < obj_Screen.Width(); ++x) {
        i_Cells += obj_Screen.At(x, y).i_Width;
    }
    return i_Cells;
}

}  // namespace

TEST(KeyHintTest, TranslatedHintsLineUpAndAreCutBetweenCharacters) {
    // The translator outlives a HeadlessUi, so it is reset at the end for the tests that follow.
    // The checks in the loop are EXPECTs, which do not return early and skip that reset.
    SetTranslator(&Chinese);
    struct Case {
        int i_Width;
        std::string str_Row;
    } a_Cases[] = {
        {80, "Tab/Shift-Tab: 下一個/上一個  Enter: 按下  Esc: 關閉"},
        // Only whole hints beside the first; the first alone is cut between characters.
        {45, "Tab/Shift-Tab: 下一個/上一個  Enter: 按下"},
        {20, "Tab/Shift-Tab: 下一"},
    };
    // The hints take 28, 11 and 9 columns with 2 between them: all three need 52, the first two
    // 41. At 20 columns "Tab/Shift-Tab: " and two wide characters make 19, and a third would end
    // at column 21.
    for (const Case& k : a_Cases) {
        HeadlessUi ui(k.i_Width, 24);
        OpenConfirmDialog(" Q ", "?", {"Yes", "No"});
        EXPECT_EQ(HintRow(ui), k.str_Row) << k.i_Width;
        Canvas obj_Screen = ui.Screen().Screen();
        EXPECT_EQ(Cells(obj_Screen, 23), k.i_Width);
    }
    SetTranslator(nullptr);
}
