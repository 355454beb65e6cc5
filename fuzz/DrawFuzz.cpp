// Any bytes drawn into the canvas through a window title (with colour tags), labels, list
// lines, buttons, an edit field, radio buttons and a box message, on the headless screen, at
// any screen size up to 60 by 24 and again after a scroll and a resize. The first four bytes give
// the two screen sizes, the fifth which dialogs open; the rest is split at the byte 0x1E into the
// texts: title, label, message, button, field, then one list line or choice each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ScreenCheck.h"
#include "tui/App.h"
#include "tui/Dialogs.h"
#include "tui/HeadlessBackend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    if (i_Size < 5) {
        return 0;
    }
    std::vector<std::string> sli_Texts;
    std::string_view str_Rest(reinterpret_cast<const char*>(p_Data) + 5, i_Size - 5);
    for (std::size_t i_Start = 0; i_Start <= str_Rest.size();) {
        std::size_t i_End = str_Rest.find('\x1e', i_Start);
        if (i_End == std::string_view::npos) {
            i_End = str_Rest.size();
        }
        sli_Texts.emplace_back(str_Rest.substr(i_Start, i_End - i_Start));
        i_Start = i_End + 1;
    }
    sli_Texts.resize(std::max<std::size_t>(sli_Texts.size(), 5));
    std::vector<std::string> sli_Lines(sli_Texts.begin() + 5, sli_Texts.end());
    const std::uint8_t i_Flags = p_Data[4];

    auto p_Backend = std::make_unique<tui::HeadlessBackend>(p_Data[0] % 61, p_Data[1] % 25);
    tui::HeadlessBackend& obj_Screen = *p_Backend;
    tui::App obj_App(std::move(p_Backend));
    std::string str_Error;
    if (!obj_App.Init(str_Error)) {
        return 0;
    }

    auto p_Main = std::make_unique<tui::Window>(0, 0, 0, 0, sli_Texts[0]);
    p_Main->SetPadding(1, 0);
    tui::Frame* p_Row = p_Main->Add<tui::Frame>(tui::Pack::Horizontal);
    p_Row->SetGap(1, 0);
    p_Row->Add<tui::Label>(sli_Texts[1]);
    p_Row->Add<tui::Label>(sli_Texts[1], 7, 2)->SetFixed(true);
    p_Row->Add<tui::Button>(sli_Texts[3], 0, (i_Flags & 4) ? 3 : 1);
    tui::EditField* p_Field = p_Main->Add<tui::EditField>(sli_Texts[4], 12);
    p_Field->SetPassword((i_Flags & 8) != 0);
    tui::ListBox* p_List = p_Main->Add<tui::ListBox>(0, 6);
    for (const std::string& str_Line : sli_Lines) {
        p_List->AddLine(str_Line);
    }
    obj_App.Open(std::move(p_Main));

    tui::ConfirmDialog* p_Box = nullptr;
    if (i_Flags & 1) {
        p_Box = tui::OpenConfirmDialog("<b:red><c:white> " + sli_Texts[0] + " ", sli_Texts[2],
                                       {sli_Texts[3], "No", sli_Texts[4]}, (i_Flags >> 4) % 4);
    }
    if (i_Flags & 2) {
        obj_App.Open(std::make_unique<tui::SelectDialog>(sli_Texts[0], sli_Lines, 0, sli_Texts[3],
                                                         sli_Texts[4]));
    }
    obj_App.Paint(true);
    screencheck::CheckScreen(obj_Screen.Screen(), obj_Screen.Cursor());

    // The list and the message scrolled to their ends, on a screen of another size.
    p_List->SetSelected(p_List->Count() - 1);
    if (p_Box != nullptr) {
        p_Box->Message()->ScrollBy(1 << 20);
    }
    obj_Screen.SetSize(p_Data[2] % 61, p_Data[3] % 25);
    obj_App.Feed(tui::Event::MakeResize());
    screencheck::CheckScreen(obj_Screen.Screen(), obj_Screen.Cursor());
    return 0;
}
