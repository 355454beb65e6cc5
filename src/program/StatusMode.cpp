/*
 * Reports whether the server runs, by one of two paths that the discovery mode selects. The direct
 * path asks the one control port on this host. The other reads the registrations from etcd, asks
 * the addresses found there, prints a table of them and sums up the answers. Both end with a line
 * beginning "Orvanta:" and return the matching exit status.
 */
#include "program/StatusMode.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/FileText.h"
#include "program/CommandLine.h"
#include "program/Instances.h"
#include "rpc/ClientDial.h"
#include "rpc/EtcdDiscovery.h"
#include "rpc/Lrpc.h"
#include "rpc/RunningCheck.h"
#include "tui/Text.h"

namespace {

// The numbers are the ones init scripts use for their status action, so scripts may depend on
// them.
constexpr int i_Running = 0;
constexpr int i_NotRunning = 3;
constexpr int i_Unknown = 4;

// etcd has this long to give the first read of the prefix once it took the connection.
constexpr std::chrono::seconds obj_ReadLimit{3};

// A column of the table is at most this wide; a longer text is cut ("...").
constexpr int i_MaxColumn = 64;

// The result of the write is dropped, so the exit status tells the server's state even when the
// output cannot be written.
void Line(const std::string& str_Text) {
    WriteAll(STDOUT_FILENO, str_Text + "\n");
}

// Passed to RowStatus as its text function; it hands the text back unchanged, which keeps the
// table untranslated.
std::string English(const std::string& str_Text) {
    return str_Text;
}

// A thousand instances are a thousand connections at once: the soft limit of open files goes
// up to the hard one (the process ends after the report).
void RoomForConnections() {
    rlimit obj_Limit{};
    if (::getrlimit(RLIMIT_NOFILE, &obj_Limit) == 0 && obj_Limit.rlim_cur < obj_Limit.rlim_max) {
        obj_Limit.rlim_cur = std::min<rlim_t>(obj_Limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &obj_Limit);
    }
}

int DirectStatus(std::int64_t i_Port) {
    const std::string str_Address = JoinHostPort("127.0.0.1", i_Port);
    // Without a port in 1 to 65535 nothing can be asked, so 0 or 65536 gives "unknown" rather than
    // "not running".
    if (i_Port < 1 || i_Port > 65535) {
        Line("Orvanta: state unknown (conf/app.conf gives no usable LrpcPort)");
        return i_Unknown;
    }
    RunningAnswer obj_Answer = AskRunningDirect(i_Port, obj_RunningCheckLimit);
    if (obj_Answer.bl_Answered) {
        Line("Orvanta: running (" + str_Address + ", answered in " +
             std::to_string(obj_Answer.obj_Took.count()) + " ms)");
        return i_Running;
    }
    Line("Orvanta: not running (" + str_Address + ": " + EscapeForTerminal(obj_Answer.str_Reason) +
         ")");
    return i_NotRunning;
}

// The table: a mark for this host's row, then the columns, each as wide as its widest text.
void PrintTable(const InstanceTable& obj_Table, const std::vector<RunningAnswer>& sli_Answers) {
    using Cells = std::array<std::string, 8>;
    std::vector<Cells> sli_Lines = {
        {"KEY", "INSTANCEID", "NAME", "VERSION", "ADDRESS", "WEIGHT", "TIME", "STATUS"}};
    for (const InstanceRow& obj_Row : obj_Table.sli_Rows) {
        // i_Target is an index into sli_Answers, which has to be in the order of the table's
        // sli_Targets. A row with a negative index, or one marked as having the same address, gets
        // null, and TookText and RowStatus must cope with that.
        const RunningAnswer* p_Answer =
            obj_Row.i_Target >= 0 && obj_Row.e_Use != RegisteredKey::Use::SameAddress
                ? &sli_Answers[static_cast<std::size_t>(obj_Row.i_Target)]
                : nullptr;
        std::string str_Key =
            obj_Row.e_Use == RegisteredKey::Use::KeyGone ? "(key deleted)" : obj_Row.str_Key;
        sli_Lines.push_back({str_Key, obj_Row.str_InstanceId, obj_Row.str_Name, obj_Row.str_Version,
                             obj_Row.str_Address, obj_Row.str_Weight, TookText(p_Answer),
                             RowStatus(obj_Row, p_Answer, &English)});
    }
    std::array<int, 8> a_Width{};
    for (const Cells& a_Cells : sli_Lines) {
        // The last column, STATUS, is neither measured nor padded, so its text is printed whole.
        // The headings are measured like the rows: WEIGHT is at least 6 wide even if every weight
        // is "1", and a 90-column key counts as 64.
        for (std::size_t i = 0; i + 1 < a_Cells.size(); ++i) {
            a_Width[i] = std::max(a_Width[i], std::min(tui::TextWidth(a_Cells[i]), i_MaxColumn));
        }
    }
    for (std::size_t k = 0; k < sli_Lines.size(); ++k) {
        const bool bl_Mark = k > 0 && obj_Table.sli_Rows[k - 1].bl_ThisHost;
        std::string str_Line = bl_Mark ? "* " : "  ";
        for (std::size_t i = 0; i + 1 < sli_Lines[k].size(); ++i) {
            str_Line += FitColumns(sli_Lines[k][i], a_Width[i]) + "  ";
        }
        Line(str_Line + sli_Lines[k].back());
    }
}

int DiscoveryStatus(std::int64_t i_LrpcPort) {
    const std::string str_Etcd = "etcd at " + JoinHostPort("127.0.0.1", I_etcdPort.load());
    auto [p_Conn, obj_Err] = DialToServerByTest(i_LrpcPort, *p_NodeInfo);
    // The cast gives null for an empty connection as well as for one of another kind; the test
    // below must come before the wait uses the pointer.
    auto p_Discovery = std::dynamic_pointer_cast<DiscoveryConn>(p_Conn);
    std::string str_Problem;
    if (obj_Err || p_Discovery == nullptr) {
        str_Problem = DialReason(obj_Err.Message());
    } else if (!p_Discovery->WaitForFirstRead(std::chrono::steady_clock::now() + obj_ReadLimit)) {
        // The 3 s is written out here, so it has to change together with obj_ReadLimit.
        str_Problem = "no answer to the read within 3 s";
    }
    if (!str_Problem.empty()) {
        Line(str_Etcd + ": not answering (" + EscapeForTerminal(str_Problem) + ")");
        Line("Orvanta: state unknown (etcd does not answer)");
        // Instances may well run while etcd is silent, hence "unknown" and not "not running".
        return i_Unknown;
    }
    Line(str_Etcd + ": answering");
    // The view is taken only after the first read has arrived; earlier, an empty one could not be
    // told from a prefix without registrations.
    InstanceTable obj_Table = DiscoveryTable(p_Discovery->View(), i_LrpcPort);
    // A parked address gets a connection of the check's own: its failure is the reason shown.
    std::vector<RunningAnswer> sli_Answers =
        AskRunning(obj_Table.sli_Targets, obj_RunningCheckLimit);
    std::size_t i_Registered = 0;
    for (const InstanceRow& obj_Row : obj_Table.sli_Rows) {
        // Deleted keys keep their row in the table but are not counted: three rows with one key
        // gone give "2 registration(s)".
        i_Registered += obj_Row.e_Use != RegisteredKey::Use::KeyGone ? 1 : 0;
    }
    Line(std::to_string(i_Registered) + " registration(s) under " + obj_Table.str_Prefix);
    if (!obj_Table.sli_Rows.empty()) {
        PrintTable(obj_Table, sli_Answers);
    }
    const auto i_Answered = std::count_if(sli_Answers.begin(), sli_Answers.end(),
                                          [](const RunningAnswer& a) { return a.bl_Answered; });
    // Empty means there was no target to ask. The table may still have shown rows, such as deleted
    // keys.
    if (sli_Answers.empty()) {
        Line("Orvanta: not running (no instance is registered)");
        return i_NotRunning;
    }
    // The total counts the targets asked, not the table's rows, so it can differ from the number
    // of registrations.
    const std::string str_Of = std::to_string(i_Answered) + " of " +
                               std::to_string(sli_Answers.size()) + " instance(s) answered";
    // One answer is enough for "running": 1 of 3 gives status 0, and only 0 of 3 ends here.
    if (i_Answered == 0) {
        Line("Orvanta: not running (" + str_Of + ")");
        return i_NotRunning;
    }
    Line("Orvanta: running (" + str_Of + ")");
    return i_Running;
}

}  // namespace

int RunStatusMode(std::int64_t i_LrpcPort) {
    // Has to come before either path opens its connections, which count against the limit.
    RoomForConnections();
    // Only mode 1 takes the direct path; any other value goes through etcd.
    if (I_gRPCServiceDiscoverMode.load() == 1) {
        return DirectStatus(i_LrpcPort);
    }
    return DiscoveryStatus(i_LrpcPort);
}
