#pragma once
// The types every connection of the local control RPC shares: the extra dial options, the
// client connection interface, and host:port joining. The dialers (ClientDial), the channel
// construction (RpcChannel) and the discovery connection (EtcdDiscovery) build on it.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rpc/RpcError.h"

namespace grpc {
class Channel;
}

// "host:port" with the port in decimal; a host containing ':' is put in square brackets.
std::string JoinHostPort(const std::string& str_Host, std::int64_t i_Port);

// A TCP connection to 127.0.0.1:i_Port, made without gRPC: the etcd probe, the check that etcd
// listens before a discovery connection is built, and the socket a direct connection runs on.
// Gives the connected socket (non-blocking, close-on-exec) or -1 and an UNAVAILABLE error "dial tcp
// 127.0.0.1:PORT: ...". With i_LimitMs at 0 the system's connect time-out applies; otherwise
// an attempt still unanswered after that many milliseconds is given up ("i/o timeout").
int ConnectLoopback(std::int64_t i_Port, int i_LimitMs, RpcError& obj_Err);

// One extra gRPC channel argument for a dial, applied after the console's own.
struct DialOption {
    std::string str_Name;
    std::variant<int, std::string> obj_Value;
};
using DialOptions = std::vector<DialOption>;

// A client connection: either one direct channel or a discovery connection (etcd client,
// watch, one channel per registered address, weighted picker).
class ClientConn {
  public:
    virtual ~ClientConn() = default;
    // The channel that carries the next call, or an error when no address can take it.
    // A direct connection makes its TCP connection at the first pick, a discovery connection
    // waits while its addresses are still connecting: either within the 3 s connect limit.
    virtual std::shared_ptr<grpc::Channel> PickChannel(RpcError& obj_Err) = 0;
    // Closes the connection; later picks fail.
    virtual void Close() = 0;
    // True for a discovery connection, which belongs to the cache.
    virtual bool IsDiscovery() const = 0;
};
