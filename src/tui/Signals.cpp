#include "tui/Signals.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/Thread.h"
#include "tui/Rescue.h"

namespace tui {

namespace {

// Always caught: the terminal's own signals and the usual ways to end a program.
constexpr int a_EndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// Caught only while they would end the process: a library that handles or ignores one of
// them keeps it.
constexpr int a_OtherEndingSignals[] = {SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,  SIGVTALRM,
                                        SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// Raised by the program's own faults (or sent as if they were): handed on once the terminal
// is back.
constexpr int a_FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,
                                  SIGABRT, SIGSYS, SIGXCPU, SIGXFSZ};

// How long the loop has to hand the terminal back in order before the watcher does it, and
// how long a hand-back of the loop's that has started may take before it is overtaken.
constexpr long kLoopGraceMs = 500;
constexpr long kHandBackGraceMs = 400;

struct sigaction a_OldActions[NSIG];
bool a_Caught[NSIG] = {};
bool bl_Catching = false;

// Where the handler wakes the loop; -1 while nothing is caught.
volatile sig_atomic_t i_LoopWakeFd = -1;
// The first signal that asked to end the process, 0 before one came.
std::atomic<int> i_Ending{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");
std::atomic<bool> bl_StopWatcher{false};
sem_t obj_WatcherWake;
std::thread obj_Watcher;

alignas(16) char a_AltStack[64 * 1024];

void OnEndingSignal(int i_Signal) {
    int i_SavedErrno = errno;
    int i_Fd = i_LoopWakeFd;
    if (i_Signal == SIGWINCH) {
        if (i_Fd >= 0) {
            char c = 'W';
            (void)!::write(i_Fd, &c, 1);
        }
    } else {
        if (i_Fd >= 0) {
            char a_Msg[2] = {'S', static_cast<char>(i_Signal)};
            (void)!::write(i_Fd, a_Msg, 2);
        }
        int i_None = 0;
        i_Ending.compare_exchange_strong(i_None, i_Signal);
        ::sem_post(&obj_WatcherWake);
    }
    errno = i_SavedErrno;
}

bool IsHandler(const struct sigaction& obj_Action) {
    if (obj_Action.sa_flags & SA_SIGINFO) {
        return obj_Action.sa_sigaction != nullptr;
    }
    return obj_Action.sa_handler != SIG_DFL && obj_Action.sa_handler != SIG_IGN;
}

void OnFatalSignal(int i_Signal, siginfo_t* p_Info, void* p_Context) {
    int i_SavedErrno = errno;
    RescueTerminal(true);
    const struct sigaction obj_Old = a_OldActions[i_Signal];
    if (IsHandler(obj_Old)) {
        // Someone's handler was there first (the address sanitizer's, say): it has the signal
        // from now on, and it reports and ends the process as it would have.
        ::sigaction(i_Signal, &obj_Old, nullptr);
        if (obj_Old.sa_flags & SA_SIGINFO) {
            obj_Old.sa_sigaction(i_Signal, p_Info, p_Context);
        } else {
            obj_Old.sa_handler(i_Signal);
        }
    } else {
        // The default action with its core dump: a fault happens again when this returns, and
        // a signal that was sent is sent once more (it stays pending until this returns).
        struct sigaction obj_Default {};
        obj_Default.sa_handler = SIG_DFL;
        sigemptyset(&obj_Default.sa_mask);
        ::sigaction(i_Signal, &obj_Default, nullptr);
        ::raise(i_Signal);
    }
    errno = i_SavedErrno;
}

// Waits for a post to the watcher, until the deadline when one is given; false on timeout.
bool WaitForWake(const timespec* p_Deadline) {
    for (;;) {
        int i_Result = p_Deadline == nullptr
                           ? ::sem_wait(&obj_WatcherWake)
                           : ::sem_clockwait(&obj_WatcherWake, CLOCK_MONOTONIC, p_Deadline);
        if (i_Result == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

timespec After(const timespec& obj_From, long i_Ms) {
    timespec t = obj_From;
    t.tv_sec += i_Ms / 1000;
    t.tv_nsec += (i_Ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

[[noreturn]] void TakeDefaultAction(int i_Signal) {
    struct sigaction obj_Default {};
    obj_Default.sa_handler = SIG_DFL;
    sigemptyset(&obj_Default.sa_mask);
    ::sigaction(i_Signal, &obj_Default, nullptr);
    sigset_t obj_Set;
    sigemptyset(&obj_Set);
    sigaddset(&obj_Set, i_Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &obj_Set, nullptr);
    ::raise(i_Signal);
    ::_exit(128 + i_Signal);  // only for a signal whose default action does not end the process
}

// The watcher: after a signal that ends the process, gives the loop its grace time and then
// ends the process itself with the terminal handed back.
void Watch() {
    for (;;) {
        WaitForWake(nullptr);
        if (bl_StopWatcher.load()) {
            return;
        }
        int i_Signal = i_Ending.load();
        if (i_Signal == 0) {
            continue;
        }
        timespec obj_Now{};
        ::clock_gettime(CLOCK_MONOTONIC, &obj_Now);
        timespec obj_Deadline = After(obj_Now, kLoopGraceMs);
        while (!bl_StopWatcher.load() && WaitForWake(&obj_Deadline)) {
        }
        if (bl_StopWatcher.load()) {
            return;  // the loop has handed the terminal back and ends the process itself
        }
        if (!RescueTerminal(false) && HandBackUnderWay()) {
            // The loop's hand-back has started: it gets a little longer before it is taken
            // to be stuck.
            timespec obj_Last = After(obj_Deadline, kHandBackGraceMs);
            while (HandBackUnderWay() && !bl_StopWatcher.load() && Before(obj_Now, obj_Last)) {
                ::usleep(10000);
                ::clock_gettime(CLOCK_MONOTONIC, &obj_Now);
            }
            if (bl_StopWatcher.load()) {
                return;
            }
            RescueTerminal(true);
        }
        TakeDefaultAction(i_Signal);
    }
}

void Catch(int i_Signal, void (*fn_Handler)(int)) {
    struct sigaction obj_Action {};
    obj_Action.sa_handler = fn_Handler;
    sigemptyset(&obj_Action.sa_mask);
    obj_Action.sa_flags = SA_RESTART;
    a_Caught[i_Signal] = ::sigaction(i_Signal, &obj_Action, &a_OldActions[i_Signal]) == 0;
}

void CatchFatal(int i_Signal) {
    struct sigaction obj_Old {};
    if (::sigaction(i_Signal, nullptr, &obj_Old) != 0 || obj_Old.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction obj_Action {};
    obj_Action.sa_sigaction = OnFatalSignal;
    sigemptyset(&obj_Action.sa_mask);
    obj_Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    a_Caught[i_Signal] = ::sigaction(i_Signal, &obj_Action, &a_OldActions[i_Signal]) == 0;
}

// A stack for the fatal handlers of this thread (the loop's), unless it has one already (the
// address sanitizer sets up its own). It stays for the life of the process.
void EnsureAltStack() {
    stack_t obj_Old{};
    if (::sigaltstack(nullptr, &obj_Old) != 0 || !(obj_Old.ss_flags & SS_DISABLE)) {
        return;
    }
    stack_t obj_Stack{};
    obj_Stack.ss_sp = a_AltStack;
    obj_Stack.ss_size = sizeof a_AltStack;
    ::sigaltstack(&obj_Stack, nullptr);
}

}  // namespace

void CatchSignals(int i_WakeFd) {
    if (bl_Catching) {
        return;
    }
    static const bool bl_SemReady = ::sem_init(&obj_WatcherWake, 0, 0) == 0;
    if (!bl_SemReady) {
        return;
    }
    while (::sem_trywait(&obj_WatcherWake) == 0) {
    }
    i_Ending = 0;
    bl_StopWatcher = false;
    i_LoopWakeFd = i_WakeFd;
    // Joined by ReleaseSignals. Without it (no thread to be had) a signal still reaches the
    // loop; only a loop stuck for good would then keep the terminal.
    obj_Watcher = StartThread("SignalWatch", Watch);
    EnsureAltStack();
    Catch(SIGWINCH, OnEndingSignal);
    for (int i_Signal : a_EndingSignals) {
        Catch(i_Signal, OnEndingSignal);
    }
    for (int i_Signal : a_OtherEndingSignals) {
        struct sigaction obj_Old {};
        if (::sigaction(i_Signal, nullptr, &obj_Old) == 0 && !(obj_Old.sa_flags & SA_SIGINFO) &&
            obj_Old.sa_handler == SIG_DFL) {
            Catch(i_Signal, OnEndingSignal);
        }
    }
    for (int i_Signal : a_FatalSignals) {
        CatchFatal(i_Signal);
    }
    bl_Catching = true;
}

void ReleaseSignals() {
    if (!bl_Catching) {
        return;
    }
    for (int i_Signal = 1; i_Signal < NSIG; ++i_Signal) {
        if (a_Caught[i_Signal]) {
            ::sigaction(i_Signal, &a_OldActions[i_Signal], nullptr);
            a_Caught[i_Signal] = false;
        }
    }
    i_LoopWakeFd = -1;
    bl_StopWatcher = true;
    ::sem_post(&obj_WatcherWake);
    if (obj_Watcher.joinable()) {
        obj_Watcher.join();
    }
    bl_Catching = false;
}

namespace {

// The terminal's modes while echo is off, put back by a signal that ends the process meanwhile.
struct termios obj_SavedModes {};
// The modes without echo, put back when the job is continued after a stop.
struct termios obj_QuietModes {};
// The prompt to write again after a stop (a literal of the caller's).
const char* p_EchoPrompt = "";

void RestoreModesAndEnd(int i_Signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &obj_SavedModes);
    RaiseWithDefault(i_Signal);
}

// Ctrl-Z at the prompt: the shell gets its terminal back with echo on, and once the job goes
// on, echo is off again and the prompt asks anew (the terminal dropped what was typed).
void StopWithModesBack(int) {
    const int i_Errno = errno;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &obj_SavedModes);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t obj_Stop;
    sigemptyset(&obj_Stop);
    sigaddset(&obj_Stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &obj_Stop, nullptr);
    ::raise(SIGTSTP);  // the process stops here until it is continued
    ::signal(SIGTSTP, &StopWithModesBack);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &obj_QuietModes);
    (void)!::write(STDERR_FILENO, "\n", 1);
    (void)!::write(STDERR_FILENO, p_EchoPrompt, std::strlen(p_EchoPrompt));
    errno = i_Errno;
}

}  // namespace

EchoOff::EchoOff(const char* p_Prompt) {
    static_assert(std::size(a_EndingSignals) == std::size(decltype(a_Previous){}),
                  "one previous action for each ending signal");
    p_EchoPrompt = p_Prompt;
    if (::tcgetattr(STDIN_FILENO, &obj_SavedModes) != 0) {
        return;
    }
    struct sigaction obj_Act {};
    obj_Act.sa_handler = &RestoreModesAndEnd;
    sigemptyset(&obj_Act.sa_mask);
    for (size_t i = 0; i < std::size(a_EndingSignals); ++i) {
        ::sigaction(a_EndingSignals[i], &obj_Act, &a_Previous[i]);
    }
    obj_QuietModes = obj_SavedModes;
    obj_QuietModes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    obj_QuietModes.c_lflag |= ECHONL;
    struct sigaction obj_Stop {};
    obj_Stop.sa_handler = &StopWithModesBack;
    sigemptyset(&obj_Stop.sa_mask);
    ::sigaction(SIGTSTP, &obj_Stop, &obj_PreviousStop);
    bl_Changed = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &obj_QuietModes) == 0;
    bl_Caught = true;
}

EchoOff::~EchoOff() {
    if (bl_Changed) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &obj_SavedModes);
    }
    if (bl_Caught) {
        for (size_t i = 0; i < std::size(a_EndingSignals); ++i) {
            ::sigaction(a_EndingSignals[i], &a_Previous[i], nullptr);
        }
        ::sigaction(SIGTSTP, &obj_PreviousStop, nullptr);
    }
}

PipeSignalHold::PipeSignalHold() {
    sigset_t obj_Pipe;
    sigemptyset(&obj_Pipe);
    sigaddset(&obj_Pipe, SIGPIPE);
    bl_Held = ::sigprocmask(SIG_BLOCK, &obj_Pipe, &obj_Saved) == 0;
}

PipeSignalHold::~PipeSignalHold() {
    Release(false);
}

void PipeSignalHold::Release(bool bl_Ignore) {
    if (bl_Ignore) {
        ::signal(SIGPIPE, SIG_IGN);  // a pending one is dropped with it
    }
    if (bl_Held) {
        bl_Held = false;
        ::sigprocmask(SIG_SETMASK, &obj_Saved, nullptr);
    }
}

void RaiseWithDefault(int i_Signal) {
    ::signal(i_Signal, SIG_DFL);
    ::raise(i_Signal);
}

}  // namespace tui
