#include "tui/Rescue.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace tui {

namespace {

enum : int { kIdle, kArmed, kHandingBack, kRescued };

std::atomic<int> i_State{kIdle};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");

// Written only while the state is kIdle, read only after it was seen kArmed or kHandingBack.
int i_RescueFd = -1;
struct termios obj_RescueModes;
char a_Leave[512];
size_t i_LeaveSize = 0;

void WriteAll(int i_Fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t i_Done = ::write(i_Fd, p, n);
        if (i_Done < 0 && errno == EINTR) {
            continue;
        }
        if (i_Done <= 0) {
            return;  // the terminal is gone: nothing more to do for it
        }
        p += i_Done;
        n -= static_cast<size_t>(i_Done);
    }
}

}  // namespace

void ArmRescue(int i_Fd, const struct termios& obj_Modes, std::string_view str_Leave) {
    if (i_State.load() != kIdle) {
        return;
    }
    i_RescueFd = i_Fd;
    obj_RescueModes = obj_Modes;
    i_LeaveSize = std::min(str_Leave.size(), sizeof a_Leave);
    std::memcpy(a_Leave, str_Leave.data(), i_LeaveSize);
    i_State.store(kArmed);
}

bool BeginHandBack() {
    int i_Seen = kArmed;
    return i_State.compare_exchange_strong(i_Seen, kHandingBack) || i_Seen != kRescued;
}

void EndHandBack() {
    int i_Seen = kHandingBack;
    i_State.compare_exchange_strong(i_Seen, kIdle);
}

bool HandBackUnderWay() {
    return i_State.load() == kHandingBack;
}

bool RescueTerminal(bool bl_Overtake) {
    int i_Seen = kArmed;
    if (!i_State.compare_exchange_strong(i_Seen, kRescued)) {
        if (!bl_Overtake || i_Seen != kHandingBack ||
            !i_State.compare_exchange_strong(i_Seen, kRescued)) {
            return false;
        }
    }
    int i_SavedErrno = errno;
    WriteAll(i_RescueFd, a_Leave, i_LeaveSize);
    // TCSANOW: a terminal whose output is held (Ctrl-S) would keep TCSADRAIN waiting.
    ::tcsetattr(i_RescueFd, TCSANOW, &obj_RescueModes);
    errno = i_SavedErrno;
    return true;
}

}  // namespace tui
