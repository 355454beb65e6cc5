// Widgets driven headless: layout, focus order, buttons, edit fields, radio groups and the
// list box's move-down.

#include <gtest/gtest.h>

#include <variant>

#include "FieldCheck.h"
#include "support/Headless.h"
#include "tui/Widgets.h"
#include "tui/Window.h"

using namespace tui;
using testsupport::HeadlessUi;

namespace {

std::unique_ptr<Window> NewWindow(int w = 40, int h = 10) {
    // The size is a request that layout may exceed: a window asked for at 10x3 ends up 32x10 in
    // the padding test below.
    auto p = std::make_unique<Window>(0, 0, w, h, " Test ");
    p->SetModal(true);
    return p;
}

}  // namespace

// Checks the sizes from the inside out: the buttons set the frame's size, and the frame and the
// list set the window's.
TEST(LayoutTest, ContainersGrowToWhatTheirChildrenRequest) {
    HeadlessUi ui;
    // The console's main window: 50x10 requested, a frame of 18-wide buttons and a 58-wide
    // list beside it.
    auto p_Win = std::make_unique<Window>(0, 0, 50, 10, " Orvanta Management ");
    p_Win->SetPack(Pack::Horizontal);
    Frame* p_Frame = p_Win->Add<Frame>(Pack::Vertical, 8, 5);
    p_Frame->SetFixed(true);
    p_Frame->SetPadding(1, 1);
    std::vector<Button*> sli_Buttons;
    for (const char* p_Text : {"Start", "Stop", "Setup", "Exit"}) {
        sli_Buttons.push_back(p_Frame->Add<Button>(p_Text, 18, 3));
        sli_Buttons.back()->SetFixed(true);
    }
    ListBox* p_List = p_Win->Add<ListBox>(58, 5);
    p_List->SetFixed(true);
    // The window now belongs to the app. The raw pointers taken before stay valid, because the
    // move changes the owner and not the widgets' addresses.
    Window* p = ui.App().Open(std::move(p_Win));
    ui.Paint();
    EXPECT_EQ(p->Area(), (Rect{0, 0, 80, 16}));
    // Width 18 + 2 of padding, height 4 x 3 + 2 of padding, placed just inside the window's
    // border.
    EXPECT_EQ(p_Frame->Area(), (Rect{1, 1, 20, 14}));
    EXPECT_EQ(sli_Buttons[0]->Area(), (Rect{2, 2, 18, 3}));
    // The fourth button starts at 2 + 3 x 3 = 11, as no gap was set between the buttons.
    EXPECT_EQ(sli_Buttons[3]->Area(), (Rect{2, 11, 18, 3}));
    // The list follows the frame at 1 + 20 = 21 and ends at 79, which leaves column 79 for the
    // border of the 80 columns.
    EXPECT_EQ(p_List->Area(), (Rect{21, 1, 58, 5}));
    auto sli_Lines = ui.Lines();
    EXPECT_NE(sli_Lines[0].find(" Orvanta Management "), std::string::npos);
    // Row 3 is the middle of the first button's rows 2 to 4. Inside its frame are 16 columns;
    // "Start" leaves 11 blanks, and the odd one goes to the right.
    EXPECT_NE(sli_Lines[3].find("│     Start      │"), std::string::npos);
}

TEST(LayoutTest, PaddingGapsHiddenChildrenAndStretch) {
    HeadlessUi ui;
    auto p_Win = NewWindow(10, 3);
    p_Win->SetPadding(1, 2);
    Frame* p_Row = p_Win->Add<Frame>(Pack::Horizontal, 25, 2);
    p_Row->SetFixed(true);
    p_Row->SetPadding(2, 1);
    p_Row->SetGap(4, 0);
    Button* p_A = p_Row->Add<Button>("OK", 10, 1);
    Button* p_Hidden = p_Row->Add<Button>("Hidden", 10, 1);
    Button* p_B = p_Row->Add<Button>("Cancel", 10, 1);
    p_A->SetFixed(true);
    p_Hidden->SetFixed(true);
    p_B->SetFixed(true);
    // A hidden child gives up its gap as well as its width. Otherwise the row would be 42 columns
    // wide instead of 28.
    p_Hidden->Hide();
    Label* p_Stretch = p_Win->Add<Label>("x");  // not fixed: fills the width
    Window* p = ui.App().Open(std::move(p_Win));
    ui.Paint();
    // 2 + 10 + 4 + 10 + 2 = 28 wide row, 1 + 1 + 1 high; the window adds padding and border.
    EXPECT_EQ(p_Row->Area().w, 28);
    EXPECT_EQ(p_Row->Area().h, 3);
    EXPECT_EQ(p_A->Area().x, p_Row->Area().x + 2);
    // 10 for the first button and 4 for the gap, as if the hidden one between them were not there.
    EXPECT_EQ(p_B->Area().x, p_A->Area().x + 14);
    EXPECT_EQ(p->Area().w, 28 + 2 + 2);
    // The row's 3, the label's 1, the window's padding of 2 above and below, and 2 for the border:
    // 10, well over the 3 asked for.
    EXPECT_EQ(p->Area().h, 3 + 1 + 2 * 2 + 2);
    EXPECT_EQ(p_Stretch->Area().w, 28);
    p_Hidden->Show();
    ui.Paint();
    // Shown again, the middle button adds its 10 columns and a second gap of 4, so the distance
    // doubles from 14 to 28.
    EXPECT_EQ(p_B->Area().x, p_A->Area().x + 28);
}

