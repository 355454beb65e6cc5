// Typed and pasted bytes decoded into key events, as the terminal back end reads them: one bad
// byte at a time, and nothing after it lost.

#include <gtest/gtest.h>

#include "support/Headless.h"
#include "tui/Input.h"
#include "tui/Widgets.h"
#include "tui/Window.h"

using namespace tui;
using testsupport::HeadlessUi;

namespace {

// Events as text: characters as UTF-8, keys in angle brackets.
std::string Describe(const std::vector<Event>& sli_Events) {
    std::string str_Out;
    for (const Event& e : sli_Events) {
        if (e.kind == EventKind::Paste) {
            str_Out += "<paste:" + e.str_Text + ">";
            continue;
        }
        switch (e.key) {
            case Key::Char:
                AppendUtf8(str_Out, e.ch);
                break;
            case Key::Enter:
                str_Out += "<Enter>";
                break;
            case Key::Tab:
                str_Out += "<Tab>";
                break;
            case Key::Esc:
                str_Out += "<Esc>";
                break;
            case Key::Backspace:
                str_Out += "<Backspace>";
                break;
            default:
                str_Out += "<?>";
                break;
        }
    }
    return str_Out;
}

// All the bytes as one burst: pushed one by one, then the input stops.
std::string Decode(const std::string& str_Bytes) {
    TextInput obj_Input;
    std::vector<Event> sli_Events;
    for (char c : str_Bytes) {
        obj_Input.Push(static_cast<unsigned char>(c), sli_Events);
    }
    obj_Input.Flush(sli_Events);
    return Describe(sli_Events);
}

}  // namespace

TEST(TextInputTest, BadBytesAreTakenOneAtATimeAndTheTextAfterThemStays) {
    struct Case {
        std::string str_Bytes;
        std::string str_Events;
    };
    std::vector<Case> sli_Cases = {
        {"abc\xff"
         "def",
         "abc�def"},
        {"a\xe4\xb8\xad\xc3\xa9\xf0\x9f\x98\x80", "a中é😀"},
        {"\xe4\xb8", "��"},  // cut short where the input stops
        {"\xe4\xb8"
         "x",
         "��x"},
        {"\xe4\xb8\xe4\xb8\xad", "��中"},  // a new start inside a character
        {"\xc0\xaf", "��"},                // overlong
        {"\xed\xa0\x80", "���"},           // a surrogate
        {"\xf4\x90\x80\x80", "����"},      // past U+10FFFF
        {"\x80\xbf"
         "a",
         "��a"},
        {"\xfe\xff\xf8", "���"},
        {"\r\n\t\x1b\x7f\x08\x01\x1f ", "<Enter><Enter><Tab><Esc><Backspace><Backspace> "},
    };
    for (const Case& k : sli_Cases) {
        EXPECT_EQ(Decode(k.str_Bytes), k.str_Events) << testing::PrintToString(k.str_Bytes);
    }
}

TEST(TextInputTest, ACharacterSplitAcrossReadsWaitsForItsRest) {
    TextInput obj_Input;
    std::vector<Event> sli_Events;
    obj_Input.Push('a', sli_Events);
    obj_Input.Push(0xF0, sli_Events);
    obj_Input.Push(0x9F, sli_Events);
    EXPECT_TRUE(obj_Input.Waiting());
    EXPECT_EQ(Describe(sli_Events), "a");
    obj_Input.Push(0x98, sli_Events);
    obj_Input.Push(0x80, sli_Events);
    EXPECT_FALSE(obj_Input.Waiting());
    EXPECT_EQ(Describe(sli_Events), "a😀");
}

