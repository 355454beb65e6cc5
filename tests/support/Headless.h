#pragma once
// A headless toolkit for tests: an App on an in-memory screen, with helpers that feed keys
// and clicks and read the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tui/App.h"
#include "tui/HeadlessBackend.h"
#include "tui/Utf8.h"

namespace testsupport {

class HeadlessUi {
  public:
    explicit HeadlessUi(int i_Width = 80, int i_Height = 24) {
        auto p_Backend = std::make_unique<tui::HeadlessBackend>(i_Width, i_Height);
        p_Screen = p_Backend.get();
        p_App = std::make_unique<tui::App>(std::move(p_Backend));
        std::string str_Error;
        bl_Up = p_App->Init(str_Error);
    }

    tui::App& App() { return *p_App; }
    tui::HeadlessBackend& Screen() { return *p_Screen; }
    bool IsUp() const { return bl_Up; }

    // Background work that a key or click started (a test that runs off the loop) is waited
    // for before Key, Keys, Type and Click return, as the operator waits for it; with this off
    // a test sees the work still going on, and waits with WaitForBackground.
    bool bl_WaitForBackground = true;
    void WaitForBackground() {
        EXPECT_TRUE(p_App->WaitForBackground(std::chrono::seconds(60)))
            << "background work still running";
    }

    // Lets the loop take what other tasks posted (as Run would), until fn_Done holds; false when
    // obj_Limit passed first. For tests that drive the App from their own thread.
    bool PumpUntil(const std::function<bool()>& fn_Done,
                   std::chrono::milliseconds obj_Limit = std::chrono::seconds(60)) {
        const auto t_End = std::chrono::steady_clock::now() + obj_Limit;
        for (;;) {
            if (fn_Done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= t_End) {
                return false;
            }
            p_App->ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // One pass of the loop over what waits.
    void Pump() { p_App->ProcessPending(); }

    void Key(tui::Key k) { Feed(tui::Event::MakeKey(k)); }
    void Keys(const std::vector<tui::Key>& sli_Keys) {
        for (tui::Key k : sli_Keys) {
            Key(k);
        }
    }
    // Types UTF-8 text, one character event per code point.
    void Type(const std::string& str_Text) {
        for (char32_t c : tui::DecodeUtf8(str_Text)) {
            Feed(tui::Event::MakeChar(c));
        }
    }
    void Click(int x, int y) { Feed(tui::Event::MakeClick(x, y)); }
    void Feed(const tui::Event& obj_Event) {
        p_App->Feed(obj_Event);
        if (bl_WaitForBackground) {
            WaitForBackground();
        }
    }
    // Clicks the middle of a widget as it was last laid out.
    void Click(const tui::Widget* p_Widget) {
        const tui::Rect& r = p_Widget->Area();
        Click(r.x + r.w / 2, r.y + r.h / 2);
    }
    void Paint() { p_App->Paint(); }
    std::vector<std::string> Lines() {
        p_App->Paint();
        return p_Screen->ScreenLines();
    }
    std::string Text() {
        p_App->Paint();
        return p_Screen->ScreenText();
    }
    bool Shows(const std::string& str_Needle) {
        return Text().find(str_Needle) != std::string::npos;
    }

  private:
    tui::HeadlessBackend* p_Screen = nullptr;
    std::unique_ptr<tui::App> p_App;
    bool bl_Up = false;
};

}  // namespace testsupport