TEST(FocusTest, TabAndShiftTabVisitEnabledVisibleControlsInOrder) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    Button* p_A = p_Win->Add<Button>("A");
    EditField* p_Edit = p_Win->Add<EditField>("e", 8);
    Button* p_Disabled = p_Win->Add<Button>("D");
    // Only the frame gets hidden, not the button in it, so the focus order has to leave out a
    // control whose parent is hidden too.
    Frame* p_Hidden = p_Win->Add<Frame>();
    Button* p_InHidden = p_Hidden->Add<Button>("H");
    RadioGroup* p_Group = p_Win->AddRadioGroup();
    RadioButton* p_R0 = p_Win->Add<RadioButton>("r0");
    RadioButton* p_R1 = p_Win->Add<RadioButton>("r1");
    p_Group->Add(p_R0);
    p_Group->Add(p_R1);
    // Selecting the second button makes the group's stop differ from its first member, so a Tab
    // order that simply took the first one would fail.
    p_Group->Select(1);
    Button* p_Z = p_Win->Add<Button>("Z");
    p_Disabled->Disable();
    p_Hidden->Hide();
    Window* p = ui.App().Open(std::move(p_Win));
    (void)p_InHidden;

    EXPECT_EQ(p->FocusedWidget(), p_A);
    // The radio group is one stop, at its selected button.
    std::vector<Widget*> sli_Forward = {p_Edit, p_R1, p_Z, p_A, p_Edit};
    // From A the walk passes the disabled button and the hidden frame, and the fourth Tab wraps
    // from Z to A. The fifth leaves the focus on the edit field, where the backward walk starts.
    for (Widget* p_Expected : sli_Forward) {
        ui.Key(Key::Tab);
        EXPECT_EQ(p->FocusedWidget(), p_Expected);
    }
    std::vector<Widget*> sli_Back = {p_A, p_Z, p_R1, p_Edit};
    for (Widget* p_Expected : sli_Back) {
        ui.Key(Key::BackTab);
        EXPECT_EQ(p->FocusedWidget(), p_Expected);
    }
    // A focused control that gets disabled hands the focus on.
    p_Edit->Disable();
    ui.Paint();
    // The next stop after the edit field is the group's selected button, since the disabled button
    // and the hidden frame between them are passed over.
    EXPECT_EQ(p->FocusedWidget(), p_R1);
    (void)p_R0;
}

TEST(ButtonTest, EnterSpaceAndClickPressOnlyWhileEnabled) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    Button* p_Button = p_Win->Add<Button>("Go", 10, 1);
    p_Button->SetFixed(true);
    int i_Presses = 0;
    p_Button->SetOnPress([&] { ++i_Presses; });
    ui.App().Open(std::move(p_Win));
    // Layout gives the button its place, which the click further down needs.
    ui.Paint();
    ui.Key(Key::Enter);
    ui.Type(" ");
    ui.Click(p_Button);
    // One press each from Enter, the blank and the click, so none of them may count twice.
    EXPECT_EQ(i_Presses, 3);
    p_Button->Disable();
    ui.Key(Key::Enter);
    ui.Click(p_Button);
    EXPECT_EQ(i_Presses, 3);
    // Ten columns: two brackets and "Go" in the middle of the eight between them. The caption is
    // still drawn while the button is disabled.
    EXPECT_TRUE(ui.Shows("[   Go   ]"));
}

TEST(EditFieldTest, KeySequences) {
    struct Case {
        const char* p_Name;
        std::string str_Start;
        std::vector<Event> sli_Events;
        std::string str_Text;
        // A byte offset into the text, not a count of characters: with "中x文" and the cursor after
        // the x it is 3 + 1 = 4.
        size_t i_Cursor;
    };
    auto K = Event::MakeKey;
    auto C = Event::MakeChar;
    std::vector<Case> sli_Cases = {
        {"type", "", {C(U'8'), C(U'0'), C(U'8'), C(U'0')}, "8080", 4},
        {"home insert", "080", {K(Key::Home), C(U'8')}, "8080", 1},
        {"backspace", "8080", {K(Key::Backspace), K(Key::Backspace)}, "80", 2},
        {"backspace at start", "80", {K(Key::Home), K(Key::Backspace)}, "80", 0},
        {"delete", "8080", {K(Key::Home), K(Key::Delete), K(Key::Right), K(Key::Delete)}, "00", 1},
        {"delete at end", "80", {K(Key::Delete)}, "80", 2},
        {"left right end", "abc", {K(Key::Left), K(Key::Left), K(Key::End), C(U'd')}, "abcd", 4},
        {"wide characters", "", {C(U'中'), C(U'文'), K(Key::Left), C(U'x')}, "中x文", 4},
        {"delete a wide character", "中文", {K(Key::Left), K(Key::Backspace)}, "文", 0},
        {"control characters are not typed", "a", {C(0x1B), C(0x07), C(0x202E)}, "a", 1},
        {"invalid bytes are one character", "a\xffz", {K(Key::Left), K(Key::Backspace)}, "az", 1},
        // A stray lead byte and a stray continuation byte become one character once what
        // stood between them is gone: the cursor goes to that character's start.
        {"backspace joins stray bytes",
         "\xcc"
         "x\x84",
         {K(Key::Left), K(Key::Backspace)},
         "\xcc\x84",
         0},
        {"delete joins stray bytes",
         "\xcc"
         "x\x84",
         {K(Key::Home), K(Key::Right), K(Key::Delete), C(U'a')},
         "a\xcc\x84",
         1},
    };
    for (const Case& k : sli_Cases) {
        HeadlessUi ui;
        auto p_Win = NewWindow();
        EditField* p_Edit = p_Win->Add<EditField>(k.str_Start, 10);
        ui.App().Open(std::move(p_Win));
        for (const Event& e : k.sli_Events) {
            // The field is the window's only control and so has the focus. Its cursor starts
            // behind the initial text, which is why two Backspaces turn "8080" into "80" without
            // an End first.
            ui.App().Feed(e);
        }
        EXPECT_EQ(p_Edit->GetText(), k.str_Text) << k.p_Name;
        EXPECT_EQ(p_Edit->CursorIndex(), k.i_Cursor) << k.p_Name;
    }
}

