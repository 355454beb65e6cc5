#pragma once
// The pattern that every setup page follows, driven by a table per page: the window, its rows
// (edit fields, an Enable/Disable switch, fields filled by a picker), the OK and Cancel row, and
// the order in which OK tests, stores and logs. One builder and one OK handler serve every
// page; what is particular to a page is a row's data or a small hook.
//
// A page edits map_Settings only. OK tests each edit field with CheckRange and the bounds that
// the settings registry gives its key (a key without bounds is taken as it is); a rejection
// shows the field's message, focuses the field and ends OK. Then each field, typed or picked,
// must be a text that conf/app.conf can hold and give back as it is (CanStoreText); a refusal
// shows its reason with the key, focuses the field (a picked one: its button) and ends OK the
// same way. Accepted values are stored byte for
// byte as typed and logged as "<log label><value>"; a row without a log label is never logged
// (passwords). Hooks find a row's controls by its settings key (FieldOf), never by position.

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
using RowHook = void (*)(SetupPage& obj_Page, const char* p_Key);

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
    const char* p_Key = nullptr;
    const char* p_LogLabel = nullptr;  // null: never logged
    bool bl_Password = false;

    // Switch: locked on Enable, with "true" stored at once, while this setting is "false".
    const char* p_LockKey = nullptr;
    // Switch: the master switch kept in step: Enable turns it on; Disable turns it off only
    // when the other switch under it is exactly "false".
    const char* p_MasterKey = nullptr;
    const char* p_OtherKey = nullptr;

    // Field: an accepted text that differs from this one goes on only after a Yes (or a closed
    // question); No focuses the field again. Either way the rest of OK is the page's Confirmed.
    const std::string* p_ConfirmUnless = nullptr;
    const char* p_ConfirmMsg = nullptr;

    std::optional<PickerSpec> obj_Picker{};  // Picked only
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
    // The keys of the rows in the order OK takes them; empty: page order.
    std::vector<const char*> sli_OkKeys{};
    // TestAllFirst: after every row passed and before anything is stored, a test of the page's
    // texts, which may take seconds: fn_Verify makes it from the page on the UI thread, and it
    // then runs in the background while the page shows that it is testing. A non-empty error
    // is shown followed by p_VerifySuffix, the first field is focused, and OK ends.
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
    tui::EditField* FieldOf(std::string_view str_Key) const { return ControlsOf(str_Key).p_Field; }
    tui::RadioGroup* GroupOf(std::string_view str_Key) const { return ControlsOf(str_Key).p_Group; }
    tui::Button* ExtraButtonOf(std::string_view str_Key) const {
        return ControlsOf(str_Key).p_Extra;
    }

  protected:
    // The rest of OK once the row of p_Key (one with p_ConfirmUnless) has passed with str_Text
    // and, where it asked, Yes has answered: by default OK goes on from that row.
    virtual void Confirmed(const char* p_Key, const std::string& str_Text);
    // Tests, stores and logs one row as OK does, field by field; false after a rejection, which
    // it has shown. A switch's text is SwitchText of its group.
    bool Take(const char* p_Key, const std::string& str_Text);
    static std::string SwitchText(const tui::RadioGroup& obj_Group);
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
    // The position of the row of str_Key, or npos when the page has none.
    size_t RowOf(std::string_view str_Key) const;
    // The controls of the row of str_Key; none when the page has no such row.
    const Controls& ControlsOf(std::string_view str_Key) const;
    std::vector<size_t> OkRows() const;
    // OK's steps from i_From on; p_Accepted is the text of step i_From when it has passed.
    void RunOk(size_t i_From, const std::string* p_Accepted);
    // The row's bounds, then whether conf/app.conf can hold the text as it is; a refusal shows
    // its box and focuses the row.
    bool Accepts(size_t i_Row, const std::string& str_Text);
    void FocusRow(size_t i_Row);
    bool AsksFirst(size_t i_Row, const std::string& str_Text) const;
    void Ask(size_t i_Row, const std::string& str_Text);
    void Store(size_t i_Row, const std::string& str_Text);
    // TestAllFirst, once everything has passed: stores the texts, then the common end of OK.
    void StoreAll(const std::vector<size_t>& sli_Rows, const std::vector<std::string>& sli_Texts);
    // The end of OK: the log lines that wait for the last row, then the window goes.
    void Finish(const std::vector<size_t>& sli_Rows);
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
