#pragma once
// The text UI's side of the settings Orvanta last ran with (ConfigRestore.h): keeping them once
// a Start from the console is answered, and offering them back after a failed one. The main
// window says when; what is kept, offered and written is decided here and in ConfigRestore.

#include <string>

#include "tui/Window.h"

// Loop thread: keeps str_Text (conf/app.conf's text at the Start) as conf/app.conf.good in the
// background, and logs whether it was kept.
void KeepStartedSettings(std::string str_Text);

// Loop thread, after the stop box of a failed Start from this console (obj_StopBox, which may
// be closed already): reads both files in the background, logs each differing value that
// .good holds in a form no page stores, and once the box is closed asks whether to put the
// other differing keys back; Yes restores exactly those keys, with their log lines and audit
// entry, and reads the settings again.
// bl_NetFlowFunction: the NetFlow marker file is there, and the restore compares the IPFIX port.
void OfferLastGoodSettings(tui::WindowRef obj_StopBox, bool bl_NetFlowFunction);