// A paste as the terminal sends it (between the bracketed-paste marks), into the focused field
// of a page whose OK is its default button and which Esc would close.
TEST(EditFieldTest, APasteIsTextForTheFocusedFieldAndPressesOrClosesNothing) {
    struct Case {
        const char* p_Name;
        std::string str_Start;
        int i_Left;  // Left keys before the paste
        // 0 sets no limit; the cases with 0 take their whole text.
        int i_MaxLength;
        std::string str_Pasted;
        std::string str_Text;
        bool bl_Note;  // the hint row says that something was left out
    };
    // A paste cut at the maximum length brings no note, only dropped control characters do. A bad
    // byte is stored as U+FFFD, unlike one in the starting text, which is kept as it is. The
    // literal is split after \x1b because the escape would otherwise take the following 1 as a
    // further hex digit.
    const Case a_Cases[] = {
        {"plain text", "", 0, 0, "8081", "8081", false},
        {"a line break, ESC and a tab left out", "", 0, 0,
         "80\r\n8\x1b"
         "1\t",
         "8081", true},
        {"at the cursor", "ab", 1, 0, "XY", "aXYb", false},
        {"up to the maximum length", "1", 0, 4, "23456", "1234", false},
        {"only control characters", "80", 0, 0, "\r\n", "80", true},
        {"wide text and a bad byte", "", 0, 0, "中\xff文", "中\xef\xbf\xbd文", false},
    };
    for (const Case& k : a_Cases) {
        HeadlessUi ui(100, 24);
        auto p_Win = std::make_unique<Window>(2, 2, 40, 8, " Page ");
        p_Win->SetModal(true);
        EditField* p_Edit = p_Win->Add<EditField>(k.str_Start, 20);
        p_Edit->SetFixed(true);
        p_Edit->SetMaxLength(k.i_MaxLength);
        int i_Pressed = 0;
        Button* p_Ok = p_Win->Add<Button>("OK");
        p_Ok->SetOnPress([&] { ++i_Pressed; });
        // The default button is what a pasted line break would press if it were taken for Enter,
        // so i_Pressed shows whether one got through as a key.
        p_Win->SetDefaultButton(p_Ok);
        Window* p_Page = ui.App().Open(std::move(p_Win));
        p_Page->SetFocus(p_Edit);
        for (int i = 0; i < k.i_Left; ++i) {
            ui.Key(Key::Left);
        }
        // The bytes go in through the screen, marks included, so the case covers the decoding of
        // the paste as well as the field. Nothing is handled until ProcessPending runs.
        ui.Screen().InjectBytes("\x1b[200~" + k.str_Pasted + "\x1b[201~");
        ui.App().ProcessPending();
        EXPECT_EQ(p_Edit->GetText(), k.str_Text) << k.p_Name;
        EXPECT_TRUE(p_Page->IsOpen()) << k.p_Name;
        EXPECT_EQ(i_Pressed, 0) << k.p_Name;
        const std::string str_Note = "Line breaks and control characters are not pasted.";
        // rfind from position 0 tests whether the row starts with the note. Comparing with bl_Note
        // checks both ways: the note is there when due and absent when not.
        EXPECT_EQ(ui.Lines().back().rfind(str_Note, 0) == 0, k.bl_Note) << k.p_Name;
        // The note lasts until the next key.
        ui.Key(Key::End);
        EXPECT_EQ(ui.Lines().back().find(str_Note), std::string::npos) << k.p_Name;
    }
}

TEST(EditFieldTest, APasteOutsideAFieldIsIgnored) {
    HeadlessUi ui;
    auto p_Below = std::make_unique<Window>(0, 0, 40, 6, " Below ");
    EditField* p_Edit = p_Below->Add<EditField>("8080", 10);
    ui.App().Open(std::move(p_Below))->SetFocus(p_Edit);
    auto p_Box = std::make_unique<Window>(4, 3, 30, 6, " Box ");
    p_Box->SetModal(true);
    int i_Pressed = 0;
    Button* p_Ok = p_Box->Add<Button>("OK");
    p_Ok->SetOnPress([&] { ++i_Pressed; });
    Window* p_Top = ui.App().Open(std::move(p_Box));
    p_Top->SetFocus(p_Ok);
    // As keys, the line break and the blank would press OK, the ESC would close the box, and the 1
    // could reach the field in the window below.
    ui.Screen().InjectBytes("\x1b[200~1\r \x1b\x1b[201~");
    ui.App().ProcessPending();
    EXPECT_TRUE(p_Top->IsOpen());
    EXPECT_EQ(i_Pressed, 0);
    EXPECT_EQ(p_Edit->GetText(), "8080");
    // With no field to paste into, the dropped control characters bring no note either.
    EXPECT_EQ(ui.Lines().back().find("not pasted"), std::string::npos);
}

