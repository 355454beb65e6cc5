#include "rpc/RpcChannel.h"

#include <arpa/inet.h>
#include <grpc/impl/codegen/grpc_types.h>
#include <grpcpp/create_channel_posix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <map>

namespace {

constexpr std::chrono::milliseconds obj_ConnectLimitMargin{100};

// The console's channel arguments, then the caller's, which win.
grpc::ChannelArguments PlaintextArguments(const DialOptions& sli_Opts) {
    std::map<std::string, std::variant<int, std::string>> map_Args = {
        // gRPC takes the minimum reconnect back-off as the limit of one connection attempt.
        // A little over the limit: gRPC's timer list keeps its shards in step only for timers
        // at least about 3.03 s away, and every shard out of step wakes its timer thread once
        // a second for good; two such timers come with each attempt.
        {GRPC_ARG_MIN_RECONNECT_BACKOFF_MS,
         static_cast<int>((obj_ConnectLimit + obj_ConnectLimitMargin).count())},
        // A server or etcd that comes back is noticed within about a second.
        {GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500},
        {GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000},
        {GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1},
        // The control calls and the etcd watch move a few bytes: probing the connection's
        // bandwidth would only add pings that wake both ends after every call.
        {GRPC_ARG_HTTP2_BDP_PROBE, 0},
    };
    for (const DialOption& obj_Opt : sli_Opts) {
        map_Args[obj_Opt.str_Name] = obj_Opt.obj_Value;
    }
    grpc::ChannelArguments obj_Args;
    for (const auto& [str_Name, obj_Value] : map_Args) {
        if (const int* p_Int = std::get_if<int>(&obj_Value)) {
            obj_Args.SetInt(str_Name, *p_Int);
        } else {
            obj_Args.SetString(str_Name, std::get<std::string>(obj_Value));
        }
    }
    return obj_Args;
}

// The reply bounds of the control service, ahead of the caller's options.
DialOptions ServerOptions(const DialOptions& sli_Opts) {
    const std::string str_Limits =
        R"({"methodConfig":[)"
        R"({"name":[{"service":"Lrpc.Lrpc"}],"maxResponseMessageBytes":4194304},)"
        R"({"name":[{"service":"Lrpc.Lrpc","method":"GetLastError"}],"maxResponseMessageBytes":)" +
        std::to_string(i_MaxLastErrorReply) + "}]}";
    DialOptions sli_All = {
        // The channel's bound is the largest of all; the service config lowers it per method.
        {GRPC_ARG_MAX_RECEIVE_MESSAGE_LENGTH, i_MaxLastErrorReply},
        {GRPC_ARG_SERVICE_CONFIG, str_Limits},
        // Nothing from a name lookup may replace these bounds.
        {GRPC_ARG_SERVICE_CONFIG_DISABLE_RESOLUTION, 1},
    };
    sli_All.insert(sli_All.end(), sli_Opts.begin(), sli_Opts.end());
    return sli_All;
}

}  // namespace

std::shared_ptr<grpc::Channel> NewPlaintextChannel(const std::string& str_Target,
                                                   const DialOptions& sli_Opts) {
    return grpc::CreateCustomChannel(str_Target, grpc::InsecureChannelCredentials(),
                                     PlaintextArguments(sli_Opts));
}

std::shared_ptr<grpc::Channel> NewServerChannel(const std::string& str_Target,
                                                const DialOptions& sli_Opts) {
    return NewPlaintextChannel(str_Target, ServerOptions(sli_Opts));
}

std::shared_ptr<grpc::Channel> NewServerChannelOnSocket(int i_Fd, const std::string& str_Address,
                                                        const DialOptions& sli_Opts) {
    // Requests go out at once, not held back for the acknowledgement of the last segment.
    int i_On = 1;
    ::setsockopt(i_Fd, IPPROTO_TCP, TCP_NODELAY, &i_On, sizeof i_On);
    // The server sees the same authority as over a channel that connects by itself.
    DialOptions sli_All = ServerOptions(sli_Opts);
    sli_All.insert(sli_All.begin(), {GRPC_ARG_DEFAULT_AUTHORITY, str_Address});
    return grpc::CreateCustomInsecureChannelFromFd("ipv4:" + str_Address, i_Fd,
                                                   PlaintextArguments(sli_All));
}

std::pair<std::string, RpcError> LoopbackTarget(std::int64_t i_Port) {
    std::string str_Address = JoinHostPort("127.0.0.1", i_Port);
    if (i_Port < 0 || i_Port > 65535) {
        return {"",
                RpcError(RpcError::i_Unavailable, "dial tcp " + str_Address + ": invalid port")};
    }
    // The ipv4 scheme takes the address as it is, without a name lookup.
    return {"ipv4:" + str_Address, {}};
}

// The gRPC target of a registered host:port. An IP address is used as it is; only a host name
// goes through the name resolver, which would cost a lookup at every connection attempt.
std::string AddressTarget(const std::string& str_Address) {
    std::size_t i_Colon = str_Address.rfind(':');
    if (i_Colon != std::string::npos && i_Colon + 1 < str_Address.size() &&
        str_Address.find_first_not_of("0123456789", i_Colon + 1) == std::string::npos) {
        std::string str_Host = str_Address.substr(0, i_Colon);
        unsigned char a_Buf[sizeof(in6_addr)];
        if (::inet_pton(AF_INET, str_Host.c_str(), a_Buf) == 1) {
            return "ipv4:" + str_Address;
        }
        if (str_Host.size() > 2 && str_Host.front() == '[' && str_Host.back() == ']' &&
            ::inet_pton(AF_INET6, str_Host.substr(1, str_Host.size() - 2).c_str(), a_Buf) == 1) {
            return "ipv6:" + str_Address;
        }
    }
    return "dns:///" + str_Address;
}
