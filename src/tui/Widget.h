#pragma once
// The widget tree: every control is a Widget, and Frames lay their children out side by side
// or one below the other. Widgets belong to their frame; raw pointers to them stay valid until
// their window is destroyed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tui/Canvas.h"
#include "tui/Event.h"
#include "tui/Hints.h"
#include "tui/LoopThread.h"
#include "tui/Theme.h"

namespace tui {

class Window;

// What a control made of a paste.
enum class PasteUse {
    Ignored,      // it takes no text
    Taken,        // all of it
    TakenInPart,  // line breaks, tabs or other control characters in it were left out
};

class Widget {
  public:
    explicit Widget(int i_Width = 0, int i_Height = 0) : obj_Request{i_Width, i_Height} {}
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // The size asked for; 0 in a dimension takes the natural size.
    void SetSize(int i_Width, int i_Height) {
        ORV_LOOP_THREAD_ONLY();
        obj_Request = {i_Width, i_Height};
    }
    Size RequestedSize() const { return obj_Request; }
    // A fixed widget keeps its size; others stretch to fill their frame.
    void SetFixed(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Fixed = bl_Value;
    }
    bool IsFixed() const { return bl_Fixed; }

    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    void SetVisible(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Visible = bl_Value;
    }
    bool IsVisible() const { return bl_Visible; }
    void Enable() { SetEnabled(true); }
    void Disable() { SetEnabled(false); }
    void SetEnabled(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Enabled = bl_Value;
    }
    bool IsEnabled() const { return bl_Enabled; }
    // Enabled and visible, and so is every frame above it.
    bool IsLive() const;
    // Can take the keyboard focus now.
    bool IsFocusable() const { return CanFocus() && IsLive(); }
    // Makes this the focused control of its window.
    void Focus();
    bool HasFocus() const;

    Widget* Parent() const { return p_Parent; }
    Window* GetWindow();
    // Where the last layout put it, in screen cells.
    const Rect& Area() const { return obj_Area; }

    // The size the layout gives it: the request, or the natural size where none was given.
    virtual Size Measure();
    virtual void Layout(const Rect& obj_Rect) { obj_Area = obj_Rect; }
    virtual void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) = 0;

    // Input for the focused control; true when it was used.
    virtual bool OnKey(const Event& /*obj_Event*/) { return false; }
    // A click or wheel turn at screen cell (x, y) inside the widget; true when used.
    virtual bool OnMouse(const Event& /*obj_Event*/) { return false; }
    // Pasted text for the focused control (UTF-8). A paste is text, never keys.
    virtual PasteUse OnPaste(const std::string& /*str_Text*/) { return PasteUse::Ignored; }
    // Where the terminal cursor goes while this control has the focus.
    virtual std::optional<Point> CursorPos() const { return std::nullopt; }
    virtual bool CanFocus() const { return false; }
    // Whether Tab stops here (radio buttons stop only at their group's choice).
    virtual bool IsTabStop() const { return true; }
    // The keys this control acts on while it has the focus, for the hint row.
    virtual void AddKeyHints(std::vector<KeyHint>& /*sli_Hints*/) const {}

    // Every control that can ever take focus, in tree order.
    virtual void CollectFocusCandidates(std::vector<Widget*>& sli_Out);
    // The innermost visible widget at (x, y).
    virtual Widget* HitTest(int x, int y);

  protected:
    virtual Size NaturalSize() { return {1, 1}; }

  private:
    friend class Frame;
    Widget* p_Parent = nullptr;
    Size obj_Request;
    bool bl_Fixed = false;
    bool bl_Visible = true;
    bool bl_Enabled = true;

  protected:
    Rect obj_Area;
};

enum class Pack { Horizontal, Vertical };
enum class Align { Start, Center, End };

// A container. Its size is its request, grown to fit what its children need: the padding on
// both sides, the visible children along the packing direction with the gaps between them,
// and the largest child across.
class Frame : public Widget {
  public:
    explicit Frame(Pack e_Pack = Pack::Vertical, int i_Width = 0, int i_Height = 0)
        : Widget(i_Width, i_Height), e_Pack(e_Pack) {}

    template <typename T, typename... Args>
    T* Add(Args&&... args) {
        auto p_Child = std::make_unique<T>(std::forward<Args>(args)...);
        T* p_Raw = p_Child.get();
        AddChild(std::move(p_Child));
        return p_Raw;
    }
    Widget* AddChild(std::unique_ptr<Widget> p_Child);
    const std::vector<std::unique_ptr<Widget>>& Children() const { return sli_Children; }

    void SetPack(Pack e_Value) {
        ORV_LOOP_THREAD_ONLY();
        e_Pack = e_Value;
    }
    Pack GetPack() const { return e_Pack; }
    // Inner margin: i_X columns left and right, i_Y rows top and bottom.
    void SetPadding(int i_X, int i_Y) {
        ORV_LOOP_THREAD_ONLY();
        i_PadX = i_X, i_PadY = i_Y;
    }
    // Space between neighbouring children.
    void SetGap(int i_X, int i_Y) {
        ORV_LOOP_THREAD_ONLY();
        i_GapX = i_X, i_GapY = i_Y;
    }
    void SetBorder(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Border = bl_Value;
    }
    bool HasBorder() const { return bl_Border; }
    // Where the children sit along the packing direction when none of them stretches.
    void SetAlign(Align e_Value) {
        ORV_LOOP_THREAD_ONLY();
        e_Align = e_Value;
    }

    Size Measure() override;
    void Layout(const Rect& obj_Rect) override;
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;
    void CollectFocusCandidates(std::vector<Widget*>& sli_Out) override;
    Widget* HitTest(int x, int y) override;

  protected:
    Size NaturalSize() override;
    // Where the children go: the area less border and padding.
    Rect InnerArea() const;
    void DrawChildren(Canvas& obj_Canvas, const Palette& obj_Palette);
    int BorderWidth() const { return bl_Border ? 1 : 0; }

  private:
    Pack e_Pack;
    Align e_Align = Align::Start;
    int i_PadX = 0;
    int i_PadY = 0;
    int i_GapX = 0;
    int i_GapY = 0;
    bool bl_Border = false;
    std::vector<std::unique_ptr<Widget>> sli_Children;
};

}  // namespace tui
