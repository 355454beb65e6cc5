#pragma once
// The controls: label, button, edit field, radio buttons in groups, list box and a scrolling
// text view. Their texts may hold anything; they are drawn through DisplayChar.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tui/Text.h"
#include "tui/Widget.h"

namespace tui {

class Label : public Widget {
  public:
    explicit Label(std::string str_Text = "", int i_Width = 0, int i_Height = 0)
        : Widget(i_Width, i_Height), str_Text(std::move(str_Text)) {}
    void SetText(std::string str_Value) {
        ORV_LOOP_THREAD_ONLY();
        str_Text = std::move(str_Value), obj_Wrap.Forget();
    }
    const std::string& GetText() const { return str_Text; }
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override;

  private:
    std::string str_Text;
    WrapCache obj_Wrap;
};

// Pressed by Enter, Space or a click. One row high it reads "[ text ]"; three or more rows
// high it is drawn as a box with the text in the middle.
class Button : public Widget {
  public:
    explicit Button(std::string str_Text = "", int i_Width = 0, int i_Height = 0)
        : Widget(i_Width, i_Height),
          str_Text(std::move(str_Text)),
          i_TextWidth(TextWidth(this->str_Text)) {}
    void SetText(std::string str_Value) {
        ORV_LOOP_THREAD_ONLY();
        str_Text = std::move(str_Value);
        i_TextWidth = TextWidth(str_Text);
    }
    const std::string& GetText() const { return str_Text; }
    void SetOnPress(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnPress = std::move(fn_Handler);
    }
    // Runs the handler, as a press does (nothing while disabled).
    void Press();

    bool CanFocus() const override { return true; }
    void AddKeyHints(std::vector<KeyHint>& sli_Hints) const override;
    bool OnKey(const Event& obj_Event) override;
    bool OnMouse(const Event& obj_Event) override;
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override;

  private:
    std::string str_Text;
    int i_TextWidth = 0;
    std::function<void()> fn_OnPress;
};

// One line of editable text. The text is kept as the bytes it was given, so a value that is
// not changed comes back exactly, even when it is not valid UTF-8.
class EditField : public Widget {
  public:
    explicit EditField(std::string str_Text = "", int i_Width = 0)
        : Widget(i_Width, 1), str_Text(std::move(str_Text)) {
        i_Cursor = this->str_Text.size();
    }
    void SetText(std::string str_Value);
    const std::string& GetText() const { return str_Text; }
    // Shows '*' for every character.
    void SetPassword(bool bl_Value) {
        ORV_LOOP_THREAD_ONLY();
        bl_Password = bl_Value;
    }
    bool IsPassword() const { return bl_Password; }
    // At most this many characters may be typed or pasted; 0 for no limit.
    void SetMaxLength(int i_Value) {
        ORV_LOOP_THREAD_ONLY();
        i_MaxLength = i_Value;
    }
    // Byte offset of the cursor in the text.
    size_t CursorIndex() const { return i_Cursor; }
    void SetOnChange(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnChange = std::move(fn_Handler);
    }
    // Enter in the field.
    void SetOnEnter(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnEnter = std::move(fn_Handler);
    }
    // What the field takes, judged by the field itself (a form's OK only asks it): str_Range,
    // such as "1-65535", shows on the hint row while the field has the focus; fn_Judge gives
    // why a text is refused, as the operator reads it, or none when it is taken. A refused
    // text is drawn in the warning colour as it is typed; the field still holds whatever is
    // typed.
    using Judge = std::function<std::optional<std::string>(const std::string&)>;
    void SetValidator(std::string str_Range, Judge fn_Judge);
    const std::string& Range() const { return str_Range; }
    // Why the text is refused; none when it is taken, and for a field without a validator.
    const std::optional<std::string>& Refusal() const { return obj_Refusal; }
    bool InBounds() const { return !Refusal(); }

    bool CanFocus() const override { return true; }
    void AddKeyHints(std::vector<KeyHint>& sli_Hints) const override;
    bool OnKey(const Event& obj_Event) override;
    bool OnMouse(const Event& obj_Event) override;
    // Inserts at the cursor what of the text can be typed, up to the maximum length.
    PasteUse OnPaste(const std::string& str_Pasted) override;
    std::optional<Point> CursorPos() const override;
    void Layout(const Rect& obj_Rect) override;
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override { return {10, 1}; }

  private:
    size_t PrevIndex(size_t i) const;
    size_t NextIndex(size_t i) const;
    int GlyphWidth(size_t i_From, size_t i_To) const;
    // Columns of the text from i_From to i_To, measured only until they exceed i_Limit.
    int ColumnsUpTo(size_t i_From, size_t i_To, int i_Limit) const;
    // Where a run of text that ends at i_From starts when it is grown backwards for as long
    // as its columns, with i_Used taken already, stay within i_Limit.
    size_t StartOfRun(size_t i_From, int i_Used, int i_Limit) const;
    // The start of the character that holds byte i (i itself when a character starts there).
    size_t CharacterStart(size_t i) const;
    void Joined();
    void KeepCursorVisible();
    void Changed();
    void Judged();  // the validator's judgement of the text as it is now

    std::string str_Text;
    size_t i_Cursor = 0;
    size_t i_Scroll = 0;  // byte offset of the first shown character
    bool bl_Password = false;
    int i_MaxLength = 0;
    std::function<void()> fn_OnChange;
    std::function<void()> fn_OnEnter;
    std::string str_Range;
    Judge fn_Judge;
    std::optional<std::string> obj_Refusal;
};

class RadioButton;

// Radio buttons that exclude each other. Positions count from 0 in the order of Add.
class RadioGroup {
  public:
    void Add(RadioButton* p_Button);
    void Select(int i_Position);
    void Select(RadioButton* p_Button);
    // The selected position, -1 when none.
    int Selected() const { return i_Selected; }
    const std::vector<RadioButton*>& Buttons() const { return sli_Buttons; }
    void SetOnChange(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnChange = std::move(fn_Handler);
    }
    int PositionOf(const RadioButton* p_Button) const;

