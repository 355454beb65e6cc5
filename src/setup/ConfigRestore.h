#pragma once
// The settings Orvanta last ran with. After a Start from the console's Start button that the
// server answers, the text conf/app.conf held at that Start is kept as conf/app.conf.good. When
// a later start fails, the written keys whose values differ from .good's can be put back: the
// offer after the stop box, and -restore. A restore writes as the commit writes (the edit lock,
// only those lines, read back, .prev kept) and never touches a key the console does not write.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsMerge.h"

// str_Pwd/conf/app.conf.good.
std::string GoodConfigFilePath();

// The largest .good that is read: far more than any conf/app.conf needs.
inline constexpr size_t i_MaxGoodBytes = 1024 * 1024;

// A written key whose value in conf/app.conf differs from .good's.
struct RestoreKey {
    std::string str_Key;
    std::string str_Now;      // conf/app.conf's value as the console takes it (ConsoleFileValues)
    std::string str_Good;     // .good's, the same way
    std::string str_GoodRaw;  // .good's value as its line holds it: what a restore writes
};

// The written keys that .good holds whose values differ from those of conf/app.conf, compared
// as the console takes them, in writer order.
std::vector<RestoreKey> GoodDifferences(std::string_view str_Conf, std::string_view str_Good);

// Reads .good: a regular file (not a symbolic link, a directory or a FIFO) of at most
// i_MaxGoodBytes that is read whole and holds settings. False with the reason, which names
// conf/app.conf.good. t_Kept gets its modification time.
bool ReadGoodText(std::string& str_Text, std::time_t& t_Kept, std::string& str_Why);

// What a restore would change now: both files read under the edit lock.
struct RestoreRead {
    std::string str_Problem;  // why nothing can be restored; empty when it can
    std::vector<RestoreKey> sli_Keys;
    std::time_t t_Kept = 0;  // when .good was kept
};

// Another program holds the edit lock: the wait (at most the lock's 10 s) begins.
using WaitingSink = std::function<void()>;

// Takes the edit lock, reads both files and compares them. Off the loop: it waits for the lock.
RestoreRead ReadRestore(const WaitingSink& fn_Waiting = {});

// An offered key whose value in conf/app.conf changed after the offer (console forms).
struct RestoreConflict {
    std::string str_Key;
    std::string str_Now;   // what the file holds now
    std::string str_Then;  // what it held when the restore was offered
};

struct RestoreResult {
    enum class Outcome {
        Restored,  // written: sli_Changes, str_Written
        Nothing,   // every written key already holds .good's value
        Refused,   // sli_Problems say why; nothing was written
        Failed,    // the write failed (str_Error); it gets the audit entry "Fail"
    };
    Outcome e_Outcome = Outcome::Refused;
    std::vector<SettingChange> sli_Changes;    // the keys written, in writer order
    std::vector<std::string> sli_Problems;     // "KEY: why" or "conf/app.conf...: why"
    std::vector<RestoreConflict> sli_Changed;  // refused: offered keys changed since the offer
    std::string str_Error;
    std::string str_Written;  // conf/app.conf's text after the write
};

// Under the edit lock: reads conf/app.conf and .good and gives the differing written keys
// .good's values through the commit's write path. With p_Offered, exactly those keys, with the
// values offered, and only while conf/app.conf still holds the values it held when they were
// offered (another console may have committed since); without, every differing key (-restore).
// The lock is let go before it returns: the audit entry (RestoreAuditText) is the caller's.
// str_Retry ends the instructions of a problem ("run -restore again"). Off the loop.
RestoreResult RestoreGoodSettings(const std::vector<RestoreKey>* p_Offered,
                                  std::string_view str_Retry, const WaitingSink& fn_Waiting = {});

// "System setup restored: HttpPort, SyslogPort."
std::string RestoreAuditText(const std::vector<SettingChange>& sli_Changes);

// conf/app.conf's text as it is at a Start, to be kept as .good once the server answers: read
// whole, at most i_MaxGoodBytes, and readable as settings; none otherwise. Off the loop.
std::optional<std::string> ReadConfToKeep();

// Keeps str_Text as .good under the edit lock, with conf/app.conf's owner, mode and ACLs, unless
// .good holds that text already. A .good that is not a regular file (a symbolic link, a
// directory) is left as it is. False with the reason; bl_Kept tells whether it was written.
// Off the loop.
bool KeepGoodText(std::string_view str_Text, bool& bl_Kept, std::string& str_Error);
