// The health monitor against the real simulated server, with short waits, on a headless
// screen with the main window built.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "config/ConfigFile.h"
#include "control/HealthMonitor.h"
#include "program/MainWindow.h"
#include "rpc/Lrpc.h"
#include "services/Globals.h"
#include "support/DemoInstall.h"
#include "support/Headless.h"
#include "support/Install.h"
#include "support/SimulatedServer.h"
#include "tui/Dialogs.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;

const MonitorWaits kShortWaits{50ms, 150ms};
const std::string kStopped = "[ERROR]Orvanta was stoped due to an error!";

class HealthMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetEnv(1, 0);  // direct connections
        bl_UI_OK = true;
        p_OrvantaMan = new OrvantaMan();
        p_OrvantaMan->CreateView();
    }
    void TearDown() override {
        obj_Monitor.request_stop();
        if (obj_Monitor.joinable()) {
            obj_Monitor.join();
        }
        bl_UI_OK = false;
        delete p_OrvantaMan;
        p_OrvantaMan = nullptr;
        str_Pwd.clear();
    }
    void StartMonitor(std::int64_t i_Port) {
        p_OrvantaMan->i_LrpcPort = i_Port;  // the window's Start asks there too
        obj_Monitor = std::jthread([i_Port](std::stop_token obj_Stop) {
            MonitorOrvantaStart(*p_OrvantaMan, i_Port, obj_Stop, kShortWaits);
        });
    }
    // Clicks the window's Start button, which asks the watchdog of the install in str_Pwd.
    void ClickStart() {
        ui.Paint();
        ui.Click(p_OrvantaMan->p_BtnStart);
    }
    // The loop takes what the monitor handed it first: this thread drives the App.
    std::vector<std::string> LogLines() {
        ui.Pump();
        return p_OrvantaMan->p_LogBox->Lines();
    }
    size_t CountLines(const std::string& str_Line) {
        auto sli_Lines = LogLines();
        return static_cast<size_t>(std::count(sli_Lines.begin(), sli_Lines.end(), str_Line));
    }
    // The messages of the open error boxes, bottom up.
    std::vector<std::string> Boxes() {
        ui.Pump();
        std::vector<std::string> sli_Messages;
        for (tui::Window* p_Win : ui.App().Windows()) {
            if (auto* p_Box = dynamic_cast<tui::ConfirmDialog*>(p_Win)) {
                sli_Messages.push_back(p_Box->Message()->GetText());
            }
        }
        return sli_Messages;
    }
    testsupport::HeadlessUi ui{100, 30};
    std::jthread obj_Monitor;
};

TEST_F(HealthMonitorTest, ServerThatStopsWhileShownStartedIsReportedOnce) {
    auto p_Server = std::make_unique<testsupport::SimulatedServer>(std::vector<std::string>{});
    p_OrvantaMan->StartUI();
    StartMonitor(p_Server->Port());
    // While it answers, nothing is shown.
    ASSERT_TRUE(WaitUntil([&] { return p_Server->Peers("IsOrvantaStart").size() >= 2; }, 20s));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(p_OrvantaMan->bl_IsStart);

    p_Server.reset();
    ASSERT_TRUE(ui.PumpUntil([&] { return !p_OrvantaMan->bl_IsStart; }, 20s));
    std::this_thread::sleep_for(kShortWaits.obj_Cycle * 4);  // later cycles add nothing
    EXPECT_EQ(LogLines(), std::vector<std::string>{kStopped});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Orvanta was stoped due to an error!"});
    tui::UiLock obj_Lock;
    EXPECT_TRUE(p_OrvantaMan->p_BtnStart->IsEnabled());
    EXPECT_FALSE(p_OrvantaMan->p_BtnStop->IsEnabled());
}

