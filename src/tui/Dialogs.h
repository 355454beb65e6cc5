#pragma once
// Dialogs. None of them waits: each opens and returns at once; the caller reads the result in
// a close handler (Window::AddCloseHandler), which runs after the result is set.

#include <string>
#include <vector>

#include "tui/Window.h"

namespace tui {

// A message with one to three buttons. The result is 1, 2 or 3 for the button pressed, -1
// when the window is closed with Esc. Long messages wrap; one longer than the screen scrolls
// with the arrow keys, Page Up, Page Down, Home and End. The box fits the screen: a title or
// a button text too long for it is cut.
class ConfirmDialog : public Window {
  public:
    // i_Focused counts from 0.
    ConfirmDialog(std::string str_Title, std::string str_Message,
                  const std::vector<std::string>& sli_Buttons, int i_Focused = 0);
    TextView* Message() const { return p_Message; }
    Button* ButtonAt(int i_Index) const { return sli_Buttons.at(static_cast<size_t>(i_Index)); }
    int ButtonCount() const { return static_cast<int>(sli_Buttons.size()); }

  protected:
    void BeforePlace(Size obj_Screen) override;
    bool OnWindowKey(const Event& obj_Event) override;
    void AddWindowKeyHints(std::vector<KeyHint>& sli_Hints) const override;

  private:
    TextView* p_Message = nullptr;
    std::vector<Button*> sli_Buttons;
    std::vector<int> sli_ButtonWidths;  // what each button asks for with its whole text
};

// Opens a confirmation dialog centred on the screen, a little below and to the right of the
// dialogs already open so that a stack of them shows. Null when there is no App.
ConfirmDialog* OpenConfirmDialog(const std::string& str_Title, const std::string& str_Message,
                                 const std::vector<std::string>& sli_Buttons, int i_Focused = 0,
                                 int i_Layer = 0);

// A choice among texts, as radio buttons, with OK and Cancel buttons whose texts the caller
// gives. The result is 1 for OK (Value() is then the chosen position), 2 for Cancel and -1
// for Esc. Enter on a choice means OK.
class SelectDialog : public Window {
  public:
    SelectDialog(std::string str_Title, const std::vector<std::string>& sli_Items, int i_Selected,
                 const std::string& str_OkText, const std::string& str_CancelText);
    // The chosen position, -1 when none.
    int Value() const { return p_Group->Selected(); }
    RadioGroup* Group() const { return p_Group; }
    Button* OkButton() const { return p_Ok; }
    Button* CancelButton() const { return p_Cancel; }

  private:
    RadioGroup* p_Group = nullptr;
    Button* p_Ok = nullptr;
    Button* p_Cancel = nullptr;
};

// Texts and rules of a file selection dialog.
struct FileDialogOptions {
    std::string str_Title;
    std::string str_Mask = "*";  // shell patterns for files, separated by ';'
    std::string str_StartDir;    // empty: the working directory
    bool bl_DirsSelectable = false;
    bool bl_MustExist = true;
    std::string str_LabelText = "Selected object:";
    std::string str_OpenText = "OK";
    std::string str_SelectText = "Select";
    std::string str_CancelText = "Cancel";
};

// Browses directories and picks a file. The list shows "../", the directories (with a '/')
// and the files that match the mask. Enter or the open button on a directory moves into it,
// on a file chooses it; Backspace in the list goes up. A name can be typed, relative to the
// shown directory or absolute. The result is 1 when a file was chosen (Path() is then the
// directory joined with the name), 2 for the cancel button, -1 for Esc.
class FileDialog : public Window {
  public:
    explicit FileDialog(FileDialogOptions obj_Options);
    bool IsChosen() const { return Result() == 1; }
    const std::string& Path() const { return str_Path; }
    const std::string& Directory() const { return str_Dir; }
    void ChangeDir(const std::string& str_NewDir);
    ListBox* List() const { return p_List; }
    EditField* NameField() const { return p_Name; }
    Button* OpenButton() const { return p_Open; }
    Button* SelectButton() const { return p_Select; }
    Button* CancelButton() const { return p_Cancel; }

  protected:
    bool OnWindowKey(const Event& obj_Event) override;
    void AddWindowKeyHints(std::vector<KeyHint>& sli_Hints) const override;

  private:
    struct Entry {
        std::string str_Name;
        bool bl_Dir = false;
    };
    void Refresh();
    bool MatchesMask(const std::string& str_Name) const;
    std::string Join(const std::string& str_Name) const;
    void Activate(int i_Index);
    void OpenAction();
    void SelectAction();
    // Acts on a typed or chosen name: a directory is entered (or chosen, where allowed),
    // a file is chosen when it may be.
    void Resolve(const std::string& str_Name, bool bl_Select);
    void Choose(const std::string& str_Full);

    FileDialogOptions obj_Options;
    std::string str_Dir;
    std::string str_Path;
    std::vector<Entry> sli_Entries;
    Label* p_DirLabel = nullptr;
    ListBox* p_List = nullptr;
    EditField* p_Name = nullptr;
    Button* p_Open = nullptr;
    Button* p_Select = nullptr;
    Button* p_Cancel = nullptr;
};

}  // namespace tui
