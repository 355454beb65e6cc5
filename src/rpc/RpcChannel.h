#pragma once
// Channel construction shared by direct and discovery connections (internal to src/rpc).

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <string>

#include "rpc/ClientConn.h"

// The dial time-out: how long one connection attempt may take.
inline constexpr std::chrono::milliseconds obj_ConnectLimit{3000};

// A plaintext channel that connects in the background on first use. Connection attempts end
// after obj_ConnectLimit (and 100 ms: see RpcChannel.cpp), reconnect back-off is capped at one
// second, and the channel owns its TCP connection (nothing shared with other channels), so
// closing it closes the connection. The caller's options come last and win.
std::shared_ptr<grpc::Channel> NewPlaintextChannel(const std::string& str_Target,
                                                   const DialOptions& sli_Opts);

// The largest GetLastError reply read: a generous bound for an error text meant for a box.
// Beyond it the call fails with RESOURCE_EXHAUSTED and a message holding the reply's size;
// every other reply keeps gRPC's usual 4 MiB bound.
inline constexpr int i_MaxLastErrorReply = 16 * 1024 * 1024;

// A channel to the control service: NewPlaintextChannel with the reply bounds above.
std::shared_ptr<grpc::Channel> NewServerChannel(const std::string& str_Target,
                                                const DialOptions& sli_Opts);
// The same over a TCP connection already made to str_Address ("127.0.0.1:PORT"); the channel
// owns the socket, and closing the channel closes it. It never connects again.
std::shared_ptr<grpc::Channel> NewServerChannelOnSocket(int i_Fd, const std::string& str_Address,
                                                        const DialOptions& sli_Opts);

// The gRPC target of a registered host:port. An IP address is used as it is; only a host name
// goes through the name resolver.
std::string AddressTarget(const std::string& str_Address);

// A loopback target for a port from the configuration, or an error for a port that no
// TCP connection can have.
std::pair<std::string, RpcError> LoopbackTarget(std::int64_t i_Port);

inline RpcError ToRpcError(const grpc::Status& obj_Status) {
    if (obj_Status.ok()) {
        return {};
    }
    return RpcError(static_cast<int>(obj_Status.error_code()), obj_Status.error_message());
}
