#pragma once
// The terminal back end on ncursesw.

#include <chrono>
#include <map>
#include <utility>

#include "tui/Backend.h"
#include "tui/Input.h"

struct screen;

namespace tui {

class CursesBackend : public Backend {
  public:
    CursesBackend() = default;
    ~CursesBackend() override;

    // Fails, with a message, when standard input or output is not a terminal or the terminal
    // type is unknown.
    bool Open(std::string& str_Error) override;
    void Close() override;
    Size ScreenSize() const override;
    int InputFd() const override { return 0; }
    int OutputFd() const override { return 1; }
    void ReadEvents(std::vector<Event>& sli_Events) override;
    void DiscardInput() override;
    void Resized() override;
    void Present(const Canvas& obj_Canvas, std::optional<Point> obj_Cursor, bool bl_Full) override;
    void Reclaim() override;
    bool TerminalGone() const override { return bl_Gone; }
    bool WantsSignals() const override { return true; }

  private:
    short PairFor(Color fg, Color bg);
    // Writes straight to the terminal; a terminal that cannot be written any more is gone.
    void Write(const std::string& str_Bytes);
    // Before a read: whether the terminal hung up, and whether input waits.
    void LookAtTerminal(bool& bl_Readable);
    // After a read that gave nothing although input was said to wait.
    void ReadGaveNothing();

    struct screen* p_Screen = nullptr;
    bool bl_Colors = false;
    bool bl_DefaultColors = false;
    int i_CursorState = -1;
    std::map<std::pair<Color, Color>, short> map_Pairs;
    Canvas obj_Shown;  // what the terminal shows, to send only the rows that changed
    TextInput obj_Text;
    // When input last came; a paste still open after this long without input has ended.
    std::chrono::steady_clock::time_point t_LastInput{};
    static constexpr std::chrono::seconds obj_PasteRest{2};
    bool bl_Gone = false;
    // Reads in a row that found input said to wait and got nothing: the end of the input.
    int i_EmptyReads = 0;
};

}  // namespace tui
