#pragma once
// Handing the terminal back from a signal handler or from a thread other than the main loop's,
// when the process must end and the loop cannot do it in order. The terminal back end leaves
// a snapshot here once it has the terminal: the modes it found, and the bytes that undo what
// it sent (attributes, mouse reporting, keypad mode, a hidden cursor, the alternate screen).
// Restoring from the snapshot takes only tcsetattr and write, which a signal handler may call.
//
// The back end's own orderly hand-back and the rescue exclude each other: whichever starts
// first does the work, so the terminal never gets the sequences twice or half of each.

#include <termios.h>

#include <string_view>

namespace tui {

// The back end, with the terminal taken: where to write, the modes to go back to and the
// bytes that leave the screen.
void ArmRescue(int i_Fd, const struct termios& obj_Modes, std::string_view str_Leave);

// The back end, around its own hand-back. BeginHandBack is false when the terminal was
// handed back by the rescue already: the process is about to end, and the back end must not
// write on the terminal any more.
bool BeginHandBack();
void EndHandBack();

// Async-signal-safe. Hands the terminal back from the snapshot unless nothing is armed or it
// was done already. A hand-back under way is left alone unless bl_Overtake: then it is
// assumed stuck (or crashed) and the snapshot is written after all. True when it wrote.
bool RescueTerminal(bool bl_Overtake);

// Whether the back end's own hand-back has started and not finished.
bool HandBackUnderWay();

}  // namespace tui
