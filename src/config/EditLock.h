#pragma once
// The edit lock (FileEditLock: the lock of the directory that holds a file, conf/ for
// conf/app.conf) and the read of a file under it, so that editors of one file take turns and
// the second of two consoles reads what the first wrote.
//
// Every read-modify-replace of a file (EditTextFile; ReadLockedText and ReplaceIfStill under a
// FileEditLock) holds an exclusive advisory lock from the read to the end of the replace. The
// lock is flock() on the directory that holds the file, as the path names it (a link there is
// not followed: editors lock "conf" by hand), not on the file: the replace renames a new file
// over the old one, and a lock on the old file would stay with it, so that the next editor
// would lock the new file and not wait. The directory stays across the replace. The lock orders
// editors that take it, and keeps nobody else (a text editor, the server) from writing. Its
// descriptor is closed on exec, and programs that the console starts get no descriptor above 2
// at all, so no child ever holds it. Where it cannot be had (a directory that may be searched
// but not read, a file system without locks) the edit goes on without it, as before there was
// one.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

// How long FileEditLock waits for another editor by default: an edit holds the lock for the
// moment of a read and a replace.
inline constexpr std::chrono::milliseconds obj_EditLockWait{10000};

// The edit lock of one file, held from Acquire to Release or the end of the object. Being the
// lock of the file's directory, it is also the lock of every other file there. Not for sharing
// between threads; release it on the thread that took it.
class FileEditLock {
  public:
    FileEditLock() = default;
    ~FileEditLock();
    FileEditLock(const FileEditLock&) = delete;
    FileEditLock& operator=(const FileEditLock&) = delete;

    // Takes the lock for editing the file at str_Path, waiting up to obj_Wait while another
    // process or thread holds it. False with str_Error, and the lock not held, when the file's
    // directory cannot be opened ("open PATH: reason"), when this thread holds it already
    // ("lock PATH: Resource deadlock avoided": it would wait for itself, as EditTextFile called
    // under a held lock would), or when the wait ran out ("lock PATH: another program is still
    // editing it"). A lock held before is let go first.
    bool Acquire(const std::string& str_Path, std::string& str_Error,
                 std::chrono::milliseconds obj_Wait = obj_EditLockWait);
    // As Acquire, but when another program holds the lock, fn_Waiting is called first (to say
    // so) and then the wait begins; without one, nothing is said.
    bool AcquireSaying(const std::string& str_Path, const std::function<void()>& fn_Waiting,
                       std::string& str_Error);
    // Lets go of the lock; nothing when it is not held.
    void Release();
    bool IsHeld() const { return bl_Held; }
    // The path given to Acquire.
    const std::string& Path() const { return str_LockedPath; }

  private:
    std::string str_LockedPath;
    int i_DirFd = -1;  // the locked directory; -1 where none could be locked
    dev_t i_Dev = 0;
    ino_t i_Ino = 0;
    bool bl_Held = false;
};

// Reads the whole file of a held lock, opened for reading and writing as EditTextFile opens it
// (so a missing or write-protected file fails here). False with str_Error on failure, or when
// the lock is not held.
bool ReadLockedText(const FileEditLock& obj_Lock, std::string& str_Text, std::string& str_Error);