TEST(EditFieldTest, UntouchedTextComesBackByteForByte) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    // Two bytes that are not valid UTF-8 and an escape sequence: the value must keep them, while
    // the screen must not receive the ESC.
    std::string str_Odd = "pa\xff\xfe\x1b[0m";
    EditField* p_Edit = p_Win->Add<EditField>(str_Odd, 10);
    ui.App().Open(std::move(p_Win));
    // Moving the cursor is not an edit, so it must not rewrite the value with the replacement
    // characters that are shown.
    ui.Keys({Key::Home, Key::Right, Key::End});
    EXPECT_EQ(p_Edit->GetText(), str_Odd);
    EXPECT_EQ(ui.Text().find('\x1b'), std::string::npos);
}

TEST(EditFieldTest, PasswordShowsStarsAndDisabledTakesNoInput) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    EditField* p_Pass = p_Win->Add<EditField>("", 12);
    p_Pass->SetFixed(true);
    p_Pass->SetPassword(true);
    EditField* p_Off = p_Win->Add<EditField>("fixed", 12);
    p_Off->SetFixed(true);
    p_Off->Disable();
    Window* p = ui.App().Open(std::move(p_Win));
    ui.Type("s3crét中");
    EXPECT_EQ(p_Pass->GetText(), "s3crét中");
    std::string str_Screen = ui.Text();
    // Seven characters give seven stars. The two-column character gets a single star too, so
    // neither bytes nor columns are counted.
    EXPECT_NE(str_Screen.find("*******"), std::string::npos);
    EXPECT_EQ(str_Screen.find("s3cr"), std::string::npos);
    EXPECT_NE(str_Screen.find("fixed"), std::string::npos);
    // The disabled field is skipped by Tab and ignores typing and clicks.
    ui.Key(Key::Tab);
    // With the other field disabled the password field is the only stop, and Tab comes back to it.
    EXPECT_EQ(p->FocusedWidget(), p_Pass);
    ui.Click(p_Off);
    ui.Type("zz");  // still goes to the password field
    EXPECT_EQ(p_Off->GetText(), "fixed");
    EXPECT_EQ(p_Pass->GetText(), "s3crét中zz");
    // The cursor sits after the nine stars.
    auto obj_Cursor = ui.Screen().Cursor();
    ASSERT_TRUE(obj_Cursor.has_value());
    // Seven characters and "zz" make nine. The field is 12 wide, so nothing has scrolled and the
    // offset equals the count.
    EXPECT_EQ(obj_Cursor->x, p_Pass->Area().x + 9);
}

TEST(EditFieldTest, LongTextScrollsToKeepTheCursorVisible) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    EditField* p_Edit = p_Win->Add<EditField>("", 7);
    p_Edit->SetFixed(true);
    ui.App().Open(std::move(p_Win));
    ui.Type("0123456789");
    auto obj_Cursor = ui.Screen().Cursor();
    ASSERT_TRUE(obj_Cursor.has_value());
    // The cursor behind the last digit takes the seventh column, offset 6, which leaves six
    // columns for "456789".
    EXPECT_EQ(obj_Cursor->x, p_Edit->Area().x + 6);
    EXPECT_TRUE(ui.Shows("456789"));
    ui.Key(Key::Home);
    // At the start the cursor stands on a digit and needs no column of its own, so seven digits
    // show.
    EXPECT_TRUE(ui.Shows("0123456"));
    // A click puts the cursor under the pointer.
    ui.Click(p_Edit->Area().x + 3, p_Edit->Area().y);
    // The view starts at the first digit after Home, so the clicked column 3 is also index 3.
    EXPECT_EQ(p_Edit->CursorIndex(), 3u);
}

// The keys of a sequence, with text typed (or pasted) as one character event per code point.
std::vector<Event> Keys(std::initializer_list<std::variant<Key, const char*>> sli_Parts) {
    // Keys and text may alternate in one list: {Key::Home, "ab"} gives three events, one for the
    // key and one for each character.
    std::vector<Event> sli_Events;
    for (const auto& obj_Part : sli_Parts) {
        if (const Key* p_Key = std::get_if<Key>(&obj_Part)) {
            sli_Events.push_back(Event::MakeKey(*p_Key));
        } else {
            for (char32_t c : DecodeUtf8(std::get<const char*>(obj_Part))) {
                sli_Events.push_back(Event::MakeChar(c));
            }
        }
    }
    return sli_Events;
}

