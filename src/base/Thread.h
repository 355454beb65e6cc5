#pragma once
// Every thread of the console starts here, under a name, so that a list of the process's threads
// (/proc/PID/task, a debugger, a core dump) tells what each one is. Beside every call stands who
// joins the thread, or why it is left to itself: a detached thread must touch nothing that the
// end of the process frees, since it may still run while the process ends.

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

// Starts fn on a new thread named a_Name. The name is set by the thread itself before fn runs
// and by the caller before this returns, so that it shows from then on whichever runs first.
// An empty (not joinable) thread when the system starts none; the caller decides what then.
template <std::size_t N, typename F>
std::thread StartThread(const char (&a_Name)[N], F&& fn) {
    static_assert(N <= 16, "the system keeps 15 characters of a thread's name");
    std::thread obj_Thread;
    try {
        obj_Thread = std::thread([p_Name = &a_Name[0], fn = std::forward<F>(fn)]() mutable {
            ::pthread_setname_np(::pthread_self(), p_Name);
            fn();
        });
    } catch (const std::system_error&) {
        return std::thread();
    }
    ::pthread_setname_np(obj_Thread.native_handle(), a_Name);
    return obj_Thread;
}
