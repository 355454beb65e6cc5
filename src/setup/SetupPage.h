#pragma once
// The pattern that every setup page follows, driven by a table per page: the window, its rows
// (edit fields, an Enable/Disable switch, fields filled by a picker), the OK and Cancel row. One
// builder and one OK serve every page; what is particular to a page is a row's data or a small
// hook.
//
// A page edits map_Settings only. Each field judges its own text (the bounds that the settings
// registry gives its key, then whether conf/app.conf can hold and give back the text as it is)
// and shows that judgement as it is typed; OK only asks. OK asks every row in the page's order:
// the first refusal shows its box, focuses its field (a picked one: its button) and ends OK;
// a row may ask a question first (No focuses it and ends OK; Yes, or a closed question, goes
// on from there). Only when every row has passed (and the page's own test, where it has one)
// are all rows stored, byte for byte as typed, and then logged as "<log label><value>", in the
// same order; a row without a log label is never logged (passwords). A refused OK stores and
// logs nothing but its box. Hooks find a row's controls by its settings key (FieldOf), never
// by position.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsRegistry.h"
#include "tui/Form.h"
#include "tui/Window.h"

// A text shown on a page: a fixed part that is never translated, then a catalogue key that is.
struct PageText {
    const char* p_Fixed = "";
    const char* p_Key = nullptr;
};

std::string PageWords(const PageText& obj_Text);

enum class RowKind {
    Field,   // a label and an edit field
    Switch,  // the radio buttons Enable (position 0) and Disable (position 1)
    Picked,  // a button and a read-only field that the button's picker fills (obj_Picker)
};

class SetupPage;
// A row's button, given the page and the row's settings key.
using RowHook = void (*)(SetupPage& obj_Page, SettingKey obj_Key);

// A button beside a picked field.
struct ButtonSpec {
    tui::BoxLayout obj_Box{};
    PageText obj_Text{};
    int i_Width = 0;
    RowHook fn_Press = nullptr;
};

// What a picked row has beyond the common members.
struct PickerSpec {
    tui::BoxLayout obj_Inner{};  // the frame around the field
    RowHook fn_Pick = nullptr;   // the row's button opens the picker
    // The field's text for the setting. Null: the setting itself, which OK then stores from the
    // field; otherwise the picker stores the setting and OK leaves it.
    std::string (*fn_Display)(const std::string& str_Value) = nullptr;
    std::optional<ButtonSpec> obj_Extra{};  // a second button after the field
};

struct RowSpec {
    RowKind e_Kind = RowKind::Field;
    tui::BoxLayout obj_Frame{};
    PageText obj_Label{};  // Field: the label; Picked: the button
    int i_LabelWidth = 0;  // label, button or (Switch) each radio button
    int i_FieldWidth = 7;
    SettingKey obj_Key{};
    const char* p_LogLabel = nullptr;  // null: never logged
    bool bl_Password = false;

    // Switch: locked on Enable, with "true" stored at once, while this setting is "false".
    SettingKey obj_LockKey{};
    // Switch: the master switch kept in step: Enable turns it on; Disable turns it off only
    // when the other switch under it is exactly "false".
    SettingKey obj_MasterKey{};
    SettingKey obj_OtherKey{};

    // Field: a text that fn_Asks answers true for passes only after a Yes (or a closed
    // question) to p_Question; No focuses the field again and ends OK.
    bool (*fn_Asks)(const std::string& str_Text) = nullptr;
    const char* p_Question = nullptr;

    std::optional<PickerSpec> obj_Picker{};  // Picked only
};

// Where the page window opens, the size it asks for and its inner margins.
struct PageWindow {
    int i_X = 0;
    int i_Y = 0;
    int i_Width = 0;
    int i_Height = 0;
    int i_PadX = 1;
    int i_PadY = 2;
};

