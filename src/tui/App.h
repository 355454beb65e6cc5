#pragma once
// The toolkit's screen, window stack and event loop.
//
// Threads: one thread owns the screen, the loop thread (LoopThread.h). It alone changes
// widgets and windows; it holds the toolkit lock (UiMutex) while it handles events and draws,
// so that a test may read the widgets from another thread under UiLock. Any other thread hands
// a change to the loop with Post (RunOnLoop posts only when it must), which runs it at the
// loop's next pass, in the order posted, and repaints. Post, PostRedraw and PostQuit never
// wait: they write one byte to a non-blocking pipe that the loop polls beside the input. The
// loop does nothing until input, a posted request, a timer or a signal arrives.
//
// Nothing on the loop waits for longer than a moment. Slow work (a test that may take seconds,
// a program that is waited for) runs off the loop with RunInBackground, so that the screen goes
// on being drawn and answering resizes and signals meanwhile; what follows it runs on the loop
// again. The work gets copies of what it needs and touches no window.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tui/Backend.h"
#include "tui/LoopThread.h"
#include "tui/Window.h"

namespace tui {

// The toolkit lock: the loop holds it while it handles events and draws. It is recursive, so
// handlers that run under it may take it again.
std::recursive_mutex& UiMutex();

class UiLock {
  public:
    UiLock() : obj_Lock(UiMutex()) {}

