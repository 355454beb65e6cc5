#pragma once
// The steps an operator's hand makes in the console under tmux, shared by the end-to-end tests
// of the setup: retype the focused field, click on a text, wait for a text to show, read a box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Tmux.h"

namespace testsupport {

// Replaces the focused field's text.
inline void Retype(Tmux& obj_Tmux, const std::string& str_Text) {
    obj_Tmux.SendKeys({"End"});
    for (int i = 0; i < 40; ++i) {
        obj_Tmux.SendKeys({"BSpace"});
    }
    obj_Tmux.SendText(str_Text);
}

// Clicks the first place where the text shows.
inline void ClickOn(Tmux& obj_Tmux, const std::string& str_Text) {
    auto obj_At = obj_Tmux.Find(str_Text);
    ASSERT_TRUE(obj_At) << str_Text << "\n" << obj_Tmux.Screen();
    obj_Tmux.Click(obj_At->second + 1, obj_At->first);
}

inline void WaitFor(Tmux& obj_Tmux, const std::string& str_Text) {
    ASSERT_TRUE(obj_Tmux.WaitForText(str_Text)) << str_Text << "\n" << obj_Tmux.Screen();
}

// The characters of a screen row (UTF-8 sequences).
inline std::vector<std::string> ScreenChars(const std::string& str_Row) {
    std::vector<std::string> sli_Chars;
    for (size_t i = 0; i < str_Row.size();) {
        const unsigned char c = static_cast<unsigned char>(str_Row[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        sli_Chars.push_back(str_Row.substr(i, n));
        i += n;
    }
    return sli_Chars;
}

// The message of the box whose top row shows str_Title ("─ Warning ─"): its rows inside the
// frame, trimmed and joined by blanks (the box wraps at blanks), without its row of buttons.
// Empty when no such box shows.
inline std::string BoxMessage(Tmux& obj_Tmux, const std::string& str_Title) {
    const std::vector<std::string> sli_Rows = obj_Tmux.Lines();
    const auto obj_At = obj_Tmux.Find(str_Title);
    if (!obj_At || static_cast<size_t>(obj_At->first) >= sli_Rows.size()) {
        return "";
    }
    const std::vector<std::string> sli_Top = ScreenChars(sli_Rows[obj_At->first]);
    size_t i_Left = static_cast<size_t>(obj_At->second);
    while (i_Left > 0 && sli_Top[i_Left] != "┌") {
        --i_Left;
    }
    size_t i_Right = static_cast<size_t>(obj_At->second);
    while (i_Right < sli_Top.size() && sli_Top[i_Right] != "┐") {
        ++i_Right;
    }
    std::string str_Text;
    for (size_t y = obj_At->first + 1; y < sli_Rows.size(); ++y) {
        const std::vector<std::string> sli_Row = ScreenChars(sli_Rows[y]);
        if (sli_Row.size() <= i_Left || sli_Row[i_Left] == "└") {
            break;
        }
        std::string str_Inside;
        for (size_t x = i_Left + 1; x < i_Right && x < sli_Row.size(); ++x) {
            str_Inside += sli_Row[x];
        }
        const size_t i_From = str_Inside.find_first_not_of(' ');
        if (i_From == std::string::npos) {
            continue;
        }
        str_Inside = str_Inside.substr(i_From, str_Inside.find_last_not_of(' ') - i_From + 1);
        const bool bl_Buttons = str_Inside.rfind("[ ", 0) == 0 && str_Inside.size() >= 2 &&
                                str_Inside.compare(str_Inside.size() - 2, 2, " ]") == 0;
        if (!bl_Buttons) {
            str_Text += (str_Text.empty() ? "" : " ") + str_Inside;
        }
    }
    return str_Text;
}

}  // namespace testsupport