// The loop draws without a pause (a new size every few milliseconds) while the monitor reports
// the server's errors and then its stop: each report reaches the screen through the loop, box
// and line together and in order, the newest box on top. In the checking builds a widget
// changed by the monitor's task would end the test.
TEST_F(HealthMonitorTest, ReportsReachTheScreenThroughTheLoopWhileItDraws) {
    auto p_Server = std::make_unique<testsupport::SimulatedServer>(
        std::vector<std::string>{"--last-error", "Disk full on /var"});
    p_OrvantaMan->StartUI();
    StartMonitor(p_Server->Port());
    auto CountBoxes = [&] {
        return tui::RunLocked([&] {
            size_t i_Boxes = 0;
            for (tui::Window* p_Win : ui.App().Windows()) {
                i_Boxes += dynamic_cast<tui::ConfirmDialog*>(p_Win) != nullptr ? 1 : 0;
            }
            return i_Boxes;
        });
    };
    std::thread obj_Driver([&] {
        const auto t_End = Clock::now() + 60s;
        bool bl_ServerStopped = false;
        for (int i = 0; Clock::now() < t_End; ++i) {
            ui.Screen().SetSize(100 + i % 2, 30);
            std::this_thread::sleep_for(2ms);
            if (!bl_ServerStopped && CountBoxes() >= 3) {
                p_Server.reset();
                bl_ServerStopped = true;
            }
            if (bl_ServerStopped && !p_OrvantaMan->bl_IsStart) {
                break;
            }
        }
        ui.App().PostQuit();
    });
    ui.App().Run();
    obj_Driver.join();
    obj_Monitor.request_stop();
    obj_Monitor.join();

    std::vector<std::string> sli_Boxes = Boxes();
    ASSERT_GE(sli_Boxes.size(), 4u);
    EXPECT_EQ(sli_Boxes.back(), "Orvanta was stoped due to an error!");
    sli_Boxes.pop_back();
    EXPECT_EQ(sli_Boxes, std::vector<std::string>(sli_Boxes.size(), "Disk full on /var"));
    std::vector<std::string> sli_Lines(sli_Boxes.size(), "[ERROR]Disk full on /var");
    sli_Lines.push_back(kStopped);
    EXPECT_EQ(LogLines(), sli_Lines);
    EXPECT_FALSE(p_OrvantaMan->bl_IsStart);
    EXPECT_TRUE(p_OrvantaMan->p_BtnStart->IsEnabled());
    EXPECT_FALSE(p_OrvantaMan->p_BtnStop->IsEnabled());
}

TEST_F(HealthMonitorTest, ErrorTextIsShownEveryCycleAndNoRunningCheckWhileStopped) {
    testsupport::SimulatedServer obj_Server({"--last-error", "Disk full on /var"});
    p_OrvantaMan->StopUI();
    StartMonitor(obj_Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return CountLines("[ERROR]Disk full on /var") >= 3; }, 30s));
    obj_Monitor.request_stop();
    obj_Monitor.join();
    // One box and one log line per cycle; nothing else.
    size_t i_Shown = CountLines("[ERROR]Disk full on /var");
    EXPECT_EQ(LogLines().size(), i_Shown);
    EXPECT_EQ(Boxes(), std::vector<std::string>(i_Shown, "Disk full on /var"));
    // The window shows the server stopped: reset and fetch are sent, the running check is not,
    // and each reset comes before its fetch.
    EXPECT_TRUE(obj_Server.Peers("IsOrvantaStart").empty());
    size_t i_Resets = obj_Server.Peers("ResetLastError").size();
    size_t i_Fetches = obj_Server.Peers("GetLastError").size();
    EXPECT_GE(i_Fetches, i_Shown);
    EXPECT_TRUE(i_Resets == i_Fetches || i_Resets == i_Fetches + 1);
    std::string str_Log = obj_Server.Log();
    EXPECT_LT(str_Log.find("ResetLastError from"), str_Log.find("GetLastError from"));
}

TEST_F(HealthMonitorTest, UnreachableServerShowsNothingAndCyclesGoOn) {
    int i_Port = testsupport::FreeTcpPort();
    p_OrvantaMan->StopUI();
    StartMonitor(i_Port);
    std::this_thread::sleep_for(kShortWaits.obj_First + kShortWaits.obj_Cycle * 4);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Boxes().empty());
    // A server that appears later on that port is heard at the next cycle.
    testsupport::SimulatedServer obj_Server(
        {"--port", std::to_string(i_Port), "--last-error", "back"});
    EXPECT_TRUE(WaitUntil([&] { return CountLines("[ERROR]back") >= 1; }, 30s));
}

TEST_F(HealthMonitorTest, NoRpcRuntimeRunsBetweenDirectCyclesOrForAClosedPort) {
    // A closed port: the calls fail without gRPC ever starting.
    p_OrvantaMan->StartUI();
    StartMonitor(testsupport::FreeTcpPort());
    ASSERT_TRUE(ui.PumpUntil([&] { return !p_OrvantaMan->bl_IsStart; }, 20s));
    for (int i = 0; i < 40; ++i) {
        ASSERT_FALSE(testsupport::RpcRuntimeRuns());
        std::this_thread::sleep_for(kShortWaits.obj_Cycle / 10);
    }
    obj_Monitor.request_stop();
    obj_Monitor.join();
    // A server that answers: gRPC runs during a cycle and ends with it.
    testsupport::SimulatedServer obj_Server({});
    p_OrvantaMan->StartUI();
    obj_Monitor = std::jthread([i_Port = obj_Server.Port()](std::stop_token obj_Stop) {
        MonitorOrvantaStart(*p_OrvantaMan, i_Port, obj_Stop, {50ms, 3000ms});
    });
    for (size_t i_Cycles = 1; i_Cycles <= 2; ++i_Cycles) {
        ASSERT_TRUE(
            WaitUntil([&] { return obj_Server.Peers("GetLastError").size() >= i_Cycles; }, 20s));
        EXPECT_TRUE(WaitUntil([] { return !testsupport::RpcRuntimeRuns(); }, 2500ms)) << i_Cycles;
    }
    EXPECT_TRUE(p_OrvantaMan->bl_IsStart);
    EXPECT_GE(obj_Server.Peers("IsOrvantaStart").size(), 2u);
}

