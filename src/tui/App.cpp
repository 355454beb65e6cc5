#include "tui/App.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/Thread.h"
#include "tui/Hints.h"
#include "tui/Rescue.h"
#include "tui/Signals.h"
#include "tui/Text.h"

namespace tui {

namespace {

std::atomic<App*> p_CurrentApp{nullptr};

void WakeByte(int i_Fd, char c) {
    if (i_Fd >= 0) {
        // A full pipe means the loop has plenty to wake up for already.
        (void)!::write(i_Fd, &c, 1);
    }
}

}  // namespace

std::recursive_mutex& UiMutex() {
    static std::recursive_mutex obj_Mutex;
    return obj_Mutex;
}

bool OnLoopThread() {
    App* p_App = App::Current();
    return p_App == nullptr || p_App->IsLoopThread();
}

void ExpectLoopThread(const char* p_What) {
    if (OnLoopThread()) {
        return;
    }
    // A change that races the loop's drawing.
    ProgramFault(std::string("changed outside the loop thread: ") + p_What);
}

void ProgramFault(std::string_view str_What) {
    // The terminal first, so that the report shows.
    RescueTerminal(true);
    std::string str_Report = "OrvantaMan: ";
    str_Report += str_What;
    str_Report += "\n";
    (void)!::write(STDERR_FILENO, str_Report.data(), str_Report.size());
    std::abort();
}

void RunOnLoop(std::function<void()> fn) {
    App* p_App = App::Current();
    if (p_App == nullptr || p_App->IsLoopThread()) {
        fn();
    } else {
        p_App->Post(std::move(fn));
    }
}

App::App(std::unique_ptr<Backend> p_NewBackend)
    : p_Backend(std::move(p_NewBackend)), obj_LoopThread(std::this_thread::get_id()) {
    if (::pipe2(a_Wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        a_Wake[0] = a_Wake[1] = -1;
    }
    p_Previous = p_CurrentApp.exchange(this);
}

App::~App() {
    // Work in the background may still post here.
    JoinWorkers();
    Shutdown();
    {
        UiLock obj_Lock;
        // Windows go top first; their close handlers do not run.
        while (!sli_Stack.empty()) {
            sli_Stack.pop_back();
        }
        sli_Closed.clear();
    }
    App* p_Self = this;
    p_CurrentApp.compare_exchange_strong(p_Self, p_Previous);
    for (int i_Fd : a_Wake) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
    }
}

App* App::Current() {
    return p_CurrentApp.load();
}

bool App::Init(std::string& str_Error) {
    UiLock obj_Lock;
    if (bl_Up) {
        return true;
    }
    if (a_Wake[0] < 0) {
        str_Error = "cannot create the event pipe";
        return false;
    }
    EnsureUtf8Locale();
    // Our handlers go in first, so that the terminal library leaves these signals to us.
    if (p_Backend->WantsSignals()) {
        CatchSignals(a_Wake[1]);
        bl_Signals = true;
    }
    if (!p_Backend->Open(str_Error)) {
        RestoreSignals();
        return false;
    }
    bl_Up = true;
    bl_Quit = false;
    return true;
}

void App::RestoreSignals() {
    if (bl_Signals) {
        ReleaseSignals();
        bl_Signals = false;
    }
}

void App::Shutdown() {
    UiLock obj_Lock;
    if (!bl_Up) {
        return;
    }
    p_Backend->Close();
    RestoreSignals();
    bl_Up = false;
}

void App::PostRedraw() {
    if (!bl_RedrawPosted.exchange(true)) {
        WakeByte(a_Wake[1], 'R');
    }
}

void App::PostQuit() {
    bl_Quit = true;
    WakeByte(a_Wake[1], 'Q');
}

void App::ForceRepaint() {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    if (!bl_Up) {
        return;
    }
    p_Backend->Reclaim();
    Paint(true);
}

void App::Post(std::function<void()> fn_Task) {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_PostMutex);
        sli_Posted.push_back(std::move(fn_Task));
    }
    WakeByte(a_Wake[1], 'P');
}