struct PageSpec {
    PageWindow obj_Window{};
    PageText obj_Title{};
    std::vector<RowSpec> sli_Rows{};  // in page order
    tui::ButtonRowLayout obj_Buttons{};
    // The keys of the rows in the order OK asks them; empty: page order.
    std::vector<SettingKey> sli_OkKeys{};
    // After every row passed and before anything is stored, a test of the page's texts, which
    // may take seconds: fn_Verify makes it from the page on the UI thread, and it then runs in
    // the background while the page shows that it is testing. A non-empty error is shown
    // followed by p_VerifySuffix, the first field is focused, and OK ends.
    std::function<std::string()> (*fn_Verify)(const SetupPage& obj_Page) = nullptr;
    const char* p_VerifySuffix = "";
    // Right before the rows are stored.
    void (*fn_BeforeStore)(const SetupPage& obj_Page) = nullptr;
};

class SetupPage : public std::enable_shared_from_this<SetupPage> {
  public:
    explicit SetupPage(const PageSpec& obj_Spec) : obj_Spec(obj_Spec) {}
    virtual ~SetupPage() = default;
    SetupPage(const SetupPage&) = delete;
    SetupPage& operator=(const SetupPage&) = delete;

    tui::Window* p_View = nullptr;
    tui::Button* p_BtnOK = nullptr;
    tui::Button* p_BtnCancel = nullptr;

    // Builds the page window from the table and opens it above the hub, with the focus on the
    // first edit field. The page object must be owned by a shared pointer; its window's
    // handlers keep it alive.
    void CreateView();
    // OK and Cancel, as their buttons run them.
    void OK();
    void Cancel();

    const PageSpec& Spec() const { return obj_Spec; }
    // The controls of a row (null where the row has none), by position and by settings key.
    tui::EditField* Field(size_t i_Row) const { return sli_Controls.at(i_Row).p_Field; }
    tui::RadioGroup* Group(size_t i_Row) const { return sli_Controls.at(i_Row).p_Group; }
    tui::Button* RowButton(size_t i_Row) const { return sli_Controls.at(i_Row).p_Button; }
    tui::Button* ExtraButton(size_t i_Row) const { return sli_Controls.at(i_Row).p_Extra; }
    // A row's controls by its settings key; a key that the page has no row of is a fault of
    // the program, which ends it with a report.
    tui::EditField* FieldOf(SettingKey obj_Key) const { return ControlsOf(obj_Key).p_Field; }
    tui::Button* ExtraButtonOf(SettingKey obj_Key) const { return ControlsOf(obj_Key).p_Extra; }

  protected:
    // Runs once the window is built, for pages that keep some of its controls.
    virtual void Built() {}

  private:
    struct Controls {
        tui::EditField* p_Field = nullptr;
        tui::RadioGroup* p_Group = nullptr;
        tui::Button* p_Button = nullptr;
        tui::Button* p_Extra = nullptr;
    };

    void BuildRow(tui::Window* p_Window, size_t i_Row);
    // The position of the row of obj_Key, or npos when the page has none.
    size_t RowOf(SettingKey obj_Key) const;
    const Controls& ControlsOf(SettingKey obj_Key) const;
    std::vector<size_t> OkRows() const;
    // OK from the k-th row of OkRows on; bl_Answered: that row's question was answered Yes.
    void RunOk(size_t k_From, bool bl_Answered);
    // Why the row's text is refused, as its field judges it; none for a switch.
    std::optional<std::string> Refusal(size_t i_Row) const;
    bool Asks(size_t i_Row) const;
    void Ask(size_t k);
    void FocusRow(size_t i_Row);
    void Store(size_t i_Row, const std::string& str_Text);
    // Once everything has passed: every row stored, then every row logged, then the window goes.
    void StoreAll(const std::vector<size_t>& sli_Rows, const std::vector<std::string>& sli_Texts);
    void Log(size_t i_Row) const;
    std::string Text(size_t i_Row) const;
    void FocusFirstField();

    const PageSpec& obj_Spec;
    std::vector<Controls> sli_Controls;
};

// Opens a new page of type P.
template <typename P>
void OpenPage() {
    std::make_shared<P>()->CreateView();
}