TEST_F(HealthMonitorTest, ErrorTextOfAnyBytesIsShownAndOneTooLongToReadIsNamed) {
    testsupport::TempDir obj_Ctl;
    testsupport::SimulatedServer obj_Server({"--control-dir", obj_Ctl.Path()});
    p_OrvantaMan->StopUI();
    auto LastBox = [&] {
        std::vector<std::string> sli_Boxes = Boxes();
        return sli_Boxes.empty() ? std::string() : sli_Boxes.back();
    };
    // Beyond the bound: a box names the text's size instead of silence.
    testsupport::WriteFile(obj_Ctl / "last-error", std::string(17 * 1024 * 1024, 'x'));
    StartMonitor(obj_Server.Port());
    const std::string str_TooLong =
        "Orvanta's error message was too long to read (17825792 bytes).";
    ASSERT_TRUE(WaitUntil([&] { return LastBox() == str_TooLong; }, 30s));
    EXPECT_EQ(LogLines().front(), "[ERROR]" + str_TooLong);
    // Not valid UTF-8: shown as received.
    testsupport::WriteFile(obj_Ctl / "last-error", "BAD\xff\xfeUTF8");
    ASSERT_TRUE(WaitUntil([&] { return LastBox() == "BAD\xff\xfeUTF8"; }, 30s));
    EXPECT_GE(CountLines("[ERROR]BAD\xff\xfeUTF8"), 1u);
    // 10 MB, beyond the RPC library's usual bound: it arrives and opens a box.
    std::string str_Large = "Large: " + std::string(10 * 1000 * 1000, '.');
    testsupport::WriteFile(obj_Ctl / "last-error", str_Large);
    ASSERT_TRUE(WaitUntil([&] { return LastBox().rfind("Large: ....", 0) == 0; }, 30s));
    obj_Monitor.request_stop();
    obj_Monitor.join();
    std::string str_Shown = LastBox();
    // (What a box holds of a text that long is the box's business; the text's start is there.)
    EXPECT_EQ(str_Shown.substr(0, 4096), str_Large.substr(0, 4096));
}

TEST_F(HealthMonitorTest, HugeErrorTextWithControlCharactersIsShownSafely) {
    testsupport::TempDir obj_Ctl;
    std::string str_Text = "\x1b[2J\x1b]0;owned\x07 line1\r\nline2\tend ";
    while (str_Text.size() < (1u << 20)) {
        str_Text += "0123456789abcdef\x01\x7f";
    }
    testsupport::WriteFile(obj_Ctl / "last-error", str_Text + "X");
    testsupport::SimulatedServer obj_Server({"--control-dir", obj_Ctl.Path()});
    p_OrvantaMan->StopUI();
    StartMonitor(obj_Server.Port());
    ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }, 30s));
    obj_Monitor.request_stop();
    obj_Monitor.join();
    // The box keeps the first 64 KiB of the text and says how much it left out.
    std::string str_Full = str_Text + "X";
    std::string str_Box = Boxes().front();
    EXPECT_TRUE(str_Box.compare(0, 65536, str_Full, 0, 65536) == 0);
    EXPECT_EQ(str_Box.substr(65536),
              "... (" + std::to_string(str_Full.size() - 65536) + " bytes not shown)");
    // What reaches the screen holds no control character from the text.
    for (const std::string& str_Line : ui.Lines()) {
        for (unsigned char c : str_Line) {
            ASSERT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int(c) << " on screen";
        }
    }
}

