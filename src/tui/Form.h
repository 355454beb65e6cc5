#pragma once
// Small pieces that forms are made of: a borderless box of a requested size, a button of a
// requested size, a row of buttons, and a row of a label and an edit field.

#include <string>
#include <vector>

#include "tui/Widget.h"
#include "tui/Widgets.h"

namespace tui {

// A borderless frame: the size it asks for (0 takes the natural size), its inner margins,
// the gap between its children, and whether it keeps its size.
struct BoxLayout {
    int i_Width = 0;
    int i_Height = 0;
    int i_PadX = 0;
    int i_PadY = 0;
    int i_GapX = 0;
    bool bl_Fixed = true;
};

Frame* AddBox(Frame* p_Parent, Pack e_Pack, const BoxLayout& obj_Layout);

// A button that keeps its size; a width of 0 fits it to its text.
Button* AddButton(Frame* p_Parent, const std::string& str_Text, int i_Width = 0, int i_Height = 1);

struct ButtonRowLayout {
    BoxLayout obj_Box{};
    int i_ButtonWidth = 0;  // 0: each fits its text
    int i_ButtonHeight = 1;
    Align e_Align = Align::Start;
};

// A horizontal box with one button per text, in order.
std::vector<Button*> AddButtonRow(Frame* p_Parent, const std::vector<std::string>& sli_Texts,
                                  const ButtonRowLayout& obj_Layout);

struct FieldRowLayout {
    BoxLayout obj_Box{};
    int i_LabelWidth = 0;  // 0: the label's natural width
    int i_FieldWidth = 0;
    bool bl_FieldStretches = false;  // the field takes what the row has left
};

struct FieldRow {
    Frame* p_Row = nullptr;
    Label* p_Label = nullptr;
    EditField* p_Field = nullptr;
};

// A horizontal box holding a label and then an edit field that starts with str_Value.
FieldRow AddFieldRow(Frame* p_Parent, const std::string& str_Label, const std::string& str_Value,
                     const FieldRowLayout& obj_Layout);

}  // namespace tui
