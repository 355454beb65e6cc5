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

namespace tui {

// Starts catching. Bytes for the loop go to i_WakeFd: 'W' for a new size, 'S' and the signal
// number for a signal that ends the process.
void CatchSignals(int i_WakeFd);
// Stops catching: the previous handlers are back and the watcher thread has ended.
void ReleaseSignals();

}  // namespace tui