TEST(TextInputTest, EveryByteStringDecodesAsTheToolkitDecodesText) {
    // Whatever the bytes, the events are the characters that the toolkit's decoder finds in
    // them (which takes a bad byte alone as U+FFFD) with the control keys mapped.
    auto fn_Expected = [](const std::string& s) {
        std::vector<Event> sli_Events;
        for (char32_t c : DecodeUtf8(s)) {
            if (auto e = CharKey(c)) {
                sli_Events.push_back(*e);
            }
        }
        return Describe(sli_Events);
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (const char* p_Tail : {"", "z", "\xe4\xb8\xad", "\x9f\x98\x80"}) {
                std::string s = {static_cast<char>(a), static_cast<char>(b)};
                s += p_Tail;
                ASSERT_EQ(Decode(s), fn_Expected(s)) << testing::PrintToString(s);
            }
        }
    }
}

TEST(TextInputTest, WhatLiesBetweenThePasteMarksIsTextAndNeverKeys) {
    struct Case {
        const char* p_Name;
        std::string str_Bytes;
        std::string str_Events;
    };
    const Case a_Cases[] = {
        {"line breaks, ESC and a tab", "\x1b[200~ab\r\ncd\x1b\tx\x1b[201~",
         "<paste:ab\r\ncd\x1b\tx>"},
        {"keys around it", "x\x1b[200~a\x1b[201~\r", "x<paste:a><Enter>"},
        {"Esc alone", "\x1b", "<Esc>"},
        {"Esc and a key", "\x1bq", "<Esc>q"},
        {"a start mark cut short", "\x1b[20x", "<Esc>[20x"},
        {"Esc right before the mark", "\x1b\x1b[200~a\x1b[201~", "<Esc><paste:a>"},
        {"an end mark cut short inside", "\x1b[200~a\x1b[20x\x1b[201~", "<paste:a\x1b[20x>"},
        {"a start mark inside", "\x1b[200~a\x1b[200~b\x1b[201~", "<paste:a\x1b[200~b>"},
        {"bad bytes", "\x1b[200~\xff\xe4\xb8\xad\xe4\x1b[201~",
         "<paste:\xef\xbf\xbd中\xef\xbf\xbd>"},
        {"nothing pasted", "\x1b[200~\x1b[201~\t", "<Tab>"},
    };
    for (const Case& k : a_Cases) {
        EXPECT_EQ(Decode(k.str_Bytes), k.str_Events) << k.p_Name;
    }
}

TEST(TextInputTest, APasteThatComesInPartsGoesOnUntilItsEndMarkOrItsEnd) {
    TextInput obj_Input;
    std::vector<Event> sli_Events;
    auto Push = [&](const std::string& str_Bytes) {
        for (char c : str_Bytes) {
            obj_Input.Push(static_cast<unsigned char>(c), sli_Events);
        }
        obj_Input.Flush(sli_Events);  // the input rests between the parts
    };
    Push("\x1b[200~ab\r");
    Push("cd\x1b[201~\r");
    EXPECT_EQ(Describe(sli_Events), "<paste:ab\r><paste:cd><Enter>");
    EXPECT_FALSE(obj_Input.InPaste());
    // An end mark that never comes: the paste is ended, and the next Enter is a key again.
    sli_Events.clear();
    Push("\x1b[200~ef");
    EXPECT_TRUE(obj_Input.InPaste());
    obj_Input.EndPaste(sli_Events);
    Push("\r");
    EXPECT_EQ(Describe(sli_Events), "<paste:ef><Enter>");
}

TEST(TextInputTest, PastedBadBytesReachTheFieldAsReplacementGlyphs) {
    HeadlessUi ui;
    auto p_Win = std::make_unique<Window>(0, 0, 40, 6, " Paste ");
    EditField* p_Edit = p_Win->Add<EditField>("", 20);
    p_Edit->SetFixed(true);
    ui.App().Open(std::move(p_Win));
    ui.Screen().InjectBytes(
        "abc\xff"
        "def\xe4\xb8\xad");
    ui.App().ProcessPending();
    EXPECT_EQ(p_Edit->GetText(),
              "abc\xef\xbf\xbd"
              "def中");
    EXPECT_TRUE(ui.Shows("abc�def中")) << ui.Text();
}