void App::PostAfter(std::chrono::milliseconds obj_Delay, std::function<void()> fn_Task) {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_PostMutex);
        sli_Timers.push_back({std::chrono::steady_clock::now() + obj_Delay, std::move(fn_Task)});
    }
    WakeByte(a_Wake[1], 'P');  // the loop's sleep may now end earlier
}

int App::MsToNextTimer() {
    std::lock_guard<std::mutex> obj_Lock(obj_PostMutex);
    if (sli_Timers.empty()) {
        return -1;
    }
    auto t_Next =
        std::min_element(sli_Timers.begin(), sli_Timers.end(), [](const Timer& a, const Timer& b) {
            return a.t_Due < b.t_Due;
        })->t_Due;
    auto i_Ms =
        std::chrono::ceil<std::chrono::milliseconds>(t_Next - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(i_Ms, 0, 60000));
}

bool App::RunPosted() {
    std::vector<std::function<void()>> sli_Tasks;
    {
        std::lock_guard<std::mutex> obj_Lock(obj_PostMutex);
        auto t_Now = std::chrono::steady_clock::now();
        for (auto it = sli_Timers.begin(); it != sli_Timers.end();) {
            if (it->t_Due <= t_Now) {
                sli_Tasks.push_back(std::move(it->fn_Task));
                it = sli_Timers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& fn_Task : sli_Posted) {
            sli_Tasks.push_back(std::move(fn_Task));
        }
        sli_Posted.clear();
    }
    for (auto& fn_Task : sli_Tasks) {
        fn_Task();
    }
    return !sli_Tasks.empty();
}

void App::RunInBackground(std::function<std::function<void()>()> fn_Work) {
    ORV_LOOP_THREAD_ONLY();
    ++i_PendingWork;
    auto it = sli_Workers.emplace(sli_Workers.end());
    // Shared with the thread: when none can be started, the work is still here to run.
    auto p_Work = std::make_shared<std::function<std::function<void()>()>>(std::move(fn_Work));
    // Joined by the task it posts when the work is done, or by Run at the loop's end, which
    // waits for work still running.
    *it = StartThread("UiWork", [this, it, p_Work] {
        std::function<void()> fn_Then = (*p_Work)();
        Post([this, it, fn_Then = std::move(fn_Then)] {
            // The thread has nothing left to do but return (or was joined when a loop ended).
            if (it->joinable()) {
                it->join();
            }
            sli_Workers.erase(it);
            --i_PendingWork;
            if (fn_Then) {
                fn_Then();
            }
        });
    });
    if (!it->joinable()) {
        // No thread: the work runs on the loop after all, and what follows it at the next pass.
        std::function<void()> fn_Then = (*p_Work)();
        Post([this, it, fn_Then = std::move(fn_Then)] {
            sli_Workers.erase(it);
            --i_PendingWork;
            if (fn_Then) {
                fn_Then();
            }
        });
    }
}

void App::JoinWorkers() {
    for (std::thread& obj_Worker : sli_Workers) {
        if (obj_Worker.joinable()) {
            obj_Worker.join();
        }
    }
}

void App::DropInputTypedBefore() {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    ++i_InputDrops;  // what ProcessPending read before this is not handled
    p_Backend->DiscardInput();
}

bool App::WaitForBackground(std::chrono::milliseconds obj_Limit) {
    ORV_LOOP_THREAD_ONLY();
    const auto obj_End = std::chrono::steady_clock::now() + obj_Limit;
    while (i_PendingWork > 0) {
        auto obj_Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            obj_End - std::chrono::steady_clock::now());
        if (obj_Left.count() <= 0) {
            return false;
        }
        pollfd obj_Wake{a_Wake[0], POLLIN, 0};
        ::poll(&obj_Wake, 1, static_cast<int>(std::min<long long>(obj_Left.count(), 100)));
        if (!ProcessPending()) {
            return i_PendingWork == 0;
        }
    }
    return true;
}

