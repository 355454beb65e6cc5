#pragma once
// A child process that sees a hosts file of the test's own: names that resolve to chosen
// addresses (several loopback addresses, ::1 before 127.0.0.1) without touching the host's
// /etc/hosts or the test process.

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// What a function run in a child process gave back.
struct ChildRun {
    bool bl_Ok = false;      // the function ran to its end
    std::string str_Result;  // what it returned, or what went wrong
};

// Runs fn in a child process in which str_Hosts stands as /etc/hosts and str_ResolvConf as
// /etc/resolv.conf: the child takes a mount namespace of its own (tests run as root), makes
// every mount in it private and binds temporary files over the two. The default resolver
// configuration names a DNS server on 127.0.0.1 where none listens, so that a name missing from
// the hosts file fails at once and no lookup leaves the machine. The child is killed at the
// time limit. Make anything the test process must share (a server it starts, for example)
// before the call.
ChildRun RunWithHosts(const std::string& str_Hosts, const std::function<std::string()>& fn,
                      std::chrono::milliseconds obj_Limit = std::chrono::seconds(60),
                      const std::string& str_ResolvConf = "nameserver 127.0.0.1\n");

// The first address the system's resolver gives for the name, as numeric text ("::1"), or
// "no address".
std::string FirstAddress(const std::string& str_Name);

}  // namespace testsupport
