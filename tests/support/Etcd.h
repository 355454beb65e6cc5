#pragma once
// A real etcd server for tests: Debian's etcd on free loopback ports with its data in a
// temporary directory, healthy within a fraction of a second, stopped by its process id.
// Keys are written through etcd's v3 JSON gateway, so this helper needs no gRPC.

#include <sys/types.h>

#include <string>

#include "support/Process.h"

namespace testsupport {

class EtcdServer {
  public:
    // Starts etcd and waits until it reports healthy; throws when it cannot be started.
    EtcdServer();
    ~EtcdServer();
    EtcdServer(const EtcdServer&) = delete;
    EtcdServer& operator=(const EtcdServer&) = delete;

    int ClientPort() const { return i_ClientPort; }
    bool Running() const { return i_Pid > 0; }

    // Stops etcd (SIGTERM, then SIGKILL) and keeps its data and ports for Start.
    void Stop();
    // Starts it again on the same ports with the same data; throws on failure.
    void Start();
    // Stops it, deletes all its data and starts a new, empty store on the same ports.
    void Wipe();

    // Puts or deletes one key; false when etcd did not accept the request.
    bool Put(const std::string& str_Key, const std::string& str_Value);
    bool Delete(const std::string& str_Key);
    // The server's metrics in the Prometheus text format (empty on failure).
    std::string Metrics();
    // The value of one metric line "NAME VALUE" (-1 when absent).
    double Metric(const std::string& str_Name);

  private:
    bool Launch();
    bool Healthy();

    TempDir obj_Dir;
    int i_ClientPort = 0;
    int i_PeerPort = 0;
    pid_t i_Pid = -1;
};

// A plain HTTP/1.0 request to 127.0.0.1:i_Port; gives the status code (0 on failure) and
// fills the body.
int HttpRequest(int i_Port, const std::string& str_Method, const std::string& str_Path,
                const std::string& str_Body, std::string& str_Reply);

std::string Base64(const std::string& str_Data);

}  // namespace testsupport
