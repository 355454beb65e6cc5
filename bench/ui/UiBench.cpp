// What the main loop spends per repaint and per log line, and how soon a box that another task
// raises is on the screen while the loop is idle.

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "program/MainWindow.h"
#include "services/Globals.h"
#include "services/Log.h"
#include "services/MsgBox.h"
#include "tui/App.h"
#include "tui/HeadlessBackend.h"
#include "tui/Text.h"

namespace {

struct Console {
    Console() {
        auto p_Backend = std::make_unique<tui::HeadlessBackend>(120, 40);
        p_Screen = p_Backend.get();
        p_App = std::make_unique<tui::App>(std::move(p_Backend));
        std::string str_Error;
        p_App->Init(str_Error);
        bl_UI_OK = true;
        p_OrvantaMan = new OrvantaMan();
        p_OrvantaMan->CreateView();
        for (int i = 0; i < 200; ++i) {
            PutLog("Outbound IP-> 192.168.1." + std::to_string(i));
        }
    }
    ~Console() {
        bl_UI_OK = false;
        delete p_OrvantaMan;
        p_OrvantaMan = nullptr;
    }
    tui::HeadlessBackend* p_Screen = nullptr;
    std::unique_ptr<tui::App> p_App;
};

void BM_RepaintMainWindow(benchmark::State& obj_State) {
    Console obj_Console;
    for (auto _ : obj_State) {
        obj_Console.p_App->Paint();
    }
}
BENCHMARK(BM_RepaintMainWindow);

void BM_RepaintWithErrorBox(benchmark::State& obj_State) {
    Console obj_Console;
    // Raised once, outside the timed loop. The 600 x's hold no blank and exceed the 120 columns,
    // so no single row can hold that word.
    ErrorMsgBox(std::string(600, 'x') + " rpc error: code = Unavailable desc = connection refused");
    for (auto _ : obj_State) {
        obj_Console.p_App->Paint();
    }
}
BENCHMARK(BM_RepaintWithErrorBox);

void BM_PutLog(benchmark::State& obj_State) {
    Console obj_Console;
    // Unlike the two repaint loops, this one never calls Paint itself.
    for (auto _ : obj_State) {
        PutLog("HTTP Port-> 8080");
    }
}
BENCHMARK(BM_PutLog);

// From ErrorMsgBox on a task other than the loop's (the health monitor's) to the frame that
// shows the box, with the loop idle until then; the box is closed between the rounds.
void BM_BoxFromAnotherTaskToTheScreen(benchmark::State& obj_State) {
    Console obj_Console;
    tui::App& obj_App = *obj_Console.p_App;
    std::thread obj_Loop([&] { obj_App.Run(); });
    for (auto _ : obj_State) {
        int i_Before = obj_Console.p_Screen->PresentCount();
        ErrorMsgBox("Disk full on /var");
        while (obj_Console.p_Screen->PresentCount() == i_Before) {
            std::this_thread::yield();
        }
        obj_State.PauseTiming();
        std::promise<void> obj_Closed;
        obj_App.Post([&] {
            obj_App.ActiveWindow()->Close(-1);
            obj_Closed.set_value();
        });
        obj_Closed.get_future().wait();
        obj_State.ResumeTiming();
    }
    obj_App.PostQuit();
    obj_Loop.join();
}
BENCHMARK(BM_BoxFromAnotherTaskToTheScreen)->UseRealTime();

void BM_WrapServerError(benchmark::State& obj_State) {
    std::string str_Text;
    for (int i = 0; i < 50; ++i) {
        // 設定 takes 6 bytes but 4 columns, so bytes and width differ; the 50 pieces make 590
        // columns, at least nine lines of 70.
        str_Text += "word" + std::to_string(i) + " 設定 ";
    }
    for (auto _ : obj_State) {
        // Keeps the unused result from being optimised away.
        benchmark::DoNotOptimize(tui::WrapText(str_Text, 70));
    }
}
BENCHMARK(BM_WrapServerError);

}  // namespace

BENCHMARK_MAIN();
