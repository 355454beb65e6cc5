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
    void ReadEvents(std::vector<Event>& sli_Events) override;
    void DiscardInput() override;
    void Resized() override;
    void Present(const Canvas& obj_Canvas, std::optional<Point> obj_Cursor, bool bl_Full) override;
    void Reclaim() override;
    bool WantsSignals() const override { return true; }

  private:
    short PairFor(Color fg, Color bg);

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
};

}  // namespace tui
