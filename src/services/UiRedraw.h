#pragma once
// The redraw task: it turns the shared request flag into one redraw event for the text UI's
// main loop, at the next tick of a fixed 200 ms period. While nothing is asked for it sleeps,
// so an idle console does not wake up. Posting never waits for the loop.

#include <atomic>
#include <cstdint>

// A repaint has been asked for. Anyone may set it; only the redraw task clears it. Setting it
// wakes the sleeping task; a flag that is already set costs nothing more.
class RedrawRequest {
  public:
    RedrawRequest& operator=(bool bl_Value) {
        if (bl_Value) {
            Set();
        } else {
            i_State.fetch_and(~i_Requested);
        }
        return *this;
    }
    bool load() const { return (i_State.load() & i_Requested) != 0; }
    // The redraw task's: clears the flag; whether it was set.
    bool Take() { return (i_State.fetch_and(~i_Requested) & i_Requested) != 0; }

  private:
    friend void UiRedraw();
    friend void StartUiRedraw();
    friend void StopUiRedraw();
    static constexpr std::uint32_t i_Requested = 1;
    static constexpr std::uint32_t i_Stop = 2;  // the task is asked to end
    bool StopAsked() const { return (i_State.load() & i_Stop) != 0; }
    void Set() {
        if ((i_State.fetch_or(i_Requested) & i_Requested) == 0) {
            i_State.notify_one();
        }
    }
    std::atomic<std::uint32_t> i_State{0};
};

extern RedrawRequest bl_UiRedraw;

// One tick of the task: when the flag is set, clear it and post a redraw. True when posted.
bool UiRedrawTick();
// The task's body until stopped: sleeps until a redraw is asked for, then ticks at the next
// multiple of 200 ms after its start.
void UiRedraw();
// Starts the task in the background; StopUiRedraw ends it and waits for it.
void StartUiRedraw();
void StopUiRedraw();

// Redraws every cell of the screen at once, after a program that shares the terminal may have
// written on it. Loop thread only; does nothing outside the text UI.
void RepaintScreen();
