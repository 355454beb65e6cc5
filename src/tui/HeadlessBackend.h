#pragma once
// A screen in memory: takes synthetic events from any thread and keeps the last canvas shown,
// so that tests can drive windows and read the screen as text.

#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "tui/Backend.h"
#include "tui/Input.h"

namespace tui {

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend(int i_Width = 80, int i_Height = 24);
    ~HeadlessBackend() override;

    bool Open(std::string& str_Error) override;
    void Close() override;
    Size ScreenSize() const override;
    int InputFd() const override { return a_Pipe[0]; }
    void ReadEvents(std::vector<Event>& sli_Events) override;
    // Drops the queued events other than resizes.
    void DiscardInput() override;
    void Present(const Canvas& obj_Canvas, std::optional<Point> obj_Cursor, bool bl_Full) override;

    // Queues an event for the loop (any thread).
    void Inject(const Event& obj_Event);
    // Queues the events for bytes typed or pasted on a terminal, decoded as the terminal back
    // end decodes them; the bytes are all that came (a character cut short at their end is
    // taken as it is).
    void InjectBytes(std::string_view str_Bytes);
    // Changes the screen size and queues a resize event.
    void SetSize(int i_Width, int i_Height);
    // The screen goes away as a terminal that hangs up does (any thread).
    void HangUp();
    bool TerminalGone() const override;

    // What the last Present showed (any thread).
    Canvas Screen() const;
    std::vector<std::string> ScreenLines() const;
    std::string ScreenText() const;  // lines joined with '\n'
    std::optional<Point> Cursor() const;
    int PresentCount() const;
    int FullPresentCount() const;
    bool IsOpen() const;

  private:
    mutable std::mutex obj_Mutex;
    int a_Pipe[2] = {-1, -1};
    Size obj_Size;
    std::deque<Event> sli_Queue;
    TextInput obj_Text;
    Canvas obj_Screen;
    std::optional<Point> obj_Cursor;
    int i_Presents = 0;
    int i_FullPresents = 0;
    bool bl_Open = false;
    bool bl_Gone = false;
};

}  // namespace tui
