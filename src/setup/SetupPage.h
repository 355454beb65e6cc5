#pragma once
// The pattern that every setup page follows, driven by a table per page: the window, its rows
// (edit fields, an Enable/Disable switch, fields filled by a picker), the OK and Cancel row, and
// the order in which OK tests, stores and logs. One builder and one OK handler serve every
// page; what is particular to a page is a row's data or a small hook.
//
// A page edits map_Settings only. OK tests each edit field with CheckRange and its bounds;
// a rejection shows the field's message, focuses the field and ends OK. Accepted values are
// stored byte for byte as typed and logged as "<log label><value>"; a row without a log label
// is never logged (passwords).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    Picked,  // a button and a read-only field that the button's picker fills
};

class SetupPage;
using RowHook = void (*)(SetupPage& obj_Page, size_t i_Row);

struct RowSpec {
    RowKind e_Kind = RowKind::Field;
    tui::BoxLayout obj_Frame{};
    PageText obj_Label{};  // Field: the label; Picked: the button
    int i_LabelWidth = 0;  // label, button or (Switch) each radio button
    int i_FieldWidth = 7;
    const char* p_Key = nullptr;
    std::optional<Bounds> obj_Bounds{};  // Field: tested by CheckRange; none: taken as it is
    PageText obj_Message{};              // shown when the bounds reject the text
    const char* p_LogLabel = nullptr;    // null: never logged
    bool bl_Password = false;

    // Switch: locked on Enable, with "true" stored at once, while this setting is "false".
    const char* p_LockKey = nullptr;
    // Switch: the master switch kept in step: Enable turns it on; Disable turns it off only
    // when the other switch under it is exactly "false".
    const char* p_MasterKey = nullptr;
    const char* p_OtherKey = nullptr;

    // Field: an accepted text that differs from this one is stored only after a Yes (or a
    // closed question); No focuses the field again.
    const std::string* p_ConfirmUnless = nullptr;
    const char* p_ConfirmMsg = nullptr;

    // Picked: the frame around the field, the button's picker, the field's text for the
    // setting (null: the setting itself), and whether OK stores the field.
    tui::BoxLayout obj_Inner{};
    RowHook fn_Pick = nullptr;
    std::string (*fn_Display)(const std::string& str_Value) = nullptr;
    bool bl_StoreOnOk = true;
    // Picked: a second button after the field, enabled exactly while the setting holds
    // p_ExtraWhen.
    tui::BoxLayout obj_ExtraBox{};
    PageText obj_Extra{};
    int i_ExtraWidth = 0;
    RowHook fn_Extra = nullptr;
    const char* p_ExtraWhen = nullptr;
};

enum class OkOrder {
    FieldByField,  // each row is stored and logged as soon as it passes
    StoreThenLog,  // each row is stored as soon as it passes; the lines follow once all are
    TestAllFirst,  // nothing is stored until every row has passed; then stored, then logged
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
    OkOrder e_Order = OkOrder::FieldByField;
    std::vector<size_t> sli_OkRows{};  // the rows in the order OK takes them; empty: page order
    // TestAllFirst: after every row passed and before anything is stored; a non-empty error is
    // shown followed by p_VerifySuffix, the first field is focused, and OK ends.
    std::string (*fn_Verify)(const SetupPage& obj_Page) = nullptr;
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
    // The controls of a row (null where the row has none).
    tui::EditField* Field(size_t i_Row) const { return sli_Controls.at(i_Row).p_Field; }
    tui::RadioGroup* Group(size_t i_Row) const { return sli_Controls.at(i_Row).p_Group; }
    tui::Button* RowButton(size_t i_Row) const { return sli_Controls.at(i_Row).p_Button; }
    tui::Button* ExtraButton(size_t i_Row) const { return sli_Controls.at(i_Row).p_Extra; }
    // Enables the row's second button exactly while its setting holds the row's value.
    void RefreshExtra(size_t i_Row);

  protected:
    // Goes on with OK from step i_Step of the OK order, whose text str_Accepted has passed.
    void ContinueOk(size_t i_Step, const std::string& str_Accepted);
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
    std::vector<size_t> OkRows() const;
    // OK's steps from i_From on; p_Accepted is the text of step i_From when it has passed.
    void RunOk(size_t i_From, const std::string* p_Accepted);
    bool Accepts(size_t i_Row, const std::string& str_Text);
    bool AsksFirst(size_t i_Row, const std::string& str_Text) const;
    void Ask(size_t i_Step, size_t i_Row, const std::string& str_Text);
    void Store(size_t i_Row, const std::string& str_Text);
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
