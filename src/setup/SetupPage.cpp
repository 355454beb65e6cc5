#include "setup/SetupPage.h"

#include "config/Settings.h"
#include "config/ValueRules.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "tui/App.h"
#include "tui/Background.h"

// The fixed part comes first, then the catalogue's word for p_Key; a null p_Key leaves the fixed
// part alone. p_Fixed itself must not be null, because a std::string is built from it.
std::string PageWords(const PageText& obj_Text) {
    std::string str_Text = obj_Text.p_Fixed;
    if (obj_Text.p_Key != nullptr) {
        str_Text += GetWord(obj_Text.p_Key);
    }
    return str_Text;
}

namespace {

// A field's judgement of its text: the registry's bounds with their message, then whether
// conf/app.conf can hold the text as it is, or would give it back otherwise (the commit would
// refuse it only much later, away from its field).
tui::EditField::Judge JudgeOf(SettingKey obj_Key) {
    return [obj_Key](const std::string& str_Text) -> std::optional<std::string> {
        if (std::optional<Wording> obj_Why = FieldFault(obj_Key, str_Text)) {
            return obj_Why->Text(&GetWord);
        }
        return std::nullopt;
    };
}

}  // namespace

void SetupPage::CreateView() {
    const PageWindow& w = obj_Spec.obj_Window;
    auto p_Window = std::make_unique<tui::Window>(w.i_X, w.i_Y, w.i_Width, w.i_Height,
                                                  Title(PageWords(obj_Spec.obj_Title), ""));
    p_Window->SetPack(tui::Pack::Vertical);
    p_Window->SetModal(true);
    p_Window->SetPadding(w.i_PadX, w.i_PadY);

    sli_Controls.assign(obj_Spec.sli_Rows.size(), Controls{});
    for (size_t i = 0; i < obj_Spec.sli_Rows.size(); ++i) {
        BuildRow(p_Window.get(), i);
    }
    auto sli_Buttons =
        tui::AddButtonRow(p_Window.get(), {GetWord("OK"), GetWord("Cancel")}, obj_Spec.obj_Buttons);
    p_BtnOK = sli_Buttons[0];
    p_BtnCancel = sli_Buttons[1];
    // The handlers hold the page: it lives as long as its window.
    std::shared_ptr<SetupPage> p_Self = shared_from_this();
    p_BtnOK->SetOnPress([p_Self] { p_Self->OK(); });
    p_BtnCancel->SetOnPress([p_Self] { p_Self->Cancel(); });

    p_View = p_Window.get();
    FocusFirstField();
    if (tui::OpenWindow(std::move(p_Window)) == nullptr) {
        p_View = nullptr;  // no screen: the controls went with the window
        p_BtnOK = p_BtnCancel = nullptr;
        sli_Controls.assign(obj_Spec.sli_Rows.size(), Controls{});
        return;
    }
    Built();
    bl_UiRedraw = true;
}

