#pragma once
// Slow work off the loop, with a note on the screen meanwhile: the note says what is going on,
// keeps its place on top of the windows it covers and takes every key, Esc too, so that
// nothing else starts before the work has ended (the work is bounded; a signal still ends the
// program at once). The screen is drawn and re-laid out for a new size all the while.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tui/App.h"
#include "tui/Window.h"

namespace tui {

// A small modal box with a text, centred, without buttons. Keys typed while it is open are
// dropped, not kept for later: an impatient Enter must not press OK a second time, nor close
// the box that the work's end opens (RunWithNote drops what is still unhandled then).
class BusyNote : public Window {
  public:
    explicit BusyNote(const std::string& str_Text);
    Label* Text() const { return p_Text; }

  protected:
    bool OnWindowKey(const Event& obj_Event) override;

  private:
    Label* p_Text = nullptr;
};

// Loop thread: opens a BusyNote with str_Note, runs fn_Work in the background, then closes the
// note, drops every key, click and paste typed until then (App::DropInputTypedBefore), and runs
// fn_Done with what the work gave, on the loop thread. fn_Work works on copies and touches no
// window; fn_Done must make sure that the windows it acts on are still open (WindowRef). With
// obj_ShowAfter the note takes the keys at once but shows only once the work has lasted that
// long, so that a wait that is usually short does not flash a box. Without an App both run at
// once, one after the other.
template <typename R>
void RunWithNote(const std::string& str_Note, std::function<R()> fn_Work,
                 std::function<void(R)> fn_Done,
                 std::chrono::milliseconds obj_ShowAfter = std::chrono::milliseconds(0)) {
    App* p_App = App::Current();
    if (p_App == nullptr) {
        fn_Done(fn_Work());
        return;
    }
    auto p_NewNote = std::make_unique<BusyNote>(str_Note);
    const bool bl_Later = obj_ShowAfter.count() > 0;
    if (bl_Later) {
        p_NewNote->Hide();
    }
    WindowRef obj_Note = p_App->Open(std::move(p_NewNote))->Ref();
    if (bl_Later) {
        p_App->PostAfter(obj_ShowAfter, [obj_Note] {
            if (Window* p_Note = obj_Note.IfOpen()) {
                p_Note->Show();
            }
        });
    }
    p_App->RunInBackground(
        [p_App, obj_Note, fn_Work = std::move(fn_Work), fn_Done = std::move(fn_Done)]() mutable {
            R obj_Result = fn_Work();
            return std::function<void()>([p_App, obj_Note, fn_Done = std::move(fn_Done),
                                          obj_Result = std::move(obj_Result)] {
                if (Window* p_Note = obj_Note.IfOpen()) {
                    p_Note->Close(-1);
                    // What was typed at the note was for the note, also what is still unread.
                    p_App->DropInputTypedBefore();
                }
                fn_Done(obj_Result);
            });
        });
}

}  // namespace tui
