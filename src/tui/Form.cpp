/*
 * Assembles common form pieces, namely boxes, buttons and labelled fields, from layout structs so
 * that callers need not set up each widget. Rows are built on AddBox, which applies size, padding
 * and gap, and the widgets are then added to the box it returns.
 */
#include "tui/Form.h"

#include "tui/Text.h"

namespace tui {

Frame* AddBox(Frame* p_Parent, Pack e_Pack, const BoxLayout& obj_Layout) {
    Frame* p_Box = p_Parent->Add<Frame>(e_Pack, obj_Layout.i_Width, obj_Layout.i_Height);
    p_Box->SetFixed(obj_Layout.bl_Fixed);
    p_Box->SetPadding(obj_Layout.i_PadX, obj_Layout.i_PadY);
    // Only the horizontal gap comes from the layout, so children of a vertical box follow one
    // another without blank rows.
    p_Box->SetGap(obj_Layout.i_GapX, 0);
    return p_Box;
}

Button* AddButton(Frame* p_Parent, const std::string& str_Text, int i_Width, int i_Height) {
    if (i_Width <= 0) {
        // A width of zero or less means fit to the text: "OK" gives 2 + 4 = 6.
        i_Width = TextWidth(str_Text) + 4;
    }
    Button* p_Button = p_Parent->Add<Button>(str_Text, i_Width, i_Height);
    p_Button->SetFixed(true);
    return p_Button;
}

std::vector<Button*> AddButtonRow(Frame* p_Parent, const std::vector<std::string>& sli_Texts,
                                  const ButtonRowLayout& obj_Layout) {
    Frame* p_Row = AddBox(p_Parent, Pack::Horizontal, obj_Layout.obj_Box);
    p_Row->SetAlign(obj_Layout.e_Align);
    std::vector<Button*> sli_Buttons;
    for (const std::string& str_Text : sli_Texts) {
        sli_Buttons.push_back(
            AddButton(p_Row, str_Text, obj_Layout.i_ButtonWidth, obj_Layout.i_ButtonHeight));
    }
    // In the order of sli_Texts, which callers rely on to pick buttons by position.
    return sli_Buttons;
}

FieldRow AddFieldRow(Frame* p_Parent, const std::string& str_Label, const std::string& str_Value,
                     const FieldRowLayout& obj_Layout) {
    FieldRow obj_Row;
    obj_Row.p_Row = AddBox(p_Parent, Pack::Horizontal, obj_Layout.obj_Box);
    obj_Row.p_Label = obj_Row.p_Row->Add<Label>(str_Label, obj_Layout.i_LabelWidth, 1);
    obj_Row.p_Label->SetFixed(true);
    obj_Row.p_Field = obj_Row.p_Row->Add<EditField>(str_Value, obj_Layout.i_FieldWidth);
    // The label keeps its width, so in a stretching row the field is the one that may grow.
    obj_Row.p_Field->SetFixed(!obj_Layout.bl_FieldStretches);
    return obj_Row;
}

}  // namespace tui
