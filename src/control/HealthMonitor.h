#pragma once
// The health monitor: a background task that notices a server that stopped answering while the
// main window shows it as started, and shows every error the server records.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

// After a Start from the window's Start button the server may need a while before it answers.
// Until it has answered once since that Start, or until this long after it, a running check
// that finds no answer does not count as a stop.
inline constexpr std::chrono::seconds obj_StartGrace{60};

// What the monitor sees of the main window.
class MonitoredWindow {
  public:
    using Clock = std::chrono::steady_clock;
    // From the monitor's task: whether the window shows the server as started.
    virtual bool ShowsStarted() const = 0;
    // Loop thread: switches the window to the stopped state. The monitor hands it to the loop.
    virtual void StopUI() = 0;
    // From the monitor's task: when the window's Start button last passed a start request on;
    // none before the first.
    virtual std::optional<Clock::time_point> LastStart() const = 0;
    // Loop thread: the server gave its first running answer after the window's Start of
    // obj_Start. The monitor hands it to the loop once per Start.
    virtual void StartAnswered(Clock::time_point obj_Start) { (void)obj_Start; }
    // Loop thread: the stop box and the stopped state are shown (ShowServerStopped); what the
    // window adds for the operator follows them here.
    virtual void StopShown() {}

  protected:
    ~MonitoredWindow() = default;
};

struct MonitorWaits {
    std::chrono::milliseconds obj_First{30000};           // before the first cycle
    std::chrono::milliseconds obj_Cycle{5000};            // before each cycle
    std::chrono::milliseconds obj_Grace{obj_StartGrace};  // a starting server's time to answer
};

// The task's body: runs until obj_Stop is requested, asking the server at i_LrpcPort. What it
// shows reaches the screen through the loop (App::Post), one task per report, in the order of
// its reports; the task itself touches no widget.
void MonitorOrvantaStart(MonitoredWindow& obj_Window, std::int64_t i_LrpcPort,
                         std::stop_token obj_Stop = {}, MonitorWaits obj_Waits = {});

// Loop thread: what the operator is shown when a server shown as started stopped answering: the
// error box, then the stopped state, then what the window adds (StopShown).
void ShowServerStopped(MonitoredWindow& obj_Window);

// Starts the monitor on the window in the background for the rest of the text UI; the window
// must live as long. The waits are the console's (a console built for tests waits less).
// p_LetGo (what start-up leaves to be let go off the main thread) is released by the monitor's
// task a second after it starts, once the first frame is out.
void StartHealthMonitor(MonitoredWindow& obj_Window, std::int64_t i_LrpcPort,
                        const MonitorWaits& obj_Waits, std::shared_ptr<void> p_LetGo = nullptr);
// Asks the task started by StartHealthMonitor to end and waits for it, at most obj_Limit. False
// when it is still inside a call to the server then (a call has no time limit): it is left
// running, and the process must then end without freeing what the task may still use.
bool StopHealthMonitor(std::chrono::milliseconds obj_Limit);
