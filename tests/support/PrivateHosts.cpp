/*
 * Runs a function in a forked child that sees replacements for two files in /etc, and brings its
 * string back through a pipe. The parent writes the replacements and forks; the child binds them
 * over the real files in its own mount namespace, calls the function and writes the result. The
 * parent reads until end of file or the deadline, then reaps the child and turns its exit status
 * into the outcome.
 */
#include "support/PrivateHosts.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "support/Process.h"

namespace testsupport {

namespace {

void WriteAll(int i_Fd, const std::string& str_Text) {
    // A pipe may take only part of the text: if 4 of 10 bytes go through, the next write offers
    // the other 6.
    for (size_t i_Done = 0; i_Done < str_Text.size();) {
        ssize_t i_Sent = ::write(i_Fd, str_Text.data() + i_Done, str_Text.size() - i_Done);
        if (i_Sent < 0 && errno == EINTR) {
            continue;
        }
        if (i_Sent <= 0) {
            return;
        }
        i_Done += static_cast<size_t>(i_Sent);
    }
}

// In the child: the private hosts file, then fn. Never returns.
[[noreturn]] void RunChild(int i_Out, const TempDir& obj_Dir,
                           const std::function<std::string()>& fn) {
    auto Fail = [&](const char* p_Step) {
        // Saved first, because building the message may change errno. Exit status 2 marks a failed
        // set-up step, 3 an exception from fn.
        int i_Errno = errno;
        WriteAll(i_Out, std::string(p_Step) + ": " + std::strerror(i_Errno));
        ::_exit(2);
    };
    if (::unshare(CLONE_NEWNS) != 0) {
        Fail("unshare(CLONE_NEWNS)");
    }
    // Mounts made here must not reach the host's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Fail("making / private");
    }
    for (const char* p_Name : {"hosts", "resolv.conf"}) {
        std::string str_Target = std::string("/etc/") + p_Name;
        if (::mount((obj_Dir / p_Name).c_str(), str_Target.c_str(), nullptr, MS_BIND, nullptr) !=
            0) {
            Fail(("binding a file over " + str_Target).c_str());
        }
    }
    int i_Status = 0;
    std::string str_Result;
    try {
        str_Result = fn();
    } catch (const std::exception& obj_Error) {
        str_Result = std::string("exception: ") + obj_Error.what();
        i_Status = 3;
    }
    WriteAll(i_Out, str_Result);
    // No exit handlers: they belong to the test process.
    ::_exit(i_Status);
}

}  // namespace

ChildRun RunWithHosts(const std::string& str_Hosts, const std::function<std::string()>& fn,
                      std::chrono::milliseconds obj_Limit, const std::string& str_ResolvConf) {
    // Lives until the child is reaped. The child has a copy of this object too, but leaves by
    // _exit, so only the parent's destructor removes the directory.
    TempDir obj_Dir;
    WriteFile(obj_Dir / "hosts", str_Hosts);
    WriteFile(obj_Dir / "resolv.conf", str_ResolvConf);
    int a_Pipe[2];
    if (::pipe2(a_Pipe, O_CLOEXEC) != 0) {
        return {false, std::string("pipe: ") + std::strerror(errno)};
    }
    pid_t i_Pid = ::fork();
    if (i_Pid < 0) {
        ::close(a_Pipe[0]);
        ::close(a_Pipe[1]);
        return {false, std::string("fork: ") + std::strerror(errno)};
    }
    if (i_Pid == 0) {
        ::close(a_Pipe[0]);
        RunChild(a_Pipe[1], obj_Dir, fn);
    }
    ::close(a_Pipe[1]);
    ChildRun obj_Run;
    bool bl_TimedOut = false;
    auto t_End = std::chrono::steady_clock::now() + obj_Limit;
    for (;;) {
        // The limit covers the whole run: with 60 s and output after 20 s, the next poll gets
        // about 40000 ms.
        auto i_Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          t_End - std::chrono::steady_clock::now())
                          .count();
        pollfd obj_Poll{a_Pipe[0], POLLIN, 0};
        int i_Ready = i_Left > 0 ? ::poll(&obj_Poll, 1, static_cast<int>(i_Left)) : 0;
        if (i_Ready < 0 && errno == EINTR) {
            continue;
        }
        if (i_Ready <= 0) {
            bl_TimedOut = true;
            ::kill(i_Pid, SIGKILL);
            break;
        }
        char a_Buf[4096];
        ssize_t i_Read = ::read(a_Pipe[0], a_Buf, sizeof a_Buf);
        if (i_Read < 0 && errno == EINTR) {
            continue;
        }
        // End of file comes once no write end is open, which is why the parent closed its own
        // after the fork.
        if (i_Read <= 0) {
            break;
        }
        obj_Run.str_Result.append(a_Buf, static_cast<size_t>(i_Read));
    }
    ::close(a_Pipe[0]);
    int i_Status = 0;
    while (::waitpid(i_Pid, &i_Status, 0) < 0 && errno == EINTR) {
    }
    // Tested first, because the SIGKILL sent above would otherwise be reported as an ordinary
    // death by signal.
    if (bl_TimedOut) {
        obj_Run.str_Result =
            "the child was killed at the time limit; it had written: " + obj_Run.str_Result;
    } else if (WIFSIGNALED(i_Status)) {
        obj_Run.str_Result = "the child died of signal " + std::to_string(WTERMSIG(i_Status)) +
                             "; it had written: " + obj_Run.str_Result;
    } else {
        obj_Run.bl_Ok = WIFEXITED(i_Status) && WEXITSTATUS(i_Status) == 0;
    }
    return obj_Run;
}

std::string FirstAddress(const std::string& str_Name) {
    addrinfo obj_Hints{};
    // Without a socket type the list would repeat an address for several types. The family stays
    // open, so ::1 can come first.
    obj_Hints.ai_socktype = SOCK_STREAM;
    addrinfo* p_List = nullptr;
    if (::getaddrinfo(str_Name.c_str(), nullptr, &obj_Hints, &p_List) != 0) {
        return "no address";
    }
    char a_Text[NI_MAXHOST] = "no address";
    ::getnameinfo(p_List->ai_addr, p_List->ai_addrlen, a_Text, sizeof a_Text, nullptr, 0,
                  NI_NUMERICHOST);
    ::freeaddrinfo(p_List);
    return a_Text;
}

}  // namespace testsupport
