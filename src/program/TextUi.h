#pragma once
// The text UI's start-up, main loop and shut-down. Returns the process's exit status.

#include <memory>

#include "tui/Backend.h"

int RunTextUi(bool bl_Setup);
// The same on the given screen (the headless one in tests).
int RunTextUiOn(std::unique_ptr<tui::Backend> p_Backend, bool bl_Setup);

// Redraws every cell of the screen at once, after a program that shares the terminal may have
// written on it. Main thread only; does nothing outside the text UI.
void RepaintScreen();
