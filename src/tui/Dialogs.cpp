/*
 * Builds three modal, centred windows from child widgets and turns button presses and keys into a
 * numeric result passed to Close. The two simpler ones wire their buttons directly to a result,
 * while the message box also refits its text and buttons to the screen before it is placed. The
 * file browser funnels list activation, typed names and its buttons into Resolve, which enters a
 * directory, sends the user back to the name field or ends in Choose. Its listing is rebuilt by
 * Refresh, which keeps the list's lines and sli_Entries in the same order, so a list index is also
 * an entry index.
 */
#include "tui/Dialogs.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tui/App.h"
#include "tui/Form.h"

namespace tui {

namespace {

// The dialogs' centred row of buttons, each sized to its text.
constexpr ButtonRowLayout obj_DialogButtons{.obj_Box = {.i_GapX = 2, .bl_Fixed = false},
                                            .e_Align = Align::Center};

}  // namespace

// ---- ConfirmDialog

ConfirmDialog::ConfirmDialog(std::string str_Title, std::string str_Message,
                             const std::vector<std::string>& sli_Texts, int i_Focused)
    : Window(0, 0, 0, 0, std::move(str_Title)) {
    SetModal(true);
    SetCentred();
    SetPadding(2, 1);
    SetGap(0, 1);
    p_Message = Add<TextView>(std::move(str_Message));
    p_Message->SetFixed(true);
    sli_Buttons = AddButtonRow(this, sli_Texts, obj_DialogButtons);
    for (size_t i = 0; i < sli_Buttons.size(); ++i) {
        // Results count from 1 while positions count from 0, so the third button closes with 3.
        // The value is captured by copy because the loop variable is gone when the button is
        // pressed.
        int i_Result = static_cast<int>(i) + 1;
        sli_Buttons[i]->SetOnPress([this, i_Result] { Close(i_Result); });
        sli_ButtonWidths.push_back(sli_Buttons[i]->RequestedSize().w);
    }
    // An index out of range falls back to the first button; with no buttons at all, no focus is
    // set here.
    if (i_Focused >= 0 && i_Focused < ButtonCount()) {
        SetFocus(sli_Buttons[static_cast<size_t>(i_Focused)]);
    } else if (!sli_Buttons.empty()) {
        SetFocus(sli_Buttons.front());
    }
}

// Works from the widths recorded in the constructor rather than the buttons' present sizes.
// SetSize below may have narrowed a button for a small screen, and only the recorded width lets it
// grow back on a larger one.
void ConfirmDialog::BeforePlace(Size obj_Screen) {
    // Border, padding, the gap and the button row take 7 rows and 6 columns.
    p_Message->SetLimits(std::max(1, std::min(obj_Screen.w - 10, 70)),
                         std::max(1, obj_Screen.h - 9));
    // The buttons share the row between the gaps; a text longer than its share is cut.
    int n = ButtonCount();
    // With 80 columns and three buttons this is (80 - 6 - 4) / 3 = 23 columns each. The inner
    // maximum avoids a division by zero without buttons, the outer one keeps a width of at least 1
    // on a tiny screen.
    int i_Share = std::max(1, (obj_Screen.w - 6 - 2 * (n - 1)) / std::max(1, n));
    for (int i = 0; i < n; ++i) {
        sli_Buttons[static_cast<size_t>(i)]->SetSize(
            std::min(sli_ButtonWidths[static_cast<size_t>(i)], i_Share), 1);
    }
}

void ConfirmDialog::AddWindowKeyHints(std::vector<KeyHint>& sli_Hints) const {
    if (p_Message->Scrolls()) {
        sli_Hints.push_back({"PgUp/PgDn", "scroll"});
    }
}

// Up at the first line and Down at the last return false, so the key counts as not handled here;
// the paging keys, Home and End are taken even when the text cannot move. A page is one line less
// than the visible height, so one line of the old page stays in view.
bool ConfirmDialog::OnWindowKey(const Event& obj_Event) {
    int i_Page = std::max(1, p_Message->Area().h - 1);
    switch (obj_Event.key) {
        case Key::Up:
            if (p_Message->ScrollTop() == 0) {
                return false;
            }
            p_Message->ScrollBy(-1);
            return true;
        case Key::Down:
            // The last line is visible once top plus height reaches the line count: with 12 lines
            // and 5 visible rows, that is from top 7 on.
            if (p_Message->ScrollTop() + p_Message->Area().h >= p_Message->LineCount()) {
                return false;
            }
            p_Message->ScrollBy(1);
            return true;
        case Key::PageUp:
            p_Message->ScrollBy(-i_Page);
            return true;
        case Key::PageDown:
            p_Message->ScrollBy(i_Page);
            return true;
        case Key::Home:
            // ScrollBy takes a distance, and the whole line count is at least as far as the top
            // can be from any position.
            p_Message->ScrollBy(-p_Message->LineCount());
            return true;
        case Key::End:
            p_Message->ScrollBy(p_Message->LineCount());
            return true;
        default:
            return false;
    }
}

ConfirmDialog* OpenConfirmDialog(const std::string& str_Title, const std::string& str_Message,
                                 const std::vector<std::string>& sli_Buttons, int i_Focused,
                                 int i_Layer) {
    App* p_App = App::Current();
    if (p_App == nullptr) {
        return nullptr;
    }
    // Counted before the new dialog is made, so the first one gets shift 0 and sits exactly in the
    // centre.
    int i_Open = 0;
    for (Window* p_Window : p_App->Windows()) {
        if (dynamic_cast<ConfirmDialog*>(p_Window) != nullptr) {
            ++i_Open;
        }
    }
    auto p_Dialog = std::make_unique<ConfirmDialog>(str_Title, str_Message, sli_Buttons, i_Focused);
    // The shift wraps after six steps so that a tall stack does not wander off: with 7 dialogs
    // open it is 1, which moves the new one by 2 columns and 1 row.
    int i_Shift = i_Open % 6;
    p_Dialog->SetCentred(2 * i_Shift, i_Shift);
    p_Dialog->SetLayer(i_Layer);
    // Ownership passes to the App here; the caller gets a plain pointer and must not delete it.
    return p_App->Open(std::move(p_Dialog));
}

// ---- SelectDialog

SelectDialog::SelectDialog(std::string str_Title, const std::vector<std::string>& sli_Items,
                           int i_Selected, const std::string& str_OkText,
                           const std::string& str_CancelText)
    : Window(0, 0, 0, 0, std::move(str_Title)) {
    SetModal(true);
    SetCentred();
    SetPadding(2, 1);
    SetGap(0, 1);
    // The choices share one frame, so the window's one-row gap applies to the group as a whole and
    // not between the choices.
    Frame* p_Items = Add<Frame>(Pack::Vertical);
    p_Group = AddRadioGroup();
    for (const std::string& str_Item : sli_Items) {
        RadioButton* p_Radio = p_Items->Add<RadioButton>(str_Item);
        p_Radio->SetFixed(true);
        p_Group->Add(p_Radio);
    }
    p_Group->Select(i_Selected);
    auto sli_Buttons = AddButtonRow(this, {str_OkText, str_CancelText}, obj_DialogButtons);
    p_Ok = sli_Buttons[0];
    p_Cancel = sli_Buttons[1];
    p_Ok->SetOnPress([this] { Close(1); });
    p_Cancel->SetOnPress([this] { Close(2); });
    SetDefaultButton(p_Ok);
    // The focus starts on the preselected choice; an index out of range, such as -1 for no choice,
    // leaves it unset here.
    if (i_Selected >= 0 && i_Selected < static_cast<int>(p_Group->Buttons().size())) {
        SetFocus(p_Group->Buttons()[static_cast<size_t>(i_Selected)]);
    }
}

// ---- FileDialog

FileDialog::FileDialog(FileDialogOptions obj_NewOptions)
    : Window(0, 0, 0, 0, obj_NewOptions.str_Title), obj_Options(std::move(obj_NewOptions)) {
    // The parameter has been moved from by now, so everything below must read obj_Options instead.
    SetModal(true);
    SetCentred();
    SetPadding(2, 1);
    SetGap(0, 1);
    p_DirLabel = Add<Label>("", 60, 1);
    p_List = Add<ListBox>(60, 10);
    p_List->SetFixed(true);
    p_Name = AddFieldRow(this, obj_Options.str_LabelText, "",
                         {.obj_Box = {.i_GapX = 1, .bl_Fixed = false},
                          .i_FieldWidth = 20,
                          .bl_FieldStretches = true})
                 .p_Field;
    auto sli_Buttons = AddButtonRow(
        this, {obj_Options.str_OpenText, obj_Options.str_SelectText, obj_Options.str_CancelText},
        obj_DialogButtons);
    p_Open = sli_Buttons[0];
    p_Select = sli_Buttons[1];
    p_Cancel = sli_Buttons[2];

    // Only files are copied into the name field; highlighting a directory leaves the text there as
    // it is.
    p_List->SetOnSelect([this] {
        int i = p_List->Selected();
        if (i >= 0 && !sli_Entries[static_cast<size_t>(i)].bl_Dir) {
            p_Name->SetText(sli_Entries[static_cast<size_t>(i)].str_Name);
        }
    });
    p_List->SetOnActivate([this] { Activate(p_List->Selected()); });
    // Enter in the name field selects rather than opens, so a typed directory is chosen when
    // bl_DirsSelectable is set, where the open button would enter it.
    p_Name->SetOnEnter([this] { SelectAction(); });
    p_Open->SetOnPress([this] { OpenAction(); });
    p_Select->SetOnPress([this] { SelectAction(); });
    p_Cancel->SetOnPress([this] { Close(2); });

    std::error_code obj_Ec;
    std::filesystem::path obj_Start =
        obj_Options.str_StartDir.empty()
            ? std::filesystem::current_path(obj_Ec)
            : std::filesystem::absolute(obj_Options.str_StartDir, obj_Ec);
    // A start directory that cannot be resolved or is not a directory gives way to the working
    // directory.
    if (obj_Ec || !std::filesystem::is_directory(obj_Start, obj_Ec)) {
        obj_Start = std::filesystem::current_path(obj_Ec);
    }
    str_Dir = obj_Start.lexically_normal().string();
    // Normalising keeps a trailing slash, so "/tmp/" becomes "/tmp" here; the size test spares the
    // root, which is only a slash.
    if (str_Dir.size() > 1 && str_Dir.back() == '/') {
        str_Dir.pop_back();
    }
    // Needs str_Dir and the list and label widgets, so it comes after all of them are set up.
    Refresh();
    SetFocus(p_List);
}

// Tries the patterns from left to right: "*.c;*.h" is cut into "*.c" and "*.h", and one match is
// enough. An empty mask accepts every name, but empty pieces are skipped, so a mask of just ";"
// accepts none. With no flags given to fnmatch, "*" also matches names that begin with a dot.
bool FileDialog::MatchesMask(const std::string& str_Name) const {
    const std::string& str_Mask = obj_Options.str_Mask;
    if (str_Mask.empty()) {
        return true;
    }
    size_t i_Start = 0;
    for (;;) {
        size_t i_End = str_Mask.find(';', i_Start);
        std::string str_Pattern = str_Mask.substr(i_Start, i_End - i_Start);
        if (!str_Pattern.empty() && ::fnmatch(str_Pattern.c_str(), str_Name.c_str(), 0) == 0) {
            return true;
        }
        if (i_End == std::string::npos) {
            return false;
        }
        i_Start = i_End + 1;
    }
}

// The ".." parts are resolved in the text alone, without following links, so going up from a
// linked directory leads back to where the link lies. "/a/b" joined with ".." normalises to "/a/",
// hence the slash removed at the end.
std::string FileDialog::Join(const std::string& str_Name) const {
    if (!str_Name.empty() && str_Name.front() == '/') {
        return std::filesystem::path(str_Name).lexically_normal().string();
    }
    std::string str_Full = (std::filesystem::path(str_Dir) / str_Name).lexically_normal().string();
    if (str_Full.size() > 1 && str_Full.back() == '/') {
        str_Full.pop_back();
    }
    return str_Full;
}

void FileDialog::Refresh() {
    sli_Entries.clear();
    std::vector<Entry> sli_Dirs;
    std::vector<Entry> sli_Files;
    std::error_code obj_Ec;
    // The error-code forms keep an unreadable directory from throwing: the loop just ends, and
    // what was read so far is listed.
    for (std::filesystem::directory_iterator it(str_Dir, obj_Ec), end; !obj_Ec && it != end;
         it.increment(obj_Ec)) {
        std::string str_Name = it->path().filename().string();
        std::error_code obj_TypeEc;
        // The check follows symbolic links, so a link to a directory is listed among the
        // directories. When it fails, the entry is treated as a file and must match the mask.
        if (it->is_directory(obj_TypeEc)) {
            sli_Dirs.push_back({str_Name, true});
        } else if (MatchesMask(str_Name)) {
            sli_Files.push_back({str_Name, false});
        }
    }
    auto by_Name = [](const Entry& a, const Entry& b) { return a.str_Name < b.str_Name; };
    std::sort(sli_Dirs.begin(), sli_Dirs.end(), by_Name);
    std::sort(sli_Files.begin(), sli_Files.end(), by_Name);
    // The directory iterator leaves out "..", so it is added by hand, ahead of the sorted names;
    // the root has no parent to offer.
    if (str_Dir != "/") {
        sli_Entries.push_back({"..", true});
    }
    sli_Entries.insert(sli_Entries.end(), sli_Dirs.begin(), sli_Dirs.end());
    sli_Entries.insert(sli_Entries.end(), sli_Files.begin(), sli_Files.end());
    std::vector<std::string> sli_Lines;
    for (const Entry& obj_Entry : sli_Entries) {
        // The slash is for display only; entries keep the bare name, which OpenAction compares
        // with the typed text.
        sli_Lines.push_back(obj_Entry.bl_Dir ? obj_Entry.str_Name + "/" : obj_Entry.str_Name);
    }
    p_List->Clear();
    p_List->SetLines(std::move(sli_Lines));
    p_DirLabel->SetText(str_Dir);
}

// A target that is not a directory leaves everything unchanged. Unlike Resolve, this touches
// neither the name field nor the focus.
void FileDialog::ChangeDir(const std::string& str_NewDir) {
    std::error_code obj_Ec;
    std::string str_Full = Join(str_NewDir);
    if (!std::filesystem::is_directory(str_Full, obj_Ec)) {
        return;
    }
    str_Dir = str_Full;
    Refresh();
}

void FileDialog::Activate(int i_Index) {
    if (i_Index < 0 || i_Index >= static_cast<int>(sli_Entries.size())) {
        return;
    }
    const Entry& obj_Entry = sli_Entries[static_cast<size_t>(i_Index)];
    // The name is passed by reference into sli_Entries, which Refresh clears, so Resolve must not
    // read it after refreshing.
    Resolve(obj_Entry.str_Name, false);
}

// Typed text wins when it differs from the highlighted entry: "notes.txt" typed while "src" is
// highlighted resolves the file. An empty field or an equal name activates the entry instead.
void FileDialog::OpenAction() {
    const std::string& str_Typed = p_Name->GetText();
    int i = p_List->Selected();
    bool bl_ListMatches = i >= 0 && sli_Entries[static_cast<size_t>(i)].str_Name == str_Typed;
    if (!str_Typed.empty() && !bl_ListMatches) {
        Resolve(str_Typed, false);
    } else {
        Activate(i);
    }
}

// The name field comes first and the highlighted entry only stands in for an empty one; with
// neither, nothing happens.
void FileDialog::SelectAction() {
    std::string str_Name = p_Name->GetText();
    if (str_Name.empty()) {
        int i = p_List->Selected();
        if (i < 0) {
            return;
        }
        str_Name = sli_Entries[static_cast<size_t>(i)].str_Name;
    }
    Resolve(str_Name, true);
}

void FileDialog::Resolve(const std::string& str_Name, bool bl_Select) {
    std::string str_Full = Join(str_Name);
    std::error_code obj_Ec;
    if (std::filesystem::is_directory(str_Full, obj_Ec)) {
        // ".." is left out so that it still moves up where directories can be chosen.
        if (bl_Select && obj_Options.bl_DirsSelectable && str_Name != "..") {
            Choose(str_Full);
            return;
        }
        str_Dir = str_Full;
        p_Name->SetText("");
        Refresh();
        p_List->Focus();
        return;
    }
    // A missing name goes back into the field with the focus on it, ready to be corrected. With
    // bl_MustExist off, a path that does not exist yet is chosen as well.
    if (obj_Options.bl_MustExist && !std::filesystem::exists(str_Full, obj_Ec)) {
        p_Name->SetText(str_Name);
        p_Name->Focus();
        return;
    }
    Choose(str_Full);
}

void FileDialog::Choose(const std::string& str_Full) {
    // The path must be stored before Close, since close handlers read it through Path().
    str_Path = str_Full;
    Close(1);
}

void FileDialog::AddWindowKeyHints(std::vector<KeyHint>& sli_Hints) const {
    if (FocusedWidget() == p_List && str_Dir != "/") {
        sli_Hints.push_back({"Backspace", "parent folder"});
    }
}

bool FileDialog::OnWindowKey(const Event& obj_Event) {
    // Tests the same conditions as the key hint above, so change both together. With the focus in
    // the name field, Backspace is not taken here.
    if (obj_Event.key == Key::Backspace && FocusedWidget() == p_List && str_Dir != "/") {
        ChangeDir("..");
        return true;
    }
    return false;
}

}  // namespace tui
