#pragma once
// The setup hub: one button per setup page, the outbound IP with its picker, OK (the commit)
// and Quit. Pages and the picker change map_Settings only; OK stops the server, checks the
// whole configuration and only then rewrites conf/app.conf.

#include <functional>
#include <memory>
#include <vector>

#include "tui/Widgets.h"
#include "tui/Window.h"

class OrvantaSetup : public std::enable_shared_from_this<OrvantaSetup> {
  public:
    // bl_NetFlowFunction: the NetFlow marker file is there (the NetFlow page is offered, and the
    // commit compares the IPFIX port).
    explicit OrvantaSetup(bool bl_NetFlowFunction = false)
        : bl_NetFlowFunction(bl_NetFlowFunction) {}

    const bool bl_NetFlowFunction;
    tui::Window* p_View = nullptr;
    tui::EditField* p_EditOutb0undIP = nullptr;
    // Set by the commit once conf/app.conf has been written.
    bool bl_IsSettingOK = false;

    // The page buttons in table order, then the other buttons.
    std::vector<tui::Button*> sli_PageButtons;
    tui::Button* p_BtnOK = nullptr;
    tui::Button* p_BtnQuit = nullptr;
    tui::Button* p_BtnOutboundIP = nullptr;

    // Builds and opens the hub, focus on HTTP. The object must be owned by a shared pointer;
    // the window's handlers keep it alive.
    void CreateView();
    // The commit (CommitSettings, which asks the server to stop first). On the first failure one
    // warning box and the hub stays open; after the write the hub closes. Its checks may run in the
    // background: fn_Then runs once it has ended, whatever came of it.
    void OK(std::function<void()> fn_Then = {});
    // The OK button: the commit, then Resettings whatever came of it, then the notice box
    // when the file was written.
    void OnOK();
    // Opens the outbound IP picker for the host's addresses.
    void PickOutboundIP();
};

// Creates a new hub and opens it (the main window's Setup button and -setup).
void OpenOrvantaSetup(bool bl_NetFlowFunction);