  private:
    std::vector<RadioButton*> sli_Buttons;
    int i_Selected = -1;
    std::function<void()> fn_OnChange;
};

// "(*) text" when selected, "( ) text" otherwise. Space or a click selects it; the arrow keys
// move the choice through the enabled buttons of its group.
class RadioButton : public Widget {
  public:
    explicit RadioButton(std::string str_Text = "", int i_Width = 0)
        : Widget(i_Width, 1),
          str_Text(std::move(str_Text)),
          i_TextWidth(TextWidth(this->str_Text)) {}
    void SetText(std::string str_Value) {
        ORV_LOOP_THREAD_ONLY();
        str_Text = std::move(str_Value);
        i_TextWidth = TextWidth(str_Text);
    }
    const std::string& GetText() const { return str_Text; }
    RadioGroup* Group() const { return p_Group; }
    bool IsSelected() const;

    bool CanFocus() const override { return true; }
    bool IsTabStop() const override;
    void AddKeyHints(std::vector<KeyHint>& sli_Hints) const override;
    bool OnKey(const Event& obj_Event) override;
    bool OnMouse(const Event& obj_Event) override;
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override;

  private:
    friend class RadioGroup;
    std::string str_Text;
    int i_TextWidth = 0;
    RadioGroup* p_Group = nullptr;
};

// Lines with one selected line. Adding a line moves the selection one line down (the first
// line added becomes selected) and scrolls just far enough to keep it visible, so that an
// untouched pane follows the newest line.
class ListBox : public Widget {
  public:
    explicit ListBox(int i_Width = 0, int i_Height = 0) : Widget(i_Width, i_Height) {}

    void AddLine(std::string str_Line);
    void SetLines(std::vector<std::string> sli_NewLines);
    void Clear();
    // At most this many lines are kept (0: no bound): adding one more drops the oldest, and
    // the view and the selection stay on the lines they showed.
    void SetMaxLines(int i_Max);
    std::vector<std::string> Lines() const { return {sli_Lines.begin(), sli_Lines.end()}; }
    int Count() const { return static_cast<int>(sli_Lines.size()); }
    // The selected line, -1 when none.
    int Selected() const { return i_Selected; }
    void SetSelected(int i_Index);
    // The first line shown.
    int Top() const { return i_Top; }
    // Shows the lines from i_Index on, as far as there are lines to fill the box, with the
    // selected line kept in view: after SetLines, the view the operator had.
    void SetTop(int i_Index);
    // Lines that fit in the box.
    int VisibleRows() const;
    // Runs when the selection moves.
    void SetOnSelect(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnSelect = std::move(fn_Handler);
    }
    // Runs on Enter, or on a click on the line that is already selected.
    void SetOnActivate(std::function<void()> fn_Handler) {
        ORV_LOOP_THREAD_ONLY();
        fn_OnActivate = std::move(fn_Handler);
    }

    bool CanFocus() const override { return true; }
    void AddKeyHints(std::vector<KeyHint>& sli_Hints) const override;
    bool OnKey(const Event& obj_Event) override;
    bool OnMouse(const Event& obj_Event) override;
    // Draws only the rows it shows, and of each line only what fits.
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override { return {20, 5}; }

  private:
    void Reveal();
    void MoveTo(int i_Index);
    void DropBeyondMax();

    std::deque<std::string> sli_Lines;
    int i_MaxLines = 0;
    int i_Selected = -1;
    int i_Top = 0;
    std::function<void()> fn_OnSelect;
    std::function<void()> fn_OnActivate;
};

// A read-only message, wrapped to its width, that scrolls when it is longer than its height.
// The text is wrapped once for each width it is shown at, and a repaint draws only the rows
// in view, so a long text costs no more to repaint than a short one.
class TextView : public Widget {
  public:
    explicit TextView(std::string str_Text = "", int i_Width = 0, int i_Height = 0)
        : Widget(i_Width, i_Height), str_Text(std::move(str_Text)) {}
    void SetText(std::string str_Value);
    const std::string& GetText() const { return str_Text; }
    // The natural size: the longest line up to i_MaxWidth, and as many rows as the wrapped
    // text needs, up to i_MaxHeight.
    void SetLimits(int i_MaxWidth, int i_MaxHeight) {
        ORV_LOOP_THREAD_ONLY();
        obj_Limits = {i_MaxWidth, i_MaxHeight};
    }
    int LineCount() const { return i_LineCount; }
    void ScrollBy(int i_Rows);
    int ScrollTop() const { return i_Top; }
    // Whether the text is longer than the rows it has.
    bool Scrolls() const { return i_LineCount > obj_Area.h; }
    // How many times its text was wrapped.
    int WrapCount() const { return obj_Wrap.Wraps(); }

    bool OnMouse(const Event& obj_Event) override;
    void Layout(const Rect& obj_Rect) override;
    void Draw(Canvas& obj_Canvas, const Palette& obj_Palette) override;

  protected:
    Size NaturalSize() override;

  private:
    std::string str_Text;
    Size obj_Limits{76, 16};
    WrapCache obj_Wrap;
    int i_LineWidth = 1;  // the width its shown lines were wrapped to
    int i_LineCount = 0;
    int i_Top = 0;
};

}  // namespace tui