Window* App::OpenWindow(std::unique_ptr<Window> p_Window) {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    Window* p_Raw = p_Window.get();
    p_Raw->fn_Detach = [this](Window* p_Closed) { Detach(p_Closed); };
    auto it = sli_Stack.end();
    while (it != sli_Stack.begin() && (*(it - 1))->Layer() > p_Raw->Layer()) {
        --it;
    }
    sli_Stack.insert(it, std::move(p_Window));
    p_Raw->FixFocus();
    return p_Raw;
}

std::vector<Window*> App::Windows() const {
    UiLock obj_Lock;
    std::vector<Window*> sli_Out;
    for (const auto& p_Window : sli_Stack) {
        sli_Out.push_back(p_Window.get());
    }
    return sli_Out;
}

Window* App::ActiveWindow() const {
    UiLock obj_Lock;
    return sli_Stack.empty() ? nullptr : sli_Stack.back().get();
}

void App::Detach(Window* p_Window) {
    auto it = std::find_if(sli_Stack.begin(), sli_Stack.end(),
                           [&](const auto& p) { return p.get() == p_Window; });
    if (it == sli_Stack.end()) {
        return;
    }
    sli_Closed.push_back(std::move(*it));
    sli_Stack.erase(it);
}

void App::Sweep() {
    if (i_Depth > 0 || sli_Closed.empty()) {
        return;
    }
    // Freed outside the list, so that destructors that touch the toolkit find it consistent.
    auto sli_Dead = std::move(sli_Closed);
    sli_Closed.clear();
    sli_Dead.clear();
}

Size App::ScreenSize() const {
    return p_Backend->ScreenSize();
}

void App::HandleEvent(const Event& obj_Event) {
    ORV_LOOP_THREAD_ONLY();
    if (obj_Event.kind == EventKind::Resize) {
        return;  // the next paint lays everything out for the new size
    }
    str_HintNote.clear();  // said until the next input
    if (sli_Stack.empty()) {
        return;
    }
    if (obj_Event.kind == EventKind::Paste) {
        // Text for the focused field of the top window; it presses and closes nothing.
        if (sli_Stack.back()->HandlePaste(obj_Event.str_Text) == PasteUse::TakenInPart) {
            str_HintNote = "Line breaks and control characters are not pasted.";
        }
        return;
    }
    if (obj_Event.kind == EventKind::Key) {
        sli_Stack.back()->HandleKey(obj_Event);
        return;
    }
    // Mouse: the topmost window under the pointer, unless a modal window above it keeps it.
    for (size_t k = sli_Stack.size(); k-- > 0;) {
        Window* p_Window = sli_Stack[k].get();
        if (p_Window->Area().Contains(obj_Event.x, obj_Event.y)) {
            if (k + 1 != sli_Stack.size() && obj_Event.kind == EventKind::Click) {
                // A click on a window beneath a non-modal one brings it up within its layer.
                auto p_Owned = std::move(sli_Stack[k]);
                sli_Stack.erase(sli_Stack.begin() + static_cast<long>(k));
                auto it = sli_Stack.end();
                while (it != sli_Stack.begin() && (*(it - 1))->Layer() > p_Window->Layer()) {
                    --it;
                }
                sli_Stack.insert(it, std::move(p_Owned));
            }
            p_Window->HandleMouse(obj_Event);
            return;
        }
        if (p_Window->IsModal()) {
            return;
        }
    }
}

void App::Feed(const Event& obj_Event) {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    ++i_Depth;
    HandleEvent(obj_Event);
    --i_Depth;
    Sweep();
    Paint(obj_Event.kind == EventKind::Resize);
}

namespace {

// The cells a dialog's shadow darkens: two columns on its right and one row below it.
std::array<Rect, 2> ShadowOf(const Rect& r) {
    return {Rect{r.x + r.w, r.y + 1, 2, r.h}, Rect{r.x + 2, r.y + r.h, r.w, 1}};
}

// Whether the upper window, drawn later, leaves nothing of the lower one to see: it covers
// its area, and its own area or shadow darkens every cell that the lower one's shadow would.
bool Hides(const Window& obj_Upper, const Window& obj_Lower) {
    const Rect& r = obj_Upper.Area();
    if (!r.Covers(obj_Lower.Area())) {
        return false;
    }
    if (!obj_Lower.IsModal()) {
        return true;
    }
    for (const Rect& obj_Shade : ShadowOf(obj_Lower.Area())) {
        bool bl_Covered = obj_Shade.Empty() || r.Covers(obj_Shade);
        if (!bl_Covered && obj_Upper.IsModal()) {
            for (const Rect& obj_Over : ShadowOf(r)) {
                bl_Covered = bl_Covered || obj_Over.Covers(obj_Shade);
            }
        }
        if (!bl_Covered) {
            return false;
        }
    }
    return true;
}

}  // namespace