std::vector<Event> Repeat(Key k, int n) {
    // n must not be negative, since the cast would turn it into a huge count.
    return std::vector<Event>(static_cast<size_t>(n), Event::MakeKey(k));
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    // The left side is a copy that the right side is appended to, so a chain of + keeps the events
    // in reading order.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the field shows as text, blanks at its end left out.
std::string Shown(HeadlessUi& ui, const EditField& obj_Field) {
    ui.Paint();
    Canvas obj_Screen = ui.Screen().Screen();
    const Rect& r = obj_Field.Area();
    std::string str_Row;
    // The second cell of a wide character has width 0 and is passed over, so the character is
    // taken once. Should the field be all blank, npos + 1 is 0 and the result is empty.
    for (int x = r.x; x < r.x + r.w; ++x) {
        if (obj_Screen.At(x, r.y).i_Width != 0) {
            AppendUtf8(str_Row, obj_Screen.At(x, r.y).ch);
        }
    }
    return str_Row.substr(0, str_Row.find_last_not_of(' ') + 1);
}

// Compares the field with the screen after every single event, not only at the end, so a view that
// goes wrong halfway and recovers is still caught.
TEST(EditFieldTest, AfterEveryKeyTheFieldShowsTheTextAroundTheCursor) {
    // Characters of one to four bytes, wide ones (two columns: 中, 😀) and invalid bytes.
    struct Case {
        const char* p_Name;
        int i_Width;
        bool bl_Password;
        std::string str_Start;
        std::vector<Event> sli_Events;
        std::string str_Text;   // the value at the end
        std::string str_Shown;  // what the field shows at the end
    };
    using K = Key;
    // The cursor at the end needs a column too, which decides what shows. "ab中cd" fills all six
    // columns of its field, so the "a" scrolls off and "b中cd" is left. In the password case ten
    // characters lose six, then "s3cr" loses its 3, gains "zz" and loses three more: "sc", shown
    // as two stars.
    std::vector<Case> sli_Cases = {
        // Eight Backspaces from the end of a scrolled port field used to leave it looking
        // empty while it held "1"; typed 8080 then showed "8080" and stored "18080".
        {"port field", 7, false, "123456789", Repeat(K::Backspace, 8) + Keys({"8080"}), "18080",
         "18080"},
        {"typing past the width and back", 5, false, "",
         Keys({"abcdefghij", K::Home, K::End}) + Repeat(K::Left, 3) + Repeat(K::Backspace, 2) +
             Repeat(K::Delete, 2) + Repeat(K::Right, 5) + Repeat(K::Backspace, 3),
         "abc", "abc"},
        {"two-byte characters", 4, false, "",
         Keys({"éàüöçñ"}) + Repeat(K::Backspace, 3) + Keys({K::Home, K::Delete, K::End, "ß"}),
         "àüß", "àüß"},
        {"wide three-byte characters", 5, false, "中文字符测试",
         Keys({K::Left, K::Left, K::Backspace, K::Backspace, K::Backspace, K::Home, K::Right,
               K::Delete, K::Delete, K::End}),
         "中", "中"},
        {"four-byte characters, narrow and wide", 4, false, "𐍈𝄞😀𐍈a😀b",
         Keys({K::Home}) + Repeat(K::Right, 7) + Repeat(K::Left, 7) + Keys({K::End}) +
             Repeat(K::Backspace, 4),
         "𐍈𝄞😀", "𝄞😀"},
        {"wide characters in a three-column field", 3, false, "中a文b",
         Keys({K::Home}) + Repeat(K::Right, 4) + Repeat(K::Left, 4) + Keys({K::End}) +
             Repeat(K::Backspace, 3),
         "中", "中"},
        {"wide characters at the edge", 6, false, "ab中cd文ef",
         Keys({K::End}) + Repeat(K::Left, 8) + Repeat(K::Right, 8) + Keys({"中文"}) +
             Repeat(K::Backspace, 5),
         "ab中cd", "b中cd"},
        {"paste in the middle", 6, false, "0123456789",
         Keys({K::Home, K::Right, K::Right, K::Right, "ABCDEFGH", K::End, K::Home, K::End}) +
             Repeat(K::Backspace, 14),
         "012A", "012A"},
        {"password", 4, true, "",
         Keys({"s3crét中😀xy"}) + Repeat(K::Backspace, 6) + Keys({K::Home, K::Right, K::Delete}) +
             Keys({K::End, "zz"}) + Repeat(K::Backspace, 3),
         "sc", "**"},
        {"invalid bytes", 3, false,
         "\xff"
         "a\xfe\xe4\xb8"
         "b",
         Keys({K::Home, K::End}) + Repeat(K::Left, 3) + Repeat(K::Backspace, 2) +
             Keys({K::End, "x", K::Home}),
         "\xff\xe4\xb8"
         "bx",
         "���"},
    };
    for (const Case& k : sli_Cases) {
        SCOPED_TRACE(k.p_Name);
        HeadlessUi ui;
        auto p_Win = NewWindow();
        EditField* p_Edit = p_Win->Add<EditField>(k.str_Start, k.i_Width);
        p_Edit->SetFixed(true);
        p_Edit->SetPassword(k.bl_Password);
        ui.App().Open(std::move(p_Win));
        ui.Paint();
        // CheckFieldView gives an empty text when field and screen agree; anything else appears in
        // the failure message.
        EXPECT_EQ(fieldcheck::CheckFieldView(*p_Edit, ui.Screen().Screen()), "") << "at the start";
        for (size_t i = 0; i < k.sli_Events.size(); ++i) {
            // The screen is read straight after the event with no Paint between, unlike at the
            // start, so feeding a key has to bring the picture up to date by itself.
            ui.App().Feed(k.sli_Events[i]);
            EXPECT_EQ(fieldcheck::CheckFieldView(*p_Edit, ui.Screen().Screen()), "")
                << "after key " << i;
        }
        EXPECT_EQ(p_Edit->GetText(), k.str_Text);
        EXPECT_EQ(Shown(ui, *p_Edit), k.str_Shown);
    }
}

TEST(EditFieldTest, AWiderOrNarrowerFieldShowsAsMuchAsFits) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    EditField* p_Edit = p_Win->Add<EditField>("0123456789中", 6);
    p_Edit->SetFixed(true);
    ui.App().Open(std::move(p_Win));
    // Three digits and a wide character fill five columns, and the sixth is the cursor's.
    EXPECT_EQ(Shown(ui, *p_Edit), "789中");
    // At 12 the text would just fit but the cursor would not. At 2 the wide character cannot stand
    // beside the cursor. The step to 20 must pull the view back to the start and not leave free
    // columns on the right.
    for (int w : {12, 4, 3, 2, 20}) {
        p_Edit->SetSize(w, 1);
        ui.Paint();
        EXPECT_EQ(fieldcheck::CheckFieldView(*p_Edit, ui.Screen().Screen()), "") << w;
    }
    EXPECT_EQ(Shown(ui, *p_Edit), "0123456789中");
}