  private:
    std::unique_lock<std::recursive_mutex> obj_Lock;
};

// Runs fn under the toolkit lock and gives back what it returns.
template <typename F>
auto RunLocked(F&& fn) {
    UiLock obj_Lock;
    return fn();
}

// Runs fn now on the loop thread (or where there is no App), otherwise hands it to the loop
// (App::Post): calls from one thread reach the screen in the order they were made.
void RunOnLoop(std::function<void()> fn);

// A fault of the program itself (a window asked for a control it was never given): the
// terminal is handed back, the report goes to standard error, and the process aborts, so that
// the fault shows where it is made rather than later as a crash elsewhere.
[[noreturn]] void ProgramFault(std::string_view str_What);

class App {
  public:
    explicit App(std::unique_ptr<Backend> p_Backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The newest App that is alive, or null.
    static App* Current();

    // Takes the screen (and, for a terminal, catches the signals of Signals.h).
    bool Init(std::string& str_Error);
    // Hands the screen back. Safe to call twice; windows stay as they are.
    void Shutdown();
    bool IsUp() const { return bl_Up; }

    // The main loop: returns when a quit request is taken. The thread that runs it is the loop
    // thread until it returns; before and after, the thread that made the App is.
    void Run();
    // Whether the calling thread is the loop thread (LoopThread.h).
    bool IsLoopThread() const { return obj_LoopThread.load() == std::this_thread::get_id(); }
    // Handles whatever is waiting (input and posted requests) without blocking, then repaints
    // when anything happened. Returns false once a quit request was taken.
    bool ProcessPending();

    // Any thread, never waits: repaint soon. Several requests before the loop wakes up give
    // one repaint.
    void PostRedraw();
    // Any thread, never waits: make Run return.
    void PostQuit();
    // Any thread, never waits: runs fn_Task on the loop thread under the lock, at the loop's
    // next pass, in the order posted; a repaint follows. Dropped if the App goes first.
    void Post(std::function<void()> fn_Task);
    // Any thread, never waits: runs fn_Task on the loop thread, as Post does, once obj_Delay
    // has passed (as soon after as the loop gets to it).
    void PostAfter(std::chrono::milliseconds obj_Delay, std::function<void()> fn_Task);
    // Loop thread: runs fn_Work on a thread of its own; what it gives back then runs on the loop
    // thread (Post). A loop that ends (Run) waits for work still running, which must be
    // bounded, so that the process never ends under it. When the system starts no thread, the
    // work runs here after all.
    void RunInBackground(std::function<std::function<void()>()> fn_Work);
    // Loop thread: the keys, clicks and pastes typed until now go nowhere, those read in this
    // pass and not handled yet as well as those still waiting unread; resizes and signals are
    // still taken. For the end of a wait whose note took every key: an Enter meant for the note
    // must not press what opens next.
    void DropInputTypedBefore();
    // Loop thread: background work whose end has not been handled yet.
    int PendingWork() const { return i_PendingWork; }
    // Loop thread: handles what comes (ProcessPending) until no background work is pending;
    // false when obj_Limit passed first. For tests, which have no loop running.
    bool WaitForBackground(std::chrono::milliseconds obj_Limit);
    bool QuitRequested() const { return bl_Quit.load(); }
    // Whether the loop ended because the terminal went away: it hung up (SIGHUP, or a hang-up
    // seen on the terminal itself), its input ended or failed, or it could not be written. The
    // terminal has been handed back (what is left of it) by then; the program ends as it
    // would after a SIGHUP.
    bool TerminalLost() const { return bl_TerminalLost.load(); }
    // Main thread: restore the terminal's modes and redraw every cell now, for when another
    // program may have written on the terminal.
    void ForceRepaint();

    // Opens a window on top of its layer and gives back the pointer, which stays valid until
    // the window is closed and the event that closed it has been handled.
    template <typename W>
    W* Open(std::unique_ptr<W> p_Window) {
        W* p_Raw = p_Window.get();
        OpenWindow(std::unique_ptr<Window>(std::move(p_Window)));
        return p_Raw;
    }
    Window* OpenWindow(std::unique_ptr<Window> p_Window);
    // Windows from the bottom up.
    std::vector<Window*> Windows() const;
    // Loop thread: a short note on the hint row, before the keys, until the next input
    // (what a paste left out, say). English; it is translated when drawn.
    void ShowHintNote(std::string str_Note) { str_HintNote = std::move(str_Note); }
    const std::string& HintNote() const { return str_HintNote; }
    // The window that gets the keys: the top one.
    Window* ActiveWindow() const;

    // Handles one event at once, under the lock, and repaints (for tests and for the loop).
    void Feed(const Event& obj_Event);
    // Draws every window and shows the result.
    void Paint(bool bl_Full = false);
    Size ScreenSize() const;
    Backend& GetBackend() { return *p_Backend; }
    int PaintCount() const { return i_Paints.load(); }

  private:
    void Detach(Window* p_Window);
    void HandleEvent(const Event& obj_Event);
    void Sweep();
    // Reads the wake-up pipe; true when anything was there.
    bool DrainWake(bool& bl_Resize, int& i_Signal);
    void RestoreSignals();
    // Runs what was posted and the timers that are due; true when there was anything.
    bool RunPosted();
    // How long the loop may sleep before the next timer is due; -1: no timer.
    int MsToNextTimer();
    void JoinWorkers();
    void RunLoop();
    // The orderly end when the terminal is gone: the loop stops and the terminal is handed back.
    void EndForLostTerminal();

    std::unique_ptr<Backend> p_Backend;
    std::vector<std::unique_ptr<Window>> sli_Stack;
    std::vector<std::unique_ptr<Window>> sli_Closed;
    Canvas obj_Canvas;
    int a_Wake[2] = {-1, -1};
    std::atomic<bool> bl_RedrawPosted{false};
    std::atomic<bool> bl_Quit{false};
    std::atomic<bool> bl_TerminalLost{false};
    std::atomic<int> i_Paints{0};
    bool bl_Up = false;
    bool bl_Signals = false;
    int i_Depth = 0;
    App* p_Previous = nullptr;
    std::mutex obj_PostMutex;
    std::vector<std::function<void()>> sli_Posted;
    struct Timer {
        std::chrono::steady_clock::time_point t_Due;
        std::function<void()> fn_Task;
    };
    std::vector<Timer> sli_Timers;  // under obj_PostMutex
    std::atomic<std::thread::id> obj_LoopThread;
    std::string str_HintNote;
    std::list<std::thread> sli_Workers;  // loop thread only
    int i_PendingWork = 0;
    int i_InputDrops = 0;  // loop thread: DropInputTypedBefore calls so far
};

// Opens a window in the current App (null when there is none).
template <typename W>
W* OpenWindow(std::unique_ptr<W> p_Window) {
    App* p_App = App::Current();
    return p_App == nullptr ? nullptr : p_App->Open(std::move(p_Window));
}

}  // namespace tui
