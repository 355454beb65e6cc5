#pragma once
// The settings Orvanta last ran with. After a Start from the console's Start button that the
// server answers, the text conf/app.conf held at that Start is kept as conf/app.conf.good. When
// a later start fails, the written keys whose values differ from .good's can be put back: the
// offer after the stop box, and -restore. A restore is the one edit of conf/app.conf with the
// policy Restore (config/ConfigEdit.h): .good's values as the console takes them (a path
// without its quotes), only those that a setup page could store, only those lines; a key the
// console does not write is never touched.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigEdit.h"
#include "config/SettingsMerge.h"

// The largest .good that is read: far more than any conf/app.conf needs.
inline constexpr size_t i_MaxGoodBytes = 1024 * 1024;

// A written key whose value in conf/app.conf differs from .good's.
struct RestoreKey {
    std::string str_Key;
    std::string str_Now;   // conf/app.conf's value as the console takes it (ConsoleFileValues)
    std::string str_Good;  // .good's, the same way: what a restore writes
};

// The written keys that .good holds whose values differ from those of conf/app.conf, compared
// as the console takes them, in writer order.
std::vector<RestoreKey> GoodDifferences(std::string_view str_Conf, std::string_view str_Good);

// What a restore would do: the keys it puts back, and a note for each differing key it would
// not, with why (.good holds a value that no setup page stores).
struct RestorePlan {
    std::vector<RestoreKey> sli_Back;
    std::vector<EditLine> sli_Not;
};
RestorePlan PlanRestore(std::string_view str_Conf, std::string_view str_Good);

// Reads .good: a regular file (not a symbolic link, a directory or a FIFO) of at most
// i_MaxGoodBytes that is read whole and holds settings. False with the reason, which names
// conf/app.conf.good. t_Kept gets its modification time.
bool ReadGoodText(std::string& str_Text, std::time_t& t_Kept, Wording& obj_Why);

// What a restore would change now: both files read under the edit lock.
struct RestoreRead {
    std::optional<Wording> obj_Problem;  // why the files cannot be compared now
    RestorePlan obj_Plan;
    std::time_t t_Kept = 0;  // when .good was kept
};

// Another program holds the edit lock: the wait (at most the lock's 10 s) begins.
using WaitingSink = std::function<void()>;

// Takes the edit lock, reads both files and plans the restore. Off the loop: it waits for the
// lock.
RestoreRead ReadRestore(const WaitingSink& fn_Waiting = {});

// An offered key whose value in conf/app.conf changed after the offer (console forms).
struct RestoreConflict {
    std::string str_Key;
    std::string str_Now;   // what the file holds now
    std::string str_Then;  // what it held when the restore was offered
};

struct RestoreResult {
    EditResult obj_Edit;                       // the edit, its lines and its changes
    std::vector<RestoreConflict> sli_Changed;  // refused: offered keys changed since the offer
};

// The restore: with p_Offered, exactly those keys, with the values offered, and only while
// conf/app.conf still holds the values it held when they were offered (another console may
// have committed since); without, every key of PlanRestore (-restore). The record
// (RecordEdit, "System setup restored: ") is the caller's. obj_Retry ends the instructions of a
// problem ("run -restore again"). Off the loop.
// bl_NetFlowFunction: the NetFlow marker file is there, and the IPFIX port is compared too.
RestoreResult RestoreGoodSettings(const std::vector<RestoreKey>* p_Offered,
                                  const Wording& obj_Retry, bool bl_NetFlowFunction,
                                  const WaitingSink& fn_Waiting = {});

// The refusal of an offered restore whose keys changed since the offer.
Wording ChangedSinceOffer(const std::vector<RestoreConflict>& sli_Changed);

// conf/app.conf's text as it is at a Start, to be kept as .good once the server answers: read
// whole, at most i_MaxGoodBytes, and readable as settings; none otherwise. Off the loop.
std::optional<std::string> ReadConfToKeep();

// Keeps str_Text as .good under the edit lock, with conf/app.conf's owner, mode and ACLs, unless
// .good holds that text already. A .good that is not a regular file (a symbolic link, a
// directory) is left as it is. False with the reason; bl_Kept tells whether it was written.
// Off the loop.
bool KeepGoodText(std::string_view str_Text, bool& bl_Kept, std::string& str_Error);
