#include "mariadb/MariaDbClient.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstdint>
#include <cstdio>

#include "config/Numeric.h"
#include "config/SharedLibrary.h"

namespace {

// The client library's functions. It is loaded at the first connection test, not at start:
// only the setup's database check needs it.
struct ClientLibrary {
    decltype(&mysql_init) fn_Init = nullptr;
    decltype(&mysql_optionsv) fn_Options = nullptr;
    decltype(&mysql_real_connect) fn_Connect = nullptr;
    decltype(&mysql_errno) fn_Errno = nullptr;
    decltype(&mysql_error) fn_Error = nullptr;
    decltype(&mysql_query) fn_Query = nullptr;
    decltype(&mysql_store_result) fn_StoreResult = nullptr;
    decltype(&mysql_free_result) fn_FreeResult = nullptr;
    decltype(&mysql_close) fn_Close = nullptr;
};

ClientLibrary obj_Client;
SharedLibrary obj_ClientLibrary("libmariadb.so.3",
                                {{"mysql_init", &obj_Client.fn_Init},
                                 {"mysql_optionsv", &obj_Client.fn_Options},
                                 {"mysql_real_connect", &obj_Client.fn_Connect},
                                 {"mysql_errno", &obj_Client.fn_Errno},
                                 {"mysql_error", &obj_Client.fn_Error},
                                 {"mysql_query", &obj_Client.fn_Query},
                                 {"mysql_store_result", &obj_Client.fn_StoreResult},
                                 {"mysql_free_result", &obj_Client.fn_FreeResult},
                                 {"mysql_close", &obj_Client.fn_Close}});

// Limits of one attempt: the connection, and each read and write after it, so that a server
// that accepts and then stays silent cannot hold the console much longer than this.
constexpr unsigned int i_LimitSeconds = 10;

// The port when no address names one.
constexpr int i_DefaultPort = 3306;

// Authentication methods that need nothing beyond the password and never send it readable:
// the "dialog" method would ask on the terminal, the clear-text one would send the password
// as it is over an unencrypted connection.
constexpr const char* p_AllowedAuth =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password";

// Splits "host:port" at its last colon ("::1:3306" is the IPv6 loopback and port 3306); a
// host in brackets loses them. Without a colon the port is the default one.
bool SplitServer(const std::string& str_Server, std::string& str_Host, unsigned int& i_Port) {
    size_t i_Colon = str_Server.rfind(':');
    if (i_Colon == std::string::npos) {
        str_Host = str_Server;
        i_Port = i_DefaultPort;
        return true;
    }
    str_Host = str_Server.substr(0, i_Colon);
    if (str_Host.size() >= 2 && str_Host.front() == '[' && str_Host.back() == ']') {
        str_Host = str_Host.substr(1, str_Host.size() - 2);
    }
    // The client library would take port 0 as its default port: only a real port is tried.
    auto i_Value = ParseDecimalInt64(str_Server.substr(i_Colon + 1));
    if (!i_Value || *i_Value < 1 || *i_Value > 65535) {
        return false;
    }
    i_Port = static_cast<unsigned int>(*i_Value);
    return true;
}

// "`name`" with every backquote inside doubled.
std::string QuoteIdentifier(const std::string& str_Name) {
    std::string str_Quoted = "`";
    for (char c : str_Name) {
        str_Quoted += c;
        if (c == '`') {
            str_Quoted += '`';
        }
    }
    return str_Quoted + "`";
}

}  // namespace

MariaDbClient::~MariaDbClient() {
    Close();
}

void MariaDbClient::Close() {
    if (P_DB != nullptr) {
        obj_Client.fn_Close(P_DB);  // a handle comes only from the loaded library
        P_DB = nullptr;
    }
}

std::string MariaDbClient::ConnectDB() {
    str_ConnStr = Str_User + ":" + Str_Password + "@tcp(" + Str_Server + ")/" + Str_DbName +
                  "?charset=utf8&parseTime=True&timeout=10s";
    std::string str_Error = [&]() -> std::string {
        std::string str_Host;
        unsigned int i_Port = 0;
        if (!SplitServer(Str_Server, str_Host, i_Port)) {
            return "the port must be a whole number from 1 to 65535";
        }
        // The client library would log in as the system's user instead of an empty name.
        if (Str_User.empty()) {
            return "no user name is set";
        }
        Close();
        std::string str_LoadError;
        if (!obj_ClientLibrary.Load(str_LoadError)) {
            return str_LoadError;
        }
        P_DB = obj_Client.fn_Init(nullptr);
        if (P_DB == nullptr) {
            return "out of memory";
        }
        unsigned int i_Protocol = MYSQL_PROTOCOL_TCP;
        obj_Client.fn_Options(P_DB, MYSQL_OPT_PROTOCOL, &i_Protocol);
        obj_Client.fn_Options(P_DB, MYSQL_OPT_CONNECT_TIMEOUT, &i_LimitSeconds);
        obj_Client.fn_Options(P_DB, MYSQL_OPT_READ_TIMEOUT, &i_LimitSeconds);
        obj_Client.fn_Options(P_DB, MYSQL_OPT_WRITE_TIMEOUT, &i_LimitSeconds);
        obj_Client.fn_Options(P_DB, MYSQL_SET_CHARSET_NAME, "utf8");
        obj_Client.fn_Options(P_DB, MARIADB_OPT_RESTRICTED_AUTH, p_AllowedAuth);
        if (obj_Client.fn_Connect(P_DB, str_Host.c_str(), Str_User.c_str(), Str_Password.c_str(),
                                  Str_DbName.c_str(), i_Port, nullptr, 0) == nullptr) {
            if (obj_Client.fn_Errno(P_DB) == CR_PLUGIN_NOT_ALLOWED) {
                return "the server asks for a login method that is not used here (a dialog, a "
                       "clear-text or an old-style password)";
            }
            return obj_Client.fn_Error(P_DB);
        }
        if (obj_Client.fn_Query(P_DB, ("USE " + QuoteIdentifier(Str_DbName)).c_str()) != 0) {
            return obj_Client.fn_Error(P_DB);
        }
        MYSQL_RES* p_Result = obj_Client.fn_StoreResult(P_DB);
        if (p_Result != nullptr) {
            obj_Client.fn_FreeResult(p_Result);
        }
        return "";
    }();
    if (str_Error.empty()) {
        return "";
    }
    // The client's texts name the host but not the port: the address goes in front.
    if (str_Error.find(Str_Server) == std::string::npos) {
        str_Error = Str_Server + ": " + str_Error;
    }
    // A password never reaches the operator's screen or log, not even by coincidence.
    if (!Str_Password.empty()) {
        for (size_t i = str_Error.find(Str_Password); i != std::string::npos;
             i = str_Error.find(Str_Password, i + 6)) {
            str_Error.replace(i, Str_Password.size(), "******");
        }
    }
    return str_Error;
}

std::string TestMariaDB(const std::string& str_Host, const std::string& str_Port,
                        const std::string& str_User, const std::string& str_Pswd) {
    if (!IsNumeric(str_Port)) {
        return "Port is not Numeric.";
    }
    MariaDbClient obj_Client;
    obj_Client.Str_Server = str_Host + ":" + str_Port;
    obj_Client.Str_User = str_User;
    obj_Client.Str_Password = str_Pswd;
    obj_Client.Str_DbName = "Orvanta";
    std::string str_Error = obj_Client.ConnectDB();
    obj_Client.Close();
    return str_Error;
}