void App::Paint(bool bl_Full) {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    if (!bl_Up) {
        return;
    }
    Size obj_Screen = ScreenSize();
    if (obj_Canvas.Width() != obj_Screen.w || obj_Canvas.Height() != obj_Screen.h) {
        obj_Canvas.Resize(obj_Screen.w, obj_Screen.h);
        bl_Full = true;
    }
    Rect obj_Whole{0, 0, obj_Screen.w, obj_Screen.h};
    obj_Canvas.SetClip(obj_Whole);
    obj_Canvas.Clear(DesktopStyle());
    for (auto& p_Window : sli_Stack) {
        p_Window->FixFocus();
        p_Window->Place(obj_Screen);
    }
    if (!sli_Stack.empty()) {
        // The hint row lies beneath the windows, on the last row, when the screen has a row
        // to spare below the bottom window (the program's main window).
        const Rect& r = sli_Stack.front()->Area();
        if (r.y + r.h < obj_Screen.h) {
            DrawKeyHints(obj_Canvas, obj_Screen.h - 1, sli_Stack.back()->KeyHints(), str_HintNote);
        }
    }
    // A window that one window above it hides whole is not drawn, so that a stack of boxes
    // left open costs no more than the boxes that show.
    std::vector<const Window*> sli_Cover;
    std::vector<bool> sli_Hidden(sli_Stack.size(), false);
    for (size_t k = sli_Stack.size(); k-- > 0;) {
        const Window& obj_Window = *sli_Stack[k];
        // A window may be open and hidden (a note that shows only when its wait lasts).
        sli_Hidden[k] = !obj_Window.IsVisible() ||
                        std::any_of(sli_Cover.begin(), sli_Cover.end(),
                                    [&](const Window* p) { return Hides(*p, obj_Window); });
        if (!sli_Hidden[k]) {
            sli_Cover.push_back(&obj_Window);
        }
    }
    for (size_t k = 0; k < sli_Stack.size(); ++k) {
        if (sli_Hidden[k]) {
            continue;
        }
        Window& obj_Window = *sli_Stack[k];
        obj_Window.Paint(obj_Canvas);
        obj_Canvas.SetClip(obj_Whole);
        if (obj_Window.IsModal()) {
            // A shadow to the right and below sets a dialog apart from what lies beneath.
            Style obj_Shadow{Color::White, Color::Black, kDim, 0};
            for (const Rect& obj_Shade : ShadowOf(obj_Window.Area())) {
                obj_Canvas.Restyle(obj_Shade, obj_Shadow);
            }
        }
    }
    std::optional<Point> obj_Cursor;
    if (!sli_Stack.empty()) {
        obj_Cursor = sli_Stack.back()->CursorPos();
    }
    // A window larger than the screen can hold its focused field off the screen. The terminal
    // would refuse that move and leave the cursor blinking wherever it last wrote.
    if (obj_Cursor &&
        !Rect{0, 0, obj_Screen.w, obj_Screen.h}.Contains(obj_Cursor->x, obj_Cursor->y)) {
        obj_Cursor.reset();
    }
    p_Backend->Present(obj_Canvas, obj_Cursor, bl_Full);
    ++i_Paints;
}