void SetupPage::BuildRow(tui::Window* p_Window, size_t i_Row) {
    const RowSpec& obj_Row = obj_Spec.sli_Rows[i_Row];
    Controls& obj_Controls = sli_Controls[i_Row];
    std::shared_ptr<SetupPage> p_Self = shared_from_this();
    std::string str_Value = GetSetting(obj_Row.obj_Key);
    switch (obj_Row.e_Kind) {
        case RowKind::Field: {
            tui::FieldRow obj_Field =
                tui::AddFieldRow(p_Window, PageWords(obj_Row.obj_Label), str_Value,
                                 {obj_Row.obj_Frame, obj_Row.i_LabelWidth, obj_Row.i_FieldWidth});
            obj_Field.p_Field->SetPassword(obj_Row.bl_Password);
            std::string str_Range;
            if (std::optional<Bounds> obj_Bounds = BoundsOf(obj_Row.obj_Key)) {
                str_Range =
                    std::to_string(obj_Bounds->i_Min) + "-" + std::to_string(obj_Bounds->i_Max);
            }
            obj_Field.p_Field->SetValidator(std::move(str_Range), JudgeOf(obj_Row.obj_Key));
            obj_Controls.p_Field = obj_Field.p_Field;
            break;
        }
        case RowKind::Switch: {
            tui::Frame* p_Frame = tui::AddBox(p_Window, tui::Pack::Horizontal, obj_Row.obj_Frame);
            tui::RadioGroup* p_Group = p_Window->AddRadioGroup();
            for (const char* p_Choice : {"Enable", "Disable"}) {
                auto* p_Radio =
                    p_Frame->Add<tui::RadioButton>(GetWord(p_Choice), obj_Row.i_LabelWidth);
                p_Radio->SetFixed(true);
                p_Group->Add(p_Radio);
            }
            if (obj_Row.obj_LockKey.IsSet() && GetSetting(obj_Row.obj_LockKey) == "false") {
                // The other server is off: this one may not be switched off as well.
                map_Settings[obj_Row.obj_Key] = "true";
                p_Group->Select(0);
                for (tui::RadioButton* p_Radio : p_Group->Buttons()) {
                    p_Radio->Disable();
                }
            } else {
                p_Group->Select(str_Value == "true" ? 0 : 1);
            }
            obj_Controls.p_Group = p_Group;
            break;
        }
        case RowKind::Picked: {
            const PickerSpec& obj_Picker = *obj_Row.obj_Picker;
            const SettingKey obj_Key = obj_Row.obj_Key;
            tui::Frame* p_Frame = tui::AddBox(p_Window, tui::Pack::Horizontal, obj_Row.obj_Frame);
            obj_Controls.p_Button =
                tui::AddButton(p_Frame, PageWords(obj_Row.obj_Label), obj_Row.i_LabelWidth, 1);
            tui::Frame* p_Inner = tui::AddBox(p_Frame, tui::Pack::Vertical, obj_Picker.obj_Inner);
            obj_Controls.p_Field = p_Inner->Add<tui::EditField>(
                obj_Picker.fn_Display != nullptr ? obj_Picker.fn_Display(str_Value) : str_Value,
                obj_Row.i_FieldWidth);
            obj_Controls.p_Field->SetFixed(true);
            obj_Controls.p_Field->Disable();  // only the picker changes it
            if (obj_Picker.fn_Display == nullptr) {
                obj_Controls.p_Field->SetValidator("", JudgeOf(obj_Key));
            }
            if (RowHook fn_Pick = obj_Picker.fn_Pick) {
                obj_Controls.p_Button->SetOnPress(
                    [p_Self, fn_Pick, obj_Key] { fn_Pick(*p_Self, obj_Key); });
            }
            if (const std::optional<ButtonSpec>& obj_Extra = obj_Picker.obj_Extra) {
                tui::Frame* p_Box = tui::AddBox(p_Frame, tui::Pack::Horizontal, obj_Extra->obj_Box);
                obj_Controls.p_Extra =
                    tui::AddButton(p_Box, PageWords(obj_Extra->obj_Text), obj_Extra->i_Width, 1);
                RowHook fn_Press = obj_Extra->fn_Press;
                obj_Controls.p_Extra->SetOnPress(
                    [p_Self, fn_Press, obj_Key] { fn_Press(*p_Self, obj_Key); });
            }
            break;
        }
    }
}

size_t SetupPage::RowOf(SettingKey obj_Key) const {
    for (size_t i = 0; i < obj_Spec.sli_Rows.size(); ++i) {
        if (obj_Spec.sli_Rows[i].obj_Key == obj_Key) {
            return i;
        }
    }
    return std::string_view::npos;
}

const SetupPage::Controls& SetupPage::ControlsOf(SettingKey obj_Key) const {
    const size_t i_Row = RowOf(obj_Key);
    if (i_Row >= obj_Spec.sli_Rows.size()) {
        tui::ProgramFault("a setup page has no row of " + std::string(obj_Key));
    }
    static const Controls obj_None;  // a page whose window could not open has no controls
    return i_Row < sli_Controls.size() ? sli_Controls[i_Row] : obj_None;
}

// Only typed fields count; on a page without one the focus is left as it is.
void SetupPage::FocusFirstField() {
    for (size_t i = 0; i < sli_Controls.size(); ++i) {
        if (obj_Spec.sli_Rows[i].e_Kind == RowKind::Field) {
            p_View->SetFocus(sli_Controls[i].p_Field);
            return;
        }
    }
}

void SetupPage::OK() {
    RunOk(0, false);
}

// Stores nothing, but what Take has already put into the map stays there.
void SetupPage::Cancel() {
    p_View->Destroy();
}

std::vector<size_t> SetupPage::OkRows() const {
    std::vector<size_t> sli_Rows;
    if (!obj_Spec.sli_OkKeys.empty()) {
        for (SettingKey obj_Key : obj_Spec.sli_OkKeys) {
            sli_Rows.push_back(RowOf(obj_Key));
        }
        return sli_Rows;
    }
    for (size_t i = 0; i < obj_Spec.sli_Rows.size(); ++i) {
        const RowSpec& obj_Row = obj_Spec.sli_Rows[i];
        // A picked field that shows a text of its own was stored by its picker.
        if (obj_Row.e_Kind != RowKind::Picked || obj_Row.obj_Picker->fn_Display == nullptr) {
            sli_Rows.push_back(i);
        }
    }
    return sli_Rows;
}

std::string SetupPage::Text(size_t i_Row) const {
    if (tui::RadioGroup* p_Group = Group(i_Row)) {
        // Disable, or no choice at all, is off.
        return p_Group->Selected() == 0 ? "true" : "false";
    }
    tui::EditField* p_Field = Field(i_Row);
    return p_Field != nullptr ? p_Field->GetText() : std::string();
}

