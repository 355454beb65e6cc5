#pragma once
// One thread owns the screen: the App's loop thread. It alone builds, changes, opens and closes
// widgets and windows, so the loop never draws a window that another thread is changing. The
// loop thread is the thread that runs App::Run while it runs, and otherwise the thread that
// made the App: start-up before the loop, or a test that drives the App itself. Another thread
// hands its change to the loop (App::Post, RunOnLoop in App.h).
//
// The debug and sanitizer builds (ORV_CHECK_LOOP_THREAD) check the rule at every change of a
// widget or window: a change from another thread hands the terminal back, names what was
// changed, and aborts. Other builds check nothing.

namespace tui {

// Whether the calling thread may change widgets and windows now: it is the loop thread of the
// current App, or there is no App.
bool OnLoopThread();

// Aborts with a report naming p_What unless OnLoopThread().
void ExpectLoopThread(const char* p_What);

}  // namespace tui

#if defined(ORV_CHECK_LOOP_THREAD)
#define ORV_LOOP_THREAD_ONLY() ::tui::ExpectLoopThread(__PRETTY_FUNCTION__)
#else
#define ORV_LOOP_THREAD_ONLY() ((void)0)
#endif
