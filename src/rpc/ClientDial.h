#pragma once
// Connection management of the local control RPC: the two connection settings, direct dialling
// on 127.0.0.1, service discovery through the local etcd with a cache of discovery
// connections, and the etcd probe.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "rpc/ClientConn.h"

// 1 selects a direct connection; every other value selects etcd discovery.
extern std::atomic<std::int64_t> I_gRPCServiceDiscoverMode;
// The etcd client port on 127.0.0.1.
extern std::atomic<std::int64_t> I_etcdPort;

// The identity under which a service is found through etcd.
struct ServiceNode {
    std::string Str_NodePath;  // registry directory, e.g. "/Orvanta/Services"
    std::string Str_Name;      // service name, e.g. "Main"
    std::string Str_Version;   // service version, e.g. "1.0"
};

// The three parts joined with no separator: the key of the connection cache.
std::string ClientConnId(const ServiceNode& obj_Node);
// NodePath/Name/Version: every etcd key that begins with it is a registration.
std::string WatchPrefix(const ServiceNode& obj_Node);

// The cache of discovery connections, keyed by connection id.
class ClientConnCtl {
  public:
    std::shared_ptr<ClientConn> GetClientConn(const std::string& str_Id);
    void PutClientConn(std::shared_ptr<ClientConn> p_ClientConn, const std::string& str_Id);

  private:
    std::shared_mutex obj_RWMutex;
    std::map<std::string, std::shared_ptr<ClientConn>> map_ClientConn;
};

// The one cache; it lives until the program ends.
extern ClientConnCtl* const P_ClientConnCtl;

using DialResult = std::pair<std::shared_ptr<ClientConn>, RpcError>;

// A connection for the node: direct on 127.0.0.1:i_Port in mode 1 (never cached), otherwise
// the cached discovery connection, built on first use.
DialResult DialToServer(std::int64_t i_Port, const ServiceNode& p_Node,
                        const DialOptions& sli_Opts = {});
// A direct connection to 127.0.0.1:i_Port whatever the mode, as DialToServer makes it in mode 1.
DialResult DialDirect(std::int64_t i_Port, const DialOptions& sli_Opts = {});
// Like DialToServer, but in discovery mode first checks that etcd answers.
DialResult DialToServerByTest(std::int64_t i_Port, const ServiceNode& p_Node,
                              const DialOptions& sli_Opts = {});
// Opens and at once closes a TCP connection to 127.0.0.1:I_etcdPort.
std::pair<bool, RpcError> EtcdTest();
// Releases a connection after a call: closes it in mode 1. A discovery connection is never
// closed here, so the cache never hands out a closed connection.
void ClientConnClose(const std::shared_ptr<ClientConn>& p_ClientConn);
