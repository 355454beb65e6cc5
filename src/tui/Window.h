#pragma once
// A window: a frame with a border and a title, placed on the screen by the toolkit's window
// stack. The title may carry colour tags ("<b:red><c:white> Error "). Closing sets the result
// (-1 unless a button set another), takes the window off the stack and then runs the close
// handlers; the window itself is freed after the event that closed it has been handled.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/Widget.h"
#include "tui/Widgets.h"

namespace tui {

class App;
class WindowRef;

class Window : public Frame {
  public:
    Window(int i_X, int i_Y, int i_Width, int i_Height, std::string str_Title = "");
    ~Window() override;

    void SetTitle(std::string str_Value);
    const std::string& GetTitle() const { return str_Title; }
    void SetPosition(int i_X, int i_Y) {
        ORV_LOOP_THREAD_ONLY();
        obj_Pos = {i_X, i_Y}, bl_Centred = false;
    }
    // Centred on the screen, moved right and down by the offset.
    void SetCentred(int i_Dx = 0, int i_Dy = 0) {
        ORV_LOOP_THREAD_ONLY();
        bl_Centred = true, obj_Offset = {i_Dx, i_Dy};
    }
    bool IsCentred() const { return bl_Centred; }
    // A modal window keeps input from the windows beneath it.
    void SetModal(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Modal = bl_Value;
    }
    bool IsModal() const { return bl_Modal; }
    // Windows of a higher layer stay above those of a lower one; within a layer the newest is
    // on top.
    void SetLayer(int i_Value) {
        ORV_LOOP_THREAD_ONLY();
        i_Layer = i_Value;
    }
    int Layer() const { return i_Layer; }
    // Whether Esc closes the window (with result -1). On by default.
    void SetCloseOnEsc(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_CloseOnEsc = bl_Value;
    }

    int Result() const { return i_Result; }
    void SetResult(int i_Value) {
        ORV_LOOP_THREAD_ONLY();
        i_Result = i_Value;
    }
    void AddCloseHandler(std::function<void(Window&)> fn_Handler);
    // Sets the result, takes the window off the stack and runs the close handlers.
    void Close(int i_NewResult);
    // Closes with the result it has.
    void Destroy() { Close(i_Result); }
    bool IsOpen() const { return fn_Detach != nullptr && !bl_Closed; }
    bool IsClosed() const { return bl_Closed; }
    // A handle that tells whether this window still lives, for work that may outlast it.
    WindowRef Ref() const;

    Widget* FocusedWidget() const { return p_Focus; }
    void SetFocus(Widget* p_Widget);
    // Moves the focus to the next (previous) tab stop; false when there is none.
    bool FocusNext();
    bool FocusPrev();
    // Enter that no control uses presses this button.
    void SetDefaultButton(Button* p_Button) {
        ORV_LOOP_THREAD_ONLY();
        p_Default = p_Button;
    }
    // A radio group that lives as long as the window.
    RadioGroup* AddRadioGroup();

    // The keys that act here, for the hint row: moving between controls, the focused
    // control's own, the window's own, and Esc when it closes the window.
    std::vector<KeyHint> KeyHints();

    const Palette& GetPalette() const;

    // Used by the toolkit.
    void Place(Size obj_Screen);
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;
    void Paint(Canvas& obj_Canvas) { Draw(obj_Canvas, GetPalette()); }
    bool HandleKey(const Event& obj_Event);
    bool HandleMouse(const Event& obj_Event);
    // A paste goes to the focused control alone; the window's own keys never see it.
    PasteUse HandlePaste(const std::string& str_Text);
    // Gives the focus to a control that can take it, when the focused one no longer can.
    void FixFocus();
    std::optional<Point> CursorPos() const override;

  protected:
    Size NaturalSize() override;
    // Runs before each layout with the screen's size, for windows that size their contents to
    // the screen.
    virtual void BeforePlace(Size /*obj_Screen*/) {}
    // A subclass sees keys that the focused control did not use, before the window's own keys.
    virtual bool OnWindowKey(const Event& /*obj_Event*/) { return false; }
    // The keys that OnWindowKey acts on now, for the hint row.
    virtual void AddWindowKeyHints(std::vector<KeyHint>& /*sli_Hints*/) const {}

  private:
    friend class App;
    bool MoveFocus(int i_Step);

    std::string str_Title;
    std::vector<TitleSegment> sli_TitleParts;
    int i_TitleWidth = 0;
    Point obj_Pos;
    Point obj_Offset;
    bool bl_Centred = false;
    bool bl_Modal = false;
    bool bl_CloseOnEsc = true;
    bool bl_Closed = false;
    int i_Layer = 0;
    int i_Result = -1;
    Widget* p_Focus = nullptr;
    Button* p_Default = nullptr;
    // Set by the App that opened it: takes it off the App's stack (the App frees it later).
    std::function<void(Window*)> fn_Detach;
    std::vector<std::function<void(Window&)>> sli_CloseHandlers;
    std::vector<std::unique_ptr<RadioGroup>> sli_Groups;
    // Lives exactly as long as the window; WindowRef watches it.
    std::shared_ptr<const char> p_Alive = std::make_shared<const char>('w');
};

// A window that may be closed and freed while something that started from it goes on (a test
// in the background): it gives the window back only while the window is open. For the loop
// thread, where windows are closed and freed.
class WindowRef {
  public:
    WindowRef() = default;
    // The window while it is open: neither closed nor freed; null otherwise, and for a handle
    // made of no window.
    Window* IfOpen() const {
        return p_Alive.expired() || p_Window == nullptr || !p_Window->IsOpen() ? nullptr : p_Window;
    }
    bool IsEmpty() const { return p_Window == nullptr; }

  private:
    friend class Window;
    WindowRef(const Window* p_Of, std::weak_ptr<const char> p_Watch)
        : p_Window(const_cast<Window*>(p_Of)), p_Alive(std::move(p_Watch)) {}
    Window* p_Window = nullptr;
    std::weak_ptr<const char> p_Alive;
};

inline WindowRef Window::Ref() const {
    return WindowRef(this, p_Alive);
}

}  // namespace tui
