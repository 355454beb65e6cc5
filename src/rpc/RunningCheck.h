#pragma once
// The running check of single instances, for -status and the Instances window: each address is
// asked IsOrvantaStart on its own, never through the rotation, and never anything else (the
// server's last-error report is the health monitor's alone). Many are asked at once, each
// within its limit, so that asking a thousand takes no longer than asking one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grpc {
class Channel;
}

// How long one check may take, as every call of the console.
inline constexpr std::chrono::seconds obj_RunningCheckLimit{10};

struct RunningTarget {
    std::string str_Address;  // host:port
    // The channel to ask over (a discovery connection's own); null: a connection is made for
    // this check alone and closed after it.
    std::shared_ptr<grpc::Channel> p_Channel;
};

struct RunningAnswer {
    bool bl_Answered = false;  // IsOrvantaStart answered OK
    // From the start of the check to its outcome, making the connection included when one
    // had to be made.
    std::chrono::milliseconds obj_Took{0};
    std::string str_Reason;  // why not, in a line of English: the transport's or the server's
};

// Asks every target at once, each within obj_Limit; the answers in the targets' order. fn_Stop,
// when given, is asked every 100 ms: once it is true, the checks under way end at once (reason
// "the check was cancelled").
std::vector<RunningAnswer> AskRunning(const std::vector<RunningTarget>& sli_Targets,
                                      std::chrono::milliseconds obj_Limit,
                                      const std::function<bool()>& fn_Stop = {});

// A dial error without its lead ("dial tcp 127.0.0.1:5000: ", "etcd at 127.0.0.1:2379: "), which
// names an address shown beside it already: "connect: Connection refused".
std::string DialReason(const std::string& str_Msg);

// The check at 127.0.0.1:i_Port over a direct connection, made as every call in direct mode
// makes it (a refused port fails at once).
RunningAnswer AskRunningDirect(std::int64_t i_Port, std::chrono::milliseconds obj_Limit,
                               const std::function<bool()>& fn_Stop = {});
