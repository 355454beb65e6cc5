#pragma once
// The text UI up on a headless screen with the real main window built, whose log pane collects
// the lines that boxes and dialogs write. For tests that link the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/IniDocument.h"
#include "program/MainWindow.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "support/Headless.h"

namespace testsupport {

class ConsoleUiTest : public ::testing::Test {
  protected:
    explicit ConsoleUiTest(int i_Width = 100, int i_Height = 30) : ui(i_Width, i_Height) {}
    void SetUp() override {
        bl_UI_OK = true;
        p_OrvantaMan = new OrvantaMan();
        p_OrvantaMan->CreateView();
    }
    void TearDown() override {
        bl_UI_OK = false;
        delete p_OrvantaMan;  // its window belongs to the App
        p_OrvantaMan = nullptr;
        ::UseCatalogue(nullptr, "");
    }
    std::vector<std::string> LogLines() {
        tui::UiLock obj_Lock;
        return p_OrvantaMan->p_LogBox->Lines();
    }
    // A language catalogue from text, as if Lang/lang_<str_Lang>.txt held it.
    void UseCatalogue(const std::string& str_Lang, const std::string& str_Text) {
        auto p_Doc = std::make_unique<IniDocument>();
        std::string str_Error;
        ASSERT_TRUE(ParseIniText(*p_Doc, str_Text, str_Error)) << str_Error;
        ::UseCatalogue(std::move(p_Doc), str_Lang);
    }

    HeadlessUi ui;
};

}  // namespace testsupport
