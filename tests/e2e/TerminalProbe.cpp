// A small program on the toolkit's terminal back end for the terminal tests: a window with an
// edit field and a Go button. What Go does is the first argument:
//   quit      ends the loop (status 0)
//   busy      blocks the loop for good, as a handler that waits on something that never comes
//   segv      writes to a page that may not be written
//   overflow  recurses until the stack is gone
//   abort     calls abort()
// It ends with status 0 after quit, and with 128 + SIGHUP when its terminal went away.
// The second argument is a file that Go writes "go" to just before it acts, so that a test
// knows the loop is stuck.

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tui/App.h"
#include "tui/CursesBackend.h"
#include "tui/Widgets.h"
#include "tui/Window.h"

namespace {

volatile int i_NoEnd = -1;

// Every frame keeps a buffer that the optimiser cannot drop, so the recursion really uses the
// stack up.
int Recurse(int i_Depth) {
    if (i_Depth == i_NoEnd) {
        return 0;
    }
    volatile char a_Pad[512];
    a_Pad[i_Depth % sizeof a_Pad] = static_cast<char>(i_Depth);
    return Recurse(i_Depth + 1) + a_Pad[(i_Depth + 1) % sizeof a_Pad];
}

void Act(const std::string& str_What, tui::App& obj_App) {
    if (str_What == "quit") {
        obj_App.PostQuit();
    } else if (str_What == "busy") {
        for (;;) {
            ::pause();
        }
    } else if (str_What == "segv") {
        // A real fault, which no sanitizer check catches before the hardware does.
        void* p_Page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(p_Page) = 1;
    } else if (str_What == "overflow") {
        Recurse(0);
    } else if (str_What == "abort") {
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string str_What = argc > 1 ? argv[1] : "quit";
    std::string str_Marker = argc > 2 ? argv[2] : "";
    tui::App obj_App(std::make_unique<tui::CursesBackend>());
    std::string str_Error;
    if (!obj_App.Init(str_Error)) {
        std::fprintf(stderr, "probe: %s\n", str_Error.c_str());
        return 1;
    }
    {
        tui::UiLock obj_Lock;
        auto p_Window = std::make_unique<tui::Window>(0, 0, 40, 8, " Probe ");
        p_Window->Add<tui::Label>("Probe ready");
        p_Window->Add<tui::EditField>("", 12)->SetFixed(true);
        tui::Button* p_Go = p_Window->Add<tui::Button>("Go");
        p_Go->SetOnPress([&] {
            if (!str_Marker.empty()) {
                FILE* p_File = std::fopen(str_Marker.c_str(), "w");
                if (p_File != nullptr) {
                    std::fputs("go", p_File);
                    std::fclose(p_File);
                }
            }
            Act(str_What, obj_App);
        });
        tui::Window* p = obj_App.Open(std::move(p_Window));
        p->SetFocus(p_Go);
    }
    obj_App.Run();
    obj_App.Shutdown();
    return obj_App.TerminalLost() ? 128 + SIGHUP : 0;
}
