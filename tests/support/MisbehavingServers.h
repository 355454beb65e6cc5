#pragma once
// Servers that misbehave on purpose, for tests of clients that must give up in time: one that
// plays a script on every connection it accepts (a greeting dripped a byte at a time, silence,
// a reset, garbage), and loopback addresses that drop every connection attempt.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/Sockets.h"

namespace testsupport {

// A TCP server on 127.0.0.1 that serves the connections it accepts one after the other with a
// script, on a thread of its own. The descriptor is closed when the script returns. Every
// pause of a script ends at once when the server stops.
class ScriptedServer {
  public:
    using Script = std::function<void(ScriptedServer& obj_Server, int i_Conn)>;

    explicit ScriptedServer(Script fn_Script);
    // Stops the server and waits for its thread.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Ok() const { return obj_Listener.Ok(); }
    std::string Port() const { return obj_Listener.Port(); }
    void Stop();

    // For scripts. Each is false when the peer closed the connection or the server stopped,
    // which ends the script. Bytes the peer sends meanwhile are read and dropped.
    // Waits obj_Time.
    bool Wait(int i_Conn, std::chrono::milliseconds obj_Time);
    // Waits until the peer closes the connection or the server stops.
    void Hold(int i_Conn);
    bool Send(int i_Conn, std::string_view str_Bytes);
    // Sends one byte, then waits obj_Every, until every byte is sent.
    bool Drip(int i_Conn, std::string_view str_Bytes, std::chrono::milliseconds obj_Every);
    // Makes the close after the script a reset (an RST rather than an orderly close).
    static void Reset(int i_Conn);

    // Connections whose peer closed them while the script ran, so far.
    int PeerCloses();
    // The server stopped (for scripts that wait in their own way).
    bool Stopping();

  private:
    void Run();

    LoopbackSocket obj_Listener;
    Script fn_Script;
    std::mutex obj_Mutex;
    std::condition_variable obj_Stopped;
    bool bl_Stop = false;
    int i_PeerCloses = 0;
    std::thread obj_Thread;
};

// A gRPC server that hangs: on 127.0.0.1, it takes every connection, at once and as many as
// come, speaks HTTP/2 as far as its settings go (its own and the acknowledgement of the peer's),
// then reads every request and answers none. One thread serves them all.
class HangingServer {
  public:
    HangingServer();
    // Stops the server, closes its connections and waits for its thread.
    ~HangingServer();
    HangingServer(const HangingServer&) = delete;
    HangingServer& operator=(const HangingServer&) = delete;

    bool Ok() const { return obj_Listener.Ok(); }
    std::string Address() const { return "127.0.0.1:" + obj_Listener.Port(); }

  private:
    void Run();

    LoopbackSocket obj_Listener;
    int a_Stop[2] = {-1, -1};
    std::thread obj_Thread;
};

// Listeners on the loopback addresses 127.0.0.2, 127.0.0.3 and so on, all on one port, whose
// accept queues are full: the system drops every further connection attempt to them without
// an answer, as a host that is down or behind a filter does.
class DroppingAddresses {
  public:
    DroppingAddresses(int i_Count, int i_Port);
    ~DroppingAddresses();
    DroppingAddresses(const DroppingAddresses&) = delete;
    DroppingAddresses& operator=(const DroppingAddresses&) = delete;

    // Every listener is bound and its queue full; otherwise Problem() says why not.
    bool Ok() const { return str_Problem.empty(); }
    const std::string& Problem() const { return str_Problem; }
    const std::vector<std::string>& Addresses() const { return sli_Addresses; }
    // Hosts file lines that give the name every address.
    std::string HostsLines(const std::string& str_Name) const;

  private:
    std::vector<std::string> sli_Addresses;
    std::vector<int> sli_Fds;
    std::string str_Problem;
};

// A DNS server on port 53 of a loopback address (tests run as root) that answers every
// question late: after obj_Delay, an A question with str_Address and any other question with no
// record at all. For a resolver that a test points at it (PrivateHosts.h: its own resolv.conf).
class SlowDnsServer {
  public:
    SlowDnsServer(const std::string& str_Listen, const std::string& str_Address,
                  std::chrono::milliseconds obj_Delay);
    // Stops the server and waits for its thread.
    ~SlowDnsServer();
    SlowDnsServer(const SlowDnsServer&) = delete;
    SlowDnsServer& operator=(const SlowDnsServer&) = delete;

    // It listens; otherwise Problem() says why not.
    bool Ok() const { return str_Problem.empty(); }
    const std::string& Problem() const { return str_Problem; }
    // Answers sent so far.
    int Answers();

  private:
    void Run();

    int i_Fd = -1;
    std::string str_Address;
    std::chrono::milliseconds obj_Delay;
    std::string str_Problem;
    std::mutex obj_Mutex;
    bool bl_Stop = false;
    int i_Answers = 0;
    std::thread obj_Thread;
};

}  // namespace testsupport