// Start on a demo install whose watchdog brings the server up only 40 s later: the running
// checks meanwhile find no answer, and none of them counts as a stop. Once the server has
// answered, its stop is reported at the next cycle, although the minute after Start is not over.
TEST_F(HealthMonitorTest, AServerThatAnswersFortySecondsAfterStartRaisesNoAlarm) {
    testsupport::DemoInstall obj_Demo;
    ASSERT_TRUE(obj_Demo.Made());
    testsupport::WriteFile(obj_Demo / "demo.env",
                           testsupport::ReadFile(obj_Demo / "demo.env") + "DEMO_START_DELAY=40\n");
    str_Pwd = obj_Demo.Dir();
    p_OrvantaMan->StopUI();
    StartMonitor(ReadConfigInteger("LrpcPort"));
    Clock::time_point t_Start = Clock::now();
    ClickStart();
    ASSERT_TRUE(p_OrvantaMan->bl_IsStart);
    auto Answered = [&] {
        return testsupport::ReadFile(obj_Demo / "sim/server.log").find("IsOrvantaStart from") !=
               std::string::npos;
    };
    ASSERT_TRUE(ui.PumpUntil([&] { return Answered() || !p_OrvantaMan->bl_IsStart; }, 120s));
    EXPECT_GE(Clock::now() - t_Start, 40s);
    EXPECT_TRUE(p_OrvantaMan->bl_IsStart);
    EXPECT_EQ(CountLines(kStopped), 0u);
    EXPECT_TRUE(Boxes().empty());

    ASSERT_TRUE(obj_Demo.Watchdog("-stop"));
    ASSERT_TRUE(ui.PumpUntil([&] { return !p_OrvantaMan->bl_IsStart; }, 20s));
    EXPECT_LT(Clock::now() - t_Start, obj_StartGrace);
    std::this_thread::sleep_for(kShortWaits.obj_Cycle * 4);
    EXPECT_EQ(CountLines(kStopped), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Orvanta was stoped due to an error!"});
}

// Start, and no server ever answers: nothing is said within the minute after Start; then the
// stop is reported as always, once, with the stopped state.
TEST_F(HealthMonitorTest, AServerThatNeverAnswersAfterStartIsReportedOnceTheMinuteIsOver) {
    TestInstall obj_Install;
    obj_Install.WriteConf("gRPCServiceDiscover = 1\n");  // direct connections, as in SetUp
    obj_Install.AddRecordingWatchdog();                  // takes the request, starts nothing
    str_Pwd = obj_Install.Dir();
    p_OrvantaMan->StopUI();
    StartMonitor(testsupport::FreeTcpPort());
    Clock::time_point t_Start = Clock::now();
    ClickStart();
    ASSERT_TRUE(p_OrvantaMan->bl_IsStart);
    EXPECT_FALSE(ui.PumpUntil([&] { return !p_OrvantaMan->bl_IsStart; }, obj_StartGrace - 5s));
    EXPECT_EQ(CountLines(kStopped), 0u);

    ASSERT_TRUE(ui.PumpUntil([&] { return !p_OrvantaMan->bl_IsStart; }, 30s));
    EXPECT_GE(Clock::now() - t_Start, obj_StartGrace);
    std::this_thread::sleep_for(kShortWaits.obj_Cycle * 4);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Orvanta Start.....", kStopped}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Orvanta was stoped due to an error!"});
    tui::UiLock obj_Lock;
    EXPECT_TRUE(p_OrvantaMan->p_BtnStart->IsEnabled());
    EXPECT_FALSE(p_OrvantaMan->p_BtnStop->IsEnabled());
}

// What the monitor sees of a window that shows the server started after a Start of its own,
// and counts what it is handed.
class StartedWindow final : public MonitoredWindow {
  public:
    explicit StartedWindow(Clock::time_point t_Start)
        : i_Start(t_Start.time_since_epoch().count()) {}
    bool ShowsStarted() const override { return true; }
    void StopUI() override {}
    std::optional<Clock::time_point> LastStart() const override {
        return Clock::time_point(Clock::duration(i_Start.load()));
    }
    void StartAnswered(Clock::time_point t_Start) override {
        if (t_Start == LastStart()) {
            ++i_Answered;
        }
    }
    std::atomic<Clock::rep> i_Start;
    std::atomic<int> i_Answered{0};
};

// The first running answer after a Start is handed to the window once for that Start, however
// many follow, and once again for the next Start. (No App here: the hand-off runs at once.)
TEST(HealthMonitorAnswerTest, TheFirstAnswerAfterEachStartIsHandedToTheWindowOnce) {
    SetEnv(1, 0);
    testsupport::SimulatedServer obj_Server({});
    StartedWindow obj_Window(Clock::now());
    std::jthread obj_Monitor([&obj_Window, i_Port = obj_Server.Port()](std::stop_token obj_Stop) {
        MonitorOrvantaStart(obj_Window, i_Port, obj_Stop, kShortWaits);
    });
    auto fn_Calls = [&] { return obj_Server.Peers("IsOrvantaStart").size(); };
    ASSERT_TRUE(WaitUntil([&] { return obj_Window.i_Answered == 1; }, 20s));
    const size_t i_Calls = fn_Calls();
    ASSERT_TRUE(WaitUntil([&] { return fn_Calls() >= i_Calls + 3; }, 20s));
    EXPECT_EQ(obj_Window.i_Answered, 1);

    obj_Window.i_Start = (Clock::now() + 1s).time_since_epoch().count();
    ASSERT_TRUE(WaitUntil([&] { return obj_Window.i_Answered == 2; }, 20s));
    obj_Monitor.request_stop();
    obj_Monitor.join();
}

}  // namespace
