#pragma once
// The redraw task: every 200 ms it turns the shared request flag into one redraw event for
// the text UI's main loop. Posting never waits for the loop.

#include <atomic>

// A repaint has been asked for. Anyone may set it; only the redraw task clears it.
extern std::atomic<bool> bl_UiRedraw;

// One tick of the task: when the flag is set, clear it and post a redraw. True when posted.
bool UiRedrawTick();
// The task's body: a tick every 200 ms (the first 200 ms after the start) until stopped.
void UiRedraw();
// Starts the task in the background; StopUiRedraw ends it and waits for it.
void StartUiRedraw();
void StopUiRedraw();