TEST(EditFieldTest, AHugeValueIsEditedAtTheSpeedOfAShortOne) {
    // A value read from a configuration file may be megabytes long, and not all valid text.
    std::string str_Value;
    // The text grows by 5 bytes a round to over 8 MiB. No time is measured here; work over the
    // whole value at every key would show as a slow test.
    while (str_Value.size() < (8u << 20)) {
        str_Value += "設x\xff";
    }
    str_Value += "END";
    HeadlessUi ui;
    auto p_Win = NewWindow();
    EditField* p_Edit = p_Win->Add<EditField>(str_Value, 7);
    p_Edit->SetFixed(true);
    ui.App().Open(std::move(p_Win));
    EXPECT_TRUE(ui.Shows("�END")) << ui.Text();
    // Five steps pass D, N, E, the bad byte and the x, so the Z lands right behind the wide
    // character.
    ui.Keys({Key::Left, Key::Left, Key::Left, Key::Left, Key::Left});
    ui.Type("Z");
    // An ASSERT, so that the substr below does not run on a text of the wrong length.
    ASSERT_EQ(p_Edit->GetText().size(), str_Value.size() + 1);
    // The old text ends in 3 + 1 + 1 + 3 = 8 bytes from the last wide character on, and the Z
    // makes it 9. "END" is a literal of its own because the E would be read as part of the hex
    // escape.
    EXPECT_EQ(p_Edit->GetText().substr(str_Value.size() - 8), std::string("設Zx\xff") + "END");
    ui.Key(Key::Home);
    EXPECT_TRUE(ui.Shows("設x�設x")) << ui.Text();
    ui.Key(Key::End);
    ui.Key(Key::Backspace);
    EXPECT_TRUE(ui.Shows("Zx�EN")) << ui.Text();
}

TEST(RadioTest, ArrowsSpaceAndClicksSelectWithinTheGroup) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    RadioGroup* p_Group = p_Win->AddRadioGroup();
    std::vector<RadioButton*> sli_Radios;
    for (const char* p_Text : {"Enable", "Disable", "Maybe"}) {
        // A radio button belongs to two things: the window, which places it, and the group, which
        // makes the choice exclusive.
        sli_Radios.push_back(p_Win->Add<RadioButton>(p_Text, 12));
        p_Group->Add(sli_Radios.back());
    }
    p_Group->Select(0);
    Window* p = ui.App().Open(std::move(p_Win));
    ui.Paint();
    EXPECT_TRUE(ui.Shows("(*) Enable"));
    EXPECT_TRUE(ui.Shows("( ) Disable"));
    // An arrow moves the focus and the selection together, as the two checks after it show.
    ui.Key(Key::Down);
    EXPECT_EQ(p_Group->Selected(), 1);
    EXPECT_EQ(p->FocusedWidget(), sli_Radios[1]);
    ui.Key(Key::Down);
    ui.Key(Key::Down);  // wraps round
    EXPECT_EQ(p_Group->Selected(), 0);
    ui.Key(Key::Up);
    EXPECT_EQ(p_Group->Selected(), 2);
    ui.Click(sli_Radios[1]);
    EXPECT_EQ(p_Group->Selected(), 1);
    // Disabled buttons are skipped by the arrows and ignore clicks and Space.
    sli_Radios[2]->Disable();
    // From button 1, Down would reach the disabled button 2; it goes on past it and wraps to 0.
    ui.Key(Key::Down);
    EXPECT_EQ(p_Group->Selected(), 0);
    ui.Click(sli_Radios[2]);
    EXPECT_EQ(p_Group->Selected(), 0);
    sli_Radios[1]->Focus();
    ui.Type(" ");
    EXPECT_EQ(p_Group->Selected(), 1);
}