bool App::DrainWake(bool& bl_Resize, int& i_Signal) {
    bool bl_Any = false;
    char a_Buf[256];
    bool bl_SignalNext = false;
    for (;;) {
        ssize_t n = ::read(a_Wake[0], a_Buf, sizeof a_Buf);
        if (n <= 0) {
            break;
        }
        bl_Any = true;
        for (ssize_t i = 0; i < n; ++i) {
            if (bl_SignalNext) {
                i_Signal = static_cast<unsigned char>(a_Buf[i]);
                bl_SignalNext = false;
            } else if (a_Buf[i] == 'W') {
                bl_Resize = true;
            } else if (a_Buf[i] == 'S') {
                bl_SignalNext = true;
            }
        }
    }
    // Cleared only after the pipe is empty: cleared first, a post landing between the clear
    // and the read would leave the flag set with its byte already read, and every later post
    // would be swallowed. Cleared now, a post that still saw it set was made before this
    // pass, which holds the lock and repaints.
    bl_RedrawPosted = false;
    return bl_Any;
}

bool App::ProcessPending() {
    ORV_LOOP_THREAD_ONLY();
    UiLock obj_Lock;
    bool bl_Resize = false;
    int i_Signal = 0;
    bool bl_Changed = DrainWake(bl_Resize, i_Signal);
    if (i_Signal == SIGHUP || p_Backend->TerminalGone()) {
        EndForLostTerminal();
        return false;
    }
    if (i_Signal != 0) {
        // A terminating signal: hand the terminal back, then let the signal do what it does.
        Shutdown();
        RaiseWithDefault(i_Signal);
        bl_Quit = true;
        return false;
    }
    if (bl_Resize) {
        p_Backend->Resized();
    }
    std::vector<Event> sli_Events;
    p_Backend->ReadEvents(sli_Events);
    if (p_Backend->TerminalGone()) {
        // Nothing typed can be answered any more, and nothing posted needs the screen.
        EndForLostTerminal();
        return false;
    }
    const int i_DropsBefore = i_InputDrops;
    ++i_Depth;
    // Before the input that came with them: what ends a test in the background comes first.
    bl_Changed = RunPosted() || bl_Changed;
    for (const Event& obj_Event : sli_Events) {
        if (obj_Event.kind == EventKind::Resize) {
            bl_Resize = true;
        } else if (i_InputDrops != i_DropsBefore) {
            continue;  // typed before a drop (DropInputTypedBefore) in this pass
        }
        HandleEvent(obj_Event);
    }
    --i_Depth;
    Sweep();
    if (bl_Quit) {
        return false;
    }
    if (bl_Changed || !sli_Events.empty()) {
        Paint(bl_Resize);
        if (p_Backend->TerminalGone()) {
            EndForLostTerminal();
            return false;
        }
    }
    return true;
}

void App::EndForLostTerminal() {
    bl_TerminalLost = true;
    bl_Quit = true;
    Shutdown();
}

void App::Run() {
    // The thread that runs the loop owns the screen while it runs.
    std::thread::id obj_Before = obj_LoopThread.exchange(std::this_thread::get_id());
    Paint(true);
    RunLoop();
    // Work still running in the background is bounded; the process must not end under it.
    JoinWorkers();
    obj_LoopThread = obj_Before;
}

void App::RunLoop() {
    while (!bl_Quit) {
        pollfd a_Fds[3];
        nfds_t n = 0;
        a_Fds[n++] = {a_Wake[0], POLLIN, 0};
        int i_Input = p_Backend->InputFd();
        if (i_Input >= 0) {
            a_Fds[n++] = {i_Input, POLLIN, 0};
        }
        // The screen's side only for its hang-up: asking for nothing still reports that.
        int i_Output = p_Backend->OutputFd();
        if (i_Output >= 0 && i_Output != i_Input) {
            a_Fds[n++] = {i_Output, 0, 0};
        }
        int i_Ready = ::poll(a_Fds, n, MsToNextTimer());
        if (i_Ready < 0 && errno != EINTR) {
            break;
        }
        bool bl_HungUp = false;
        for (nfds_t k = 1; k < n; ++k) {
            // With or without input still said to wait: the terminal is gone, and a loop that
            // read on would be woken again at once, for good.
            bl_HungUp = bl_HungUp || (a_Fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        if (bl_HungUp) {
            UiLock obj_Lock;
            EndForLostTerminal();
            break;
        }
        if (!ProcessPending()) {
            break;
        }
    }
}

}  // namespace tui
