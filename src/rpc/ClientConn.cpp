#include "rpc/ClientConn.h"

std::string JoinHostPort(const std::string& str_Host, std::int64_t i_Port) {
    std::string str_Port = std::to_string(i_Port);
    if (str_Host.find(':') != std::string::npos) {
        return "[" + str_Host + "]:" + str_Port;
    }
    return str_Host + ":" + str_Port;
}