TEST(ListBoxTest, AddingMovesTheSelectionDownAndScrollsJustEnough) {
    // The list works without a window or a paint: the height of 5 given here is enough for it to
    // scroll by.
    ListBox obj_List(58, 5);
    EXPECT_EQ(obj_List.Selected(), -1);
    obj_List.AddLine("first");
    EXPECT_EQ(obj_List.Selected(), 0);
    for (int i = 1; i < 8; ++i) {
        obj_List.AddLine("line " + std::to_string(i));
    }
    // Untouched, it follows the newest line and shows the newest five.
    EXPECT_EQ(obj_List.Selected(), 7);
    EXPECT_EQ(obj_List.Top(), 3);

    // Twenty lines, the operator moves the selection to line 2 (index 1).
    ListBox obj_Moved(58, 5);
    for (int i = 0; i < 20; ++i) {
        obj_Moved.AddLine(std::to_string(i));
    }
    obj_Moved.SetSelected(1);
    EXPECT_EQ(obj_Moved.Top(), 1);
    struct Step {
        int i_Selected;
        int i_Top;
    } a_Steps[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}};
    for (const Step& s : a_Steps) {
        obj_Moved.AddLine("new");
        EXPECT_EQ(obj_Moved.Selected(), s.i_Selected);
        EXPECT_EQ(obj_Moved.Top(), s.i_Top);
    }
    // A selection above the view becomes its top line.
    obj_Moved.SetSelected(0);
    EXPECT_EQ(obj_Moved.Top(), 0);
}

// A list that keeps at most ten lines behaves as one that keeps them all, for the lines it
// still has: after every step both select the same line and show the same lines, until the
// view of the one that keeps all reaches back to lines the other has dropped.
TEST(ListBoxTest, ABoundedListDropsTheOldestAndStaysOnTheSameLines) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    ListBox* p_Bounded = p_Win->Add<ListBox>(30, 5);
    ListBox* p_All = p_Win->Add<ListBox>(30, 5);
    p_Bounded->SetFixed(true);
    p_All->SetFixed(true);
    p_Bounded->SetMaxLines(10);
    ui.App().Open(std::move(p_Win));
    ui.Paint();
    int i_Next = 0;
    auto Add = [&](int i_Count) {
        for (int i = 0; i < i_Count; ++i, ++i_Next) {
            p_Bounded->AddLine("line " + std::to_string(i_Next));
            p_All->AddLine("line " + std::to_string(i_Next));
        }
    };
    auto Move = [&](Key k) {
        for (ListBox* p : {p_Bounded, p_All}) {
            // The key goes to both lists directly, since through the app only the focused one
            // would get it.
            p->OnKey(Event::MakeKey(k));
        }
    };
    auto Same = [&](const char* p_Step) {
        SCOPED_TRACE(p_Step);
        EXPECT_LE(p_Bounded->Count(), 10);
        std::vector<std::string> sli_Bounded = p_Bounded->Lines();
        std::vector<std::string> sli_All = p_All->Lines();
        int i_Dropped = p_All->Count() - p_Bounded->Count();
        EXPECT_EQ(sli_Bounded.back(), sli_All.back());
        // Without this check a selection of -1 would be cast to a huge index in the comparison
        // below. The ASSERT leaves only the lambda, not the test.
        ASSERT_GE(p_Bounded->Selected(), 0);
        EXPECT_EQ(sli_Bounded[static_cast<size_t>(p_Bounded->Selected())],
                  sli_All[static_cast<size_t>(p_All->Selected())]);
        // Where the full list's view starts among lines the other has dropped, there is no
        // matching top to compare.
        if (p_All->Top() >= i_Dropped) {
            EXPECT_EQ(p_Bounded->Top(), p_All->Top() - i_Dropped);
        }
    };
    Add(25);
    Same("left alone, it follows the newest line");
    EXPECT_EQ(p_Bounded->Lines().front(), "line 15");
    EXPECT_EQ(p_Bounded->Selected(), 9);
    Move(Key::Up);
    Move(Key::Up);
    Move(Key::Up);
    Same("moved up three lines");
    // While the list is full, the selection's index stays the same: one step down for the new line
    // and one back for the dropped one. Its line still moves on, from 21 to 25.
    for (int i = 0; i < 4; ++i) {
        Add(1);
        Same("each new line moves the selection down one line");
    }
    // The oldest line the bounded list keeps.
    p_Bounded->SetSelected(0);
    p_All->SetSelected(p_All->Count() - p_Bounded->Count());
    Same("the oldest line kept");
    Add(1);
    Same("the oldest line goes, the selection moved off it");
    Add(30);
    Same("many more");
}

