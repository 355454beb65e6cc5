#pragma once
// The setup dialogs on a headless screen, above a real main window whose log pane collects
// the lines they write.

#include <gtest/gtest.h>

#include <string>

#include "config/Settings.h"
#include "support/ConsoleUi.h"
#include "tui/App.h"
#include "tui/Dialogs.h"

namespace setuptest {

// The value of an absent key in the expected maps.
inline const std::string str_Absent = "<absent>";

inline std::string Shown(const std::string& str_Key) {
    auto it = map_Settings.find(str_Key);
    return it == map_Settings.end() ? str_Absent : it->second;
}

class SetupUiTest : public testsupport::ConsoleUiTest {
  protected:
    SetupUiTest() : ConsoleUiTest(100, 36) {}
    void SetUp() override {
        ConsoleUiTest::SetUp();
        map_Settings.clear();
    }
    void TearDown() override {
        CloseDialogs();
        ConsoleUiTest::TearDown();
        map_Settings.clear();
        str_sFlowSR.clear();
    }
    // Closes every window above the main window, the top one first.
    void CloseDialogs() {
        for (;;) {
            tui::Window* p_Top = ui.App().ActiveWindow();
            if (p_Top == nullptr || p_Top == p_OrvantaMan->p_View) {
                break;
            }
            p_Top->Close(-1);
        }
        ui.Paint();
    }
    template <typename W>
    W* Top() {
        return dynamic_cast<W*>(ui.App().ActiveWindow());
    }
    // Clicks a control where the last paint put it.
    void Click(const tui::Widget* p_Widget) {
        ui.Paint();
        ui.Click(p_Widget);
    }
    // Replaces a field's text by keys: focus, then erase from the end, then type.
    void Retype(tui::EditField* p_Field, const std::string& str_Text) {
        p_Field->Focus();
        ui.Key(tui::Key::End);
        while (!p_Field->GetText().empty()) {
            ui.Key(tui::Key::Backspace);
        }
        ui.Type(str_Text);
    }
};

}  // namespace setuptest
