/*
 * Builds the setup hub's window and runs the commit from it. CreateView puts each button of
 * HubPages into the column its entry names, and OK and Quit into the last one. The outbound
 * address picker changes the field and map_Settings together, without touching the file. OK hands
 * CommitSettings a callback that records success and closes the hub before it runs fn_Then, and
 * OnOK relies on that order when it picks what to show.
 */
#include "setup/OrvantaSetup.h"

#include <array>

#include "config/Settings.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "services/UiRedraw.h"
#include "setup/OutboundIp.h"
#include "setup/Pages.h"
#include "setup/SetupCommit.h"
#include "tui/App.h"
#include "tui/Form.h"

void OrvantaSetup::CreateView() {
    auto p_Window = std::make_unique<tui::Window>(2, 2, 30, 10, Title(GetWord("Setup"), ""));
    p_Window->SetPack(tui::Pack::Vertical);
    p_Window->SetModal(true);
    std::shared_ptr<OrvantaSetup> p_Self = shared_from_this();

    tui::Frame* p_Columns =
        tui::AddBox(p_Window.get(), tui::Pack::Horizontal, {.i_Width = 8, .i_Height = 5});
    std::array<tui::Frame*, 4> a_Columns{};
    for (tui::Frame*& p_Column : a_Columns) {
        p_Column = tui::AddBox(p_Columns, tui::Pack::Vertical,
                               {.i_Width = 8, .i_Height = 5, .i_PadX = 1, .i_PadY = 1});
    }
    sli_PageButtons.clear();
    for (const HubPage& obj_Page : HubPages()) {
        // i_Column indexes the four columns without a check, so a table entry must hold 0 to 3.
        tui::Button* p_Button = tui::AddButton(a_Columns[static_cast<size_t>(obj_Page.i_Column)],
                                               GetWord(obj_Page.p_Key), 18, 3);
        p_Button->SetOnPress(obj_Page.fn_Open);
        // A hidden button is still created and stored, so sli_PageButtons keeps one entry per
        // table row.
        p_Button->SetVisible(!obj_Page.bl_NetFlowOnly || bl_NetFlowFunction);
        sli_PageButtons.push_back(p_Button);
    }
    a_Columns[3]->Add<tui::Label>("", 14, 4)->SetFixed(true);
    p_BtnOK = tui::AddButton(a_Columns[3], GetWord("OK"), 14, 3);
    p_BtnQuit = tui::AddButton(a_Columns[3], GetWord("Quit"), 14, 3);
    p_BtnOK->SetOnPress([p_Self] { p_Self->OnOK(); });
    p_BtnQuit->SetOnPress([p_Self] { p_Self->p_View->Destroy(); });

    tui::Frame* p_IpRow = tui::AddBox(p_Window.get(), tui::Pack::Horizontal,
                                      {.i_Width = 30, .i_Height = 1, .i_PadX = 1});
    p_BtnOutboundIP = tui::AddButton(p_IpRow, GetWord("Outbound IP"), 20, 1);
    p_BtnOutboundIP->SetOnPress([p_Self] { p_Self->PickOutboundIP(); });
    tui::Frame* p_IpBox =
        tui::AddBox(p_IpRow, tui::Pack::Vertical, {.i_Width = 30, .i_Height = 1, .i_PadY = 1});
    p_EditOutb0undIP = p_IpBox->Add<tui::EditField>(GetSetting(Key("OutboundIP")), 37);
    p_EditOutb0undIP->SetFixed(true);
    p_EditOutb0undIP->Disable();  // only the picker changes it

    // Taken before the move below, which leaves p_Window empty.
    p_View = p_Window.get();
    p_View->SetFocus(sli_PageButtons.front());
    if (tui::OpenWindow(std::move(p_Window)) == nullptr) {
        // The window did not open, so every pointer into it is cleared rather than left dangling.
        p_View = nullptr;
        p_EditOutb0undIP = nullptr;
        p_BtnOK = p_BtnQuit = p_BtnOutboundIP = nullptr;
        sli_PageButtons.clear();
        return;
    }
    bl_UiRedraw = true;
}

void OrvantaSetup::PickOutboundIP() {
    auto p_Picker = std::make_shared<SetOutb0undIP>(LocalIpv4List(), GetSetting(Key("OutboundIP")));
    p_Picker->CreateView();
    if (p_Picker->p_SelDlg == nullptr) {
        return;
    }
    std::shared_ptr<OrvantaSetup> p_Self = shared_from_this();
    // The handler holds the picker as well, because the index it receives is looked up in the
    // picker's own list after this method has returned.
    OnChosen(p_Picker->p_SelDlg, p_Picker->sli_IpList.size(), [p_Self, p_Picker](size_t i) {
        const std::string& str_Ip = p_Picker->sli_IpList[i];
        p_Self->p_EditOutb0undIP->SetText(str_Ip);
        map_Settings[Key("OutboundIP")] = str_Ip;
        PutLog("Outbound IP-> " + str_Ip);
    });
}

void OrvantaSetup::OnOK() {
    std::shared_ptr<OrvantaSetup> p_Self = shared_from_this();
    // The hub is held as a window reference because it may be gone when the commit ends; its field
    // is touched only if IfOpen still finds it.
    OK([p_Self, obj_Hub = p_View->Ref()] {
        Resettings();
        if (p_Self->bl_IsSettingOK) {
            MsgBox("Settings update successfully.");
            return;
        }
        // The commit may have taken another program's outbound address from the file.
        if (obj_Hub.IfOpen() != nullptr) {
            p_Self->p_EditOutb0undIP->SetText(GetSetting(Key("OutboundIP")));
        }
    });
}

void OrvantaSetup::OK(std::function<void()> fn_Then) {
    std::shared_ptr<OrvantaSetup> p_Self = shared_from_this();
    tui::WindowRef obj_Hub = p_View->Ref();
    CommitSettings(obj_Hub, bl_NetFlowFunction,
                   [p_Self, obj_Hub, fn_Then = std::move(fn_Then)](bool bl_Written) {
                       if (bl_Written) {
                           // Set before fn_Then runs, since OnOK's callback reads it to choose
                           // between the notice and refreshing the field.
                           p_Self->bl_IsSettingOK = true;
                           if (tui::Window* p_Hub = obj_Hub.IfOpen()) {
                               p_Hub->Destroy();
                           }
                       }
                       if (fn_Then) {
                           fn_Then();
                       }
                   });
}

void OpenOrvantaSetup(bool bl_NetFlowFunction) {
    std::make_shared<OrvantaSetup>(bl_NetFlowFunction)->CreateView();
}
