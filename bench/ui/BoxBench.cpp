// A console left alone while the server reports a huge error text every monitor cycle: the
// main window and many open error boxes, each raised with a text of several megabytes.
// Measured on the headless screen, in this process:
//   raise:   time to raise all boxes (log line and box each);
//   first:   the first repaint with every box open;
//   key:     one key press handled and the screen repainted (median and worst of the runs);
//   memory:  resident set size and its peak after the key presses.
// build/bench/ui/ui_box_bench [boxes [megabytes [key presses]]]   (default 100 3 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program/MainWindow.h"
#include "services/Globals.h"
#include "services/MsgBox.h"
#include "tui/App.h"
#include "tui/HeadlessBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t_Start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t_Start).count();
}

long StatusKb(const std::string& str_Key) {
    std::ifstream obj_In("/proc/self/status");
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        if (str_Line.rfind(str_Key + ":", 0) == 0) {
            return std::stol(str_Line.substr(str_Key.size() + 1));
        }
    }
    return -1;
}

// A server's error text: words and blanks, as a stack trace or a dump would give.
std::string ServerText(size_t i_Bytes, int i_Seed) {
    std::string str_Text = "rpc error #" + std::to_string(i_Seed) + ":";
    for (int i = 0; str_Text.size() < i_Bytes; ++i) {
        str_Text += " frame" + std::to_string(i) + " at 0x7f3a";
    }
    str_Text.resize(i_Bytes);
    return str_Text;
}

}  // namespace

int main(int argc, char** argv) {
    int i_Boxes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    double f_Mb = argc > 2 ? std::max(0.001, std::atof(argv[2])) : 3.0;
    int i_Keys = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    size_t i_Bytes = static_cast<size_t>(f_Mb * 1024 * 1024);

    auto p_Backend = std::make_unique<tui::HeadlessBackend>(80, 24);
    tui::App obj_App(std::move(p_Backend));
    std::string str_Error;
    if (!obj_App.Init(str_Error)) {
        std::fprintf(stderr, "no screen: %s\n", str_Error.c_str());
        return 1;
    }
    bl_UI_OK = true;
    p_OrvantaMan = new OrvantaMan();
    p_OrvantaMan->CreateView();
    obj_App.Paint();
    long i_BaseKb = StatusKb("VmRSS");

    auto t_Raise = Clock::now();
    for (int i = 0; i < i_Boxes; ++i) {
        ErrorMsgBox(ServerText(i_Bytes, i));
    }
    double f_RaiseMs = MsSince(t_Raise);

    auto t_First = Clock::now();
    obj_App.Paint();
    double f_FirstMs = MsSince(t_First);

    std::vector<double> sli_Keys;
    for (int i = 0; i < i_Keys; ++i) {
        auto t_Key = Clock::now();
        obj_App.Feed(tui::Event::MakeKey(tui::Key::Tab));
        sli_Keys.push_back(MsSince(t_Key));
    }
    std::sort(sli_Keys.begin(), sli_Keys.end());

    std::printf("%d boxes of %.3f MB on 80x24\n", i_Boxes, f_Mb);
    std::printf("raise all      %10.1f ms\n", f_RaiseMs);
    std::printf("first repaint  %10.1f ms\n", f_FirstMs);
    std::printf("key press      %10.3f ms median, %.3f ms worst (%d presses)\n",
                sli_Keys[sli_Keys.size() / 2], sli_Keys.back(), i_Keys);
    std::printf("RSS            %10ld kB (%ld kB before the boxes), peak %ld kB\n",
                StatusKb("VmRSS"), i_BaseKb, StatusKb("VmHWM"));
    bl_UI_OK = false;
    delete p_OrvantaMan;  // its window belongs to the App
    p_OrvantaMan = nullptr;
    return 0;
}
