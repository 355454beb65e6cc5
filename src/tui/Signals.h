#pragma once
// The signals that the toolkit catches while a terminal back end has the screen. Every signal
// that ends the process hands the terminal back first:
//
// - SIGWINCH wakes the loop to take the new size.
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT, and the other signals that end a process by default
//   while nobody else handles them (SIGALRM, SIGUSR1, SIGPIPE, ...), go to the loop, which hands
//   the terminal back in order and then lets the signal take its default action. When the loop
//   is busy and has not done so within half a second, a watcher thread hands the terminal back
//   from the snapshot (Rescue.h) and takes the default action itself, so the process ends within
//   a second however the loop is stuck. SIGQUIT (Ctrl-\) is caught like the others rather than
//   read as a key: it still ends the console with a core dump, which is how an operator gets
//   the state of a hung program, and the terminal is usable afterwards.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGXCPU and SIGXFSZ: the handler runs on an
//   alternate stack (so that a stack overflow can run it), hands the terminal back from the
//   snapshot, and passes the signal on: to the handler that was there before (a sanitizer's,
//   which then reports as usual) or to the default action with its core dump.

#include <signal.h>
#include <termios.h>

#include <iterator>

namespace tui {

// Starts catching. Bytes for the loop go to i_WakeFd: 'W' for a new size, 'S' and the signal
// number for a signal that ends the process.
void CatchSignals(int i_WakeFd);
// Stops catching: the previous handlers are back and the watcher thread has ended.
void ReleaseSignals();

// Raises i_Signal with its default action, as the loop does once it has handed the terminal
// back; where the signal is blocked, it stays pending and the caller goes on.
void RaiseWithDefault(int i_Signal);

// SIGPIPE held back from the banner on until the mode is known. -set and -restore ignore it: a
// reader that went away must not end them between their write and the audit entry, and they
// tell standard error instead. Every other mode ends by it as it always has, at the latest once
// the mode is chosen.
class PipeSignalHold {
  public:
    PipeSignalHold();
    ~PipeSignalHold();
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;
    // bl_Ignore: SIGPIPE is ignored from now on (a pending one is dropped with it).
    void Release(bool bl_Ignore);

  private:
    sigset_t obj_Saved{};
    bool bl_Held = false;
};

// Echo off on the terminal of standard input for as long as it lives, and back on whatever ends
// the process meanwhile by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Ctrl-Z gives the shell
// its terminal back with echo on; once the job goes on, echo is off again and p_Prompt (a
// literal, written to standard error) asks anew, as the terminal dropped what was typed.
class EchoOff {
  public:
    explicit EchoOff(const char* p_Prompt);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    struct sigaction a_Previous[4]{};
    struct sigaction obj_PreviousStop {};
    bool bl_Changed = false;
    bool bl_Caught = false;
};

}  // namespace tui
