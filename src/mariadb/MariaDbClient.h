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

    // Connects as Str_User with Str_Password to Str_Server over TCP (character set utf8),
    // selects Str_DbName and runs "USE" on it, all within one deadline of 10 s: the lookup of
    // the host, each of its addresses in turn until one takes the connection, the login and
    // the statement, however slowly the server answers. Empty on success, otherwise an error
    // that begins with Str_Server unless the client's text names it, "no answer within 10 s"
    // at the deadline. The client's own text is masked where the whole password (4 bytes or
    // more) stands in it. The handle stays in P_DB also after a failure. Safe to call from any
    // thread, on clients of its own.
    std::string ConnectDB();
    // Closes the handle, if one is open.
    void Close();

  private:
    // The connection's description; it holds the password and never leaves the object.
    std::string str_ConnStr;
};

// Connects over TCP to str_Host:str_Port as the user, selects the database "Orvanta" and
// closes again, within 10 s. Empty on success, otherwise the error of ConnectDB; "Port is not
// Numeric." without any connection when the port is no number. Safe to call from any thread.
std::string TestMariaDB(const std::string& str_Host, const std::string& str_Port,
                        const std::string& str_User, const std::string& str_Pswd);