std::optional<std::string> SetupPage::Refusal(size_t i_Row) const {
    tui::EditField* p_Field = Field(i_Row);
    return p_Field != nullptr ? p_Field->Refusal() : std::nullopt;
}

void SetupPage::FocusRow(size_t i_Row) {
    // A picked field takes no focus; its button, which picks again, does.
    tui::Widget* p_Target = Field(i_Row);
    if (p_Target == nullptr || !p_Target->IsEnabled()) {
        p_Target = RowButton(i_Row);
    }
    p_View->SetFocus(p_Target);
}

bool SetupPage::Asks(size_t i_Row) const {
    const RowSpec& obj_Row = obj_Spec.sli_Rows[i_Row];
    return obj_Row.fn_Asks != nullptr && obj_Row.fn_Asks(Text(i_Row));
}

void SetupPage::Ask(size_t k) {
    const size_t i_Row = OkRows()[k];
    tui::ConfirmDialog* p_Box = ConfirmMsgBox(obj_Spec.sli_Rows[i_Row].p_Question, 2);
    if (p_Box == nullptr) {
        return;
    }
    std::shared_ptr<SetupPage> p_Self = shared_from_this();
    p_Box->AddCloseHandler([p_Self, k, i_Row](tui::Window& obj_Box) {
        if (obj_Box.Result() == 2) {
            p_Self->FocusRow(i_Row);
        } else {
            p_Self->RunOk(k, true);  // Yes, or closed without an answer
        }
    });
}

void SetupPage::RunOk(size_t k_From, bool bl_Answered) {
    const std::vector<size_t> sli_Rows = OkRows();
    for (size_t k = k_From; k < sli_Rows.size(); ++k) {
        const size_t i_Row = sli_Rows[k];
        if (std::optional<std::string> str_Why = Refusal(i_Row)) {
            ErrorMsgBox(*str_Why);
            FocusRow(i_Row);
            return;
        }
        if (!(bl_Answered && k == k_From) && Asks(i_Row)) {
            Ask(k);  // OK goes on from this row once it is answered
            return;
        }
    }
    std::vector<std::string> sli_Texts;
    for (size_t i_Row : sli_Rows) {
        sli_Texts.push_back(Text(i_Row));
    }
    if (obj_Spec.fn_Verify == nullptr) {
        StoreAll(sli_Rows, sli_Texts);
        return;
    }
    // The test runs off the UI thread, on the texts read now; the rest of OK follows it here,
    // unless the page went meanwhile (then nothing is stored).
    std::shared_ptr<SetupPage> p_Self = shared_from_this();
    tui::WindowRef obj_View = p_View->Ref();
    tui::RunWithNote<std::string>(
        GetWord("Testing, please wait..."), obj_Spec.fn_Verify(*this),
        [p_Self, obj_View, sli_Rows, sli_Texts](const std::string& str_Error) {
            if (obj_View.IfOpen() == nullptr) {
                return;
            }
            if (!str_Error.empty()) {
                ErrorMsgBox(str_Error + p_Self->obj_Spec.p_VerifySuffix);
                p_Self->FocusFirstField();
                return;
            }
            p_Self->StoreAll(sli_Rows, sli_Texts);
        });
}

void SetupPage::Store(size_t i_Row, const std::string& str_Text) {
    const RowSpec& obj_Row = obj_Spec.sli_Rows[i_Row];
    if (obj_Row.e_Kind != RowKind::Switch) {
        map_Settings[obj_Row.obj_Key] = str_Text;
        return;
    }
    if (str_Text == "true") {
        if (obj_Row.obj_MasterKey.IsSet()) {
            map_Settings[obj_Row.obj_MasterKey] = "true";
        }
        map_Settings[obj_Row.obj_Key] = "true";
        return;
    }
    map_Settings[obj_Row.obj_Key] = "false";
    if (obj_Row.obj_MasterKey.IsSet() && GetSetting(obj_Row.obj_OtherKey) == "false") {
        map_Settings[obj_Row.obj_MasterKey] = "false";
    }
}

void SetupPage::Log(size_t i_Row) const {
    const RowSpec& obj_Row = obj_Spec.sli_Rows[i_Row];
    if (obj_Row.p_LogLabel != nullptr) {
        PutLog(obj_Row.p_LogLabel + GetSetting(obj_Row.obj_Key));
    }
}

void SetupPage::StoreAll(const std::vector<size_t>& sli_Rows,
                         const std::vector<std::string>& sli_Texts) {
    if (obj_Spec.fn_BeforeStore != nullptr) {
        obj_Spec.fn_BeforeStore(*this);
    }
    for (size_t k = 0; k < sli_Rows.size(); ++k) {
        Store(sli_Rows[k], sli_Texts[k]);
    }
    for (size_t i_Row : sli_Rows) {
        Log(i_Row);
    }
    p_View->Destroy();
}
