/*
 * Stands in for a terminal with a locked event queue and a copy of the last canvas presented.
 * Injecting threads queue events and then write a byte to a pipe, whose read end the loop can wait
 * on; ReadEvents empties both. In the other direction, Present stores the frame and the screen
 * getters hand out copies of it.
 */
#include "tui/HeadlessBackend.h"

#include <fcntl.h>
#include <unistd.h>

namespace tui {

HeadlessBackend::HeadlessBackend(int i_Width, int i_Height) : obj_Size{i_Width, i_Height} {
    // Non-blocking at both ends: ReadEvents reads until the pipe is empty, and a writer never
    // waits on a full one.
    if (::pipe2(a_Pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        a_Pipe[0] = a_Pipe[1] = -1;
    }
}

HeadlessBackend::~HeadlessBackend() {
    for (int i_Fd : a_Pipe) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
    }
}

bool HeadlessBackend::Open(std::string& /*str_Error*/) {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    bl_Open = true;
    return true;
}

void HeadlessBackend::Close() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    bl_Open = false;
}

bool HeadlessBackend::IsOpen() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return bl_Open;
}

Size HeadlessBackend::ScreenSize() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return obj_Size;
}

void HeadlessBackend::ReadEvents(std::vector<Event>& sli_Events) {
    char a_Buf[256];
    // The pipe is drained before the queue. The other way round, an event injected between the two
    // steps would lose its wake-up byte and sit unnoticed.
    while (::read(a_Pipe[0], a_Buf, sizeof a_Buf) > 0) {
    }
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    while (!sli_Queue.empty()) {
        sli_Events.push_back(sli_Queue.front());
        sli_Queue.pop_front();
    }
}

void HeadlessBackend::DiscardInput() {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    std::erase_if(sli_Queue,
                  [](const Event& obj_Event) { return obj_Event.kind != EventKind::Resize; });
}

void HeadlessBackend::Present(const Canvas& obj_Canvas, std::optional<Point> obj_NewCursor,
                              bool bl_Full) {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    obj_Screen = obj_Canvas;
    obj_Cursor = obj_NewCursor;
    ++i_Presents;
    if (bl_Full) {
        ++i_FullPresents;
    }
}

// Queues no event: the byte only wakes the loop, which learns of the hang-up from TerminalGone.
void HeadlessBackend::HangUp() {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
        bl_Gone = true;
    }
    char c = 'h';
    (void)!::write(a_Pipe[1], &c, 1);
}

bool HeadlessBackend::TerminalGone() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return bl_Gone;
}

void HeadlessBackend::Inject(const Event& obj_Event) {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
        sli_Queue.push_back(obj_Event);
    }
    // Written after the push, so a woken loop finds the event. A failed write on a full pipe does
    // no harm, as the unread bytes still wake the loop.
    char c = 'e';
    (void)!::write(a_Pipe[1], &c, 1);
}

void HeadlessBackend::InjectBytes(std::string_view str_Bytes) {
    std::vector<Event> sli_Events;
    {
        std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
        for (char c : str_Bytes) {
            obj_Text.Push(static_cast<unsigned char>(c), sli_Events);
        }
        obj_Text.Flush(sli_Events);
    }
    // Inject takes the same non-recursive mutex, so the events are collected first and queued once
    // the lock is released.
    for (const Event& obj_Event : sli_Events) {
        Inject(obj_Event);
    }
}

void HeadlessBackend::SetSize(int i_Width, int i_Height) {
    {
        std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
        obj_Size = {i_Width, i_Height};
    }
    // The new size is already stored when the loop sees this event.
    Inject(Event::MakeResize());
}

Canvas HeadlessBackend::Screen() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return obj_Screen;
}

std::vector<std::string> HeadlessBackend::ScreenLines() const {
    return Screen().Text();
}

std::string HeadlessBackend::ScreenText() const {
    std::string str_Text;
    for (const std::string& str_Line : ScreenLines()) {
        str_Text += str_Line;
        // The last line gets one too: "ab" and "cd" give "ab\ncd\n".
        str_Text += '\n';
    }
    return str_Text;
}

std::optional<Point> HeadlessBackend::Cursor() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return obj_Cursor;
}

int HeadlessBackend::PresentCount() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return i_Presents;
}

int HeadlessBackend::FullPresentCount() const {
    std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
    return i_FullPresents;
}

}  // namespace tui