TEST(ListBoxTest, KeysAndClicksMoveTheSelection) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    ListBox* p_List = p_Win->Add<ListBox>(30, 5);
    p_List->SetFixed(true);
    for (int i = 0; i < 12; ++i) {
        p_List->AddLine("row " + std::to_string(i));
    }
    int i_Activated = 0;
    p_List->SetOnActivate([&] { ++i_Activated; });
    ui.App().Open(std::move(p_Win));
    ui.Paint();
    // The keys run on from one another, so the order of the rows counts. PageDown goes 5 lines
    // from 1 to 6, and the top follows just far enough, to 6 - 4 = 2. PageUp from 10 gives 5,
    // above the view that started at 7, so 5 becomes the top.
    struct Case {
        Key k;
        int i_Selected;
        int i_Top;
    } a_Cases[] = {
        {Key::Home, 0, 0}, {Key::Down, 1, 0},   {Key::PageDown, 6, 2}, {Key::End, 11, 7},
        {Key::Up, 10, 7},  {Key::PageUp, 5, 5}, {Key::Up, 4, 4},       {Key::Down, 5, 4},
    };
    for (const Case& k : a_Cases) {
        ui.Key(k.k);
        EXPECT_EQ(p_List->Selected(), k.i_Selected);
        EXPECT_EQ(p_List->Top(), k.i_Top);
    }
    ui.Click(p_List->Area().x + 2, p_List->Area().y + 2);  // row 6
    EXPECT_EQ(p_List->Selected(), 6);
    EXPECT_EQ(i_Activated, 0);
    // The first click only selected the line; a click on the line already selected activates it,
    // as Enter does.
    ui.Click(p_List->Area().x + 2, p_List->Area().y + 2);
    EXPECT_EQ(i_Activated, 1);
    ui.Key(Key::Enter);
    EXPECT_EQ(i_Activated, 2);
    ui.App().Feed(Event::MakeWheel(false, p_List->Area().x, p_List->Area().y));
    // The wheel moves the view and not the selection's line first: from 4 to 7, which is also the
    // last top that fills five rows with twelve lines.
    EXPECT_EQ(p_List->Top(), 7);
}

TEST(ListBoxTest, LongAndHostileLinesStayInsideTheBox) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    ListBox* p_List = p_Win->Add<ListBox>(20, 3);
    p_List->SetFixed(true);
    p_List->AddLine(std::string(100, 'x'));
    // The control bytes would start and end a terminal command; the list has to draw them as
    // visible symbols instead.
    p_List->AddLine("\x1b]0;owned\x07 中文");
    ui.App().Open(std::move(p_Win));
    std::string str_Screen = ui.Text();
    // The cut-off line keeps 19 characters, and the ellipsis takes the last of the 20 columns.
    EXPECT_NE(str_Screen.find(std::string(19, 'x') + "…"), std::string::npos);
    EXPECT_EQ(str_Screen.find('\x1b'), std::string::npos);
    EXPECT_EQ(str_Screen.find('\x07'), std::string::npos);
    EXPECT_NE(str_Screen.find("␛]0;owned␇ 中文"), std::string::npos);
}

TEST(ListBoxTest, HugeAndManyLinesShowTheirVisibleRowsOnly) {
    HeadlessUi ui;
    auto p_Win = NewWindow();
    ListBox* p_List = p_Win->Add<ListBox>(20, 3);
    p_List->SetFixed(true);
    for (int i = 0; i < 100000; ++i) {
        p_List->AddLine("line " + std::to_string(i));
    }
    p_List->AddLine("設定" + std::string(4 << 20, 'y'));
    ui.App().Open(std::move(p_Win));
    auto sli_Lines = ui.Lines();
    std::string str_Screen = ui.Text();
    EXPECT_NE(str_Screen.find("line 99998"), std::string::npos);
    // Two wide characters take 4 columns, 15 more follow and the ellipsis fills the twentieth,
    // though the line is over 4 MiB long.
    EXPECT_NE(str_Screen.find("設定" + std::string(15, 'y') + "…"), std::string::npos);
    // Three rows hold the long line and the two before it, so 99998 is the first to show.
    EXPECT_EQ(str_Screen.find("line 99997"), std::string::npos);
}

TEST(TextViewTest, LongTextIsWrappedOncePerWidthNotAtEveryRepaint) {
    HeadlessUi ui(80, 24);
    std::string str_Text;
    for (int i = 0; str_Text.size() < (4u << 20); ++i) {
        str_Text += "frame" + std::to_string(i) + " at 0x7f3a ";
    }
    str_Text += "LAST";
    auto p_Win = NewWindow();
    TextView* p_View = p_Win->Add<TextView>(str_Text, 60, 10);
    p_View->SetFixed(true);
    ui.App().Open(std::move(p_Win));
    ui.Paint();
    // Taken after the first paint as the base: the counts below are compared with it, not with a
    // fixed number.
    int i_Wraps = p_View->WrapCount();
    EXPECT_GE(i_Wraps, 1);
    EXPECT_LE(i_Wraps, 2);  // its width, and one column less for the scroll marks
    // Fifty scrolls with a repaint after each must leave the count as it was, since neither the
    // text nor the width changes.
    for (int i = 0; i < 50; ++i) {
        p_View->ScrollBy(7);
        ui.Paint();
    }
    EXPECT_EQ(p_View->WrapCount(), i_Wraps);
    // This asks for more than is left to scroll, so the view must stop at the end, where LAST is.
    p_View->ScrollBy(p_View->LineCount());
    EXPECT_TRUE(ui.Shows("LAST"));
    // A new width wraps again, once; a new text as well.
    p_View->SetSize(40, 10);
    ui.Paint();
    // The second paint at the same width must find the wrapped lines ready. The bound of 2 again
    // leaves room for the width with and without the scroll marks.
    ui.Paint();
    EXPECT_LE(p_View->WrapCount(), i_Wraps + 2);
    int i_Resized = p_View->WrapCount();
    // The view stood near the end of a long text, so the short one shows only if the scroll
    // position is brought back into range.
    p_View->SetText("short");
    ui.Paint();
    ui.Paint();
    EXPECT_LE(p_View->WrapCount(), i_Resized + 2);
    EXPECT_TRUE(ui.Shows("short"));
}
