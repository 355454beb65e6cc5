#pragma once
// The simulated server (build/lrpcserver) as a child process of a test or benchmark: started
// on a port of its own choosing (or a given one), stopped by its process id, with its call log.

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

class SimulatedServer {
  public:
    // Starts build/lrpcserver with the given switches and waits until it serves (and, with
    // --etcd-port, is registered).
    explicit SimulatedServer(std::vector<std::string> sli_Args) : sli_Args(std::move(sli_Args)) {
        Start();
    }
    ~SimulatedServer() { Stop(); }
    SimulatedServer(const SimulatedServer&) = delete;
    SimulatedServer& operator=(const SimulatedServer&) = delete;

    int Port() const { return i_Port; }
    pid_t Pid() const { return i_Pid; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(i_Port); }

    // Starts the server, again on its earlier port when it had one.
    void Start() {
        Stop();
        for (int i_Try = 0; i_Try < 10; ++i_Try) {
            std::string str_PortFile = obj_Dir / "port";
            ::unlink(str_PortFile.c_str());
            std::vector<std::string> sli_Argv = {BuildPath("lrpcserver"), "--port",
                                                 std::to_string(i_Port), "--port-file",
                                                 str_PortFile};
            sli_Argv.insert(sli_Argv.end(), sli_Args.begin(), sli_Args.end());
            i_Pid = SpawnBackground(sli_Argv, obj_Dir / "log");
            bool bl_Exited = false;
            WaitUntil(
                [&] {
                    int i_Status = 0;
                    bl_Exited = ::waitpid(i_Pid, &i_Status, WNOHANG) == i_Pid;
                    return bl_Exited || !ReadFile(str_PortFile).empty();
                },
                std::chrono::milliseconds(30000));
            if (!bl_Exited && !ReadFile(str_PortFile).empty()) {
                i_Port = std::stoi(ReadFile(str_PortFile));
                return;
            }
            if (bl_Exited) {
                i_Pid = -1;  // the port was not free yet: try again shortly
                ::usleep(200 * 1000);
            } else {
                Stop();
            }
        }
        throw std::runtime_error("lrpcserver did not start; see " + obj_Dir / "log");
    }

    void Stop() {
        if (i_Pid > 0) {
            StopProcess(i_Pid, std::chrono::milliseconds(10000));
            i_Pid = -1;
        }
    }

    std::string Log() const { return ReadFile(obj_Dir / "log"); }

    // The peers of the calls of one method, in order ("ipv4:127.0.0.1:PORT").
    std::vector<std::string> Peers(const std::string& str_Method) const {
        std::vector<std::string> sli_Peers;
        std::istringstream obj_In(Log());
        std::string str_Line;
        std::string str_Lead = str_Method + " from ";
        while (std::getline(obj_In, str_Line)) {
            if (str_Line.rfind(str_Lead, 0) == 0) {
                std::string str_Rest = str_Line.substr(str_Lead.size());
                // The peer holds no ": "; what follows it may.
                sli_Peers.push_back(str_Rest.substr(0, str_Rest.find(": ")));
            }
        }
        return sli_Peers;
    }

  private:
    std::vector<std::string> sli_Args;
    TempDir obj_Dir;
    int i_Port = 0;
    pid_t i_Pid = -1;
};

// A registration value as a server writes it; no weight entry when str_Weight is empty.
inline std::string RegistrationValue(const std::string& str_Address,
                                     const std::string& str_Weight = "") {
    std::string str_Metadata = str_Weight.empty() ? "{}" : "{\"weight\":[\"" + str_Weight + "\"]}";
    return "{\"InstanceId\":\"x\",\"Name\":\"Main\",\"Version\":\"1.0\",\"Address\":\"" +
           str_Address + "\",\"Metadata\":" + str_Metadata + "}";
}

}  // namespace testsupport
