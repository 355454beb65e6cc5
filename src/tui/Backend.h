#pragma once
// What the event loop needs from a screen: take and hand back the terminal, read input, and
// show a canvas. The terminal back end uses ncursesw; the headless one keeps everything in
// memory for tests.

#include <optional>
#include <string>
#include <vector>

#include "tui/Canvas.h"
#include "tui/Event.h"

namespace tui {

class Backend {
  public:
    virtual ~Backend() = default;

    // Takes the screen. On failure str_Error says why and nothing is changed.
    virtual bool Open(std::string& str_Error) = 0;
    // Hands the screen back in its normal state. Safe to call twice.
    virtual void Close() = 0;

    virtual Size ScreenSize() const = 0;
    // The descriptor that becomes readable when input waits; -1 when there is none.
    virtual int InputFd() const = 0;
    // The descriptor the screen is written to, watched for a hang-up only; -1 when there is
    // none (or it is the input's).
    virtual int OutputFd() const { return -1; }
    // Appends every event that is waiting, without blocking.
    virtual void ReadEvents(std::vector<Event>& sli_Events) = 0;
    // Throws away the keys, clicks and pastes that wait unread; a new size is still taken.
    virtual void DiscardInput() {}
    // The terminal changed its size (SIGWINCH): take the new size.
    virtual void Resized() {}
    // Shows the canvas; with bl_Full the whole screen is redrawn, not just what changed.
    virtual void Present(const Canvas& obj_Canvas, std::optional<Point> obj_Cursor,
                         bool bl_Full) = 0;
    // The terminal may have been changed behind our back (a child program wrote on it):
    // restore our modes so that the next full Present is exact.
    virtual void Reclaim() {}
    // Whether the terminal is gone for good: its input ended (a read of nothing, a hang-up) or
    // failed, or it can no longer be written. Nothing more can come from it or reach it.
    virtual bool TerminalGone() const { return false; }
    // Whether terminating signals and SIGWINCH should be caught for this back end.
    virtual bool WantsSignals() const { return false; }
};

}  // namespace tui
