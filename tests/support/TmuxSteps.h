#pragma once
// The steps an operator's hand makes in the console under tmux, shared by the end-to-end tests
// of the setup: retype the focused field, click on a text, wait for a text to show.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace testsupport
