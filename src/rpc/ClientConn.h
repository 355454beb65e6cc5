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
    // A discovery connection waits (at most the 3 s connect limit) while its addresses are
    // still connecting.
    virtual std::shared_ptr<grpc::Channel> PickChannel(RpcError& obj_Err) = 0;
    // Closes the connection; later picks fail.
    virtual void Close() = 0;
    // True for a discovery connection, which belongs to the cache.
    virtual bool IsDiscovery() const = 0;
};
