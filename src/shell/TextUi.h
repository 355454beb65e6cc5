#pragma once
// The text UI's start-up, main loop and shut-down. Returns the process's exit status.

int RunTextUi(bool bl_Setup);
