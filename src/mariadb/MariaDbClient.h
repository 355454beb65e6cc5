#pragma once
// The external MariaDB (MySQL) database of the syslog receiver, reached for a connection test.

#include <string>

struct st_mysql;

// One connection to a MariaDB server over TCP, owned by the function that makes it.
struct MariaDbClient {
    std::string Str_Server;  // host:port
    std::string Str_User;
    std::string Str_Password;
    std::string Str_DbName;
    st_mysql* P_DB = nullptr;  // the open handle, null before ConnectDB

    MariaDbClient() = default;
    ~MariaDbClient();
    MariaDbClient(const MariaDbClient&) = delete;
    MariaDbClient& operator=(const MariaDbClient&) = delete;

    // Connects as Str_User with Str_Password to Str_Server over TCP (character set utf8,
    // 10 s for the connection and for each read and write), selects Str_DbName and runs
    // "USE" on it. Empty on success, otherwise the client's error, which names the server and
    // never holds the password. The handle stays in P_DB also after a failure.
    std::string ConnectDB();
    // Closes the handle, if one is open.
    void Close();

  private:
    // The connection's description; it holds the password and never leaves the object.
    std::string str_ConnStr;
};

// Connects over TCP to str_Host:str_Port as the user, selects the database "Orvanta" and
// closes again. Empty on success, otherwise the client's error text, which never holds the
// password; "Port is not Numeric." without any connection when the port is no number.
std::string TestMariaDB(const std::string& str_Host, const std::string& str_Port,
                        const std::string& str_User, const std::string& str_Pswd);
