#pragma once
// A real MariaDB server for tests: Debian's mariadbd with a fresh data directory in a temporary
// directory, on a free loopback port and its own socket, reading no configuration of the host.
// It holds the database "Orvanta", a user with every right on it and a user with none.
// Statements run as root through the mariadb client on the socket.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

class MariaDbServer {
  public:
    // The two accounts made at start, both allowed from any host.
    static constexpr const char* str_AppUser = "orvanta_app";
    static constexpr const char* str_AppPassword = "App-Pass-7341";
    static constexpr const char* str_NoRightsUser = "orvanta_none";
    static constexpr const char* str_NoRightsPassword = "None-Pass-5190";

    // Installs the data directory and starts the server; throws when it cannot. The server is
    // killed by the system when the thread that made it ends, so that a test program that
    // crashes leaves no server behind: make it on the main thread.
    MariaDbServer();
    // Stops the server and removes its directory.
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    int Port() const { return i_Port; }
    std::string PortText() const { return std::to_string(i_Port); }
    std::string SocketPath() const { return obj_Dir / "mysqld.sock"; }

    // Runs statements as root; the result rows, one line each with tab-separated fields,
    // unescaped. Throws with the client's error when a statement fails.
    std::string Sql(const std::string& str_Sql);

    struct Connection {
        std::string str_Id;
        std::string str_User;
        std::string str_Host;
        std::string str_Db;
        std::string str_Command;
    };
    // The server's process list without the connection that reads it.
    std::vector<Connection> ProcessList();
    // Waits until no connection of the user is left (the server ends a closed connection a
    // moment after the client's goodbye); false when some are still there at the limit.
    bool WaitNoConnectionOf(const std::string& str_User,
                            std::chrono::milliseconds obj_Limit = std::chrono::seconds(10));

    // A user allowed from any host, with every right on "Orvanta" when bl_Grant. The name and
    // the password may hold any characters but NUL.
    void CreateUser(const std::string& str_User, const std::string& str_Password, bool bl_Grant);
    void DropUser(const std::string& str_User);

  private:
    // Temporary tables go to a folder of the server's own: two servers installed at once
    // in the shared /tmp trip over each other's files.
    std::string TmpDirOption() const;
    bool Launch();
    bool Ready();

    TempDir obj_Dir;
    int i_Port = 0;
    pid_t i_Pid = -1;
};

// One server for the whole test program, started on first use, stopped when the program ends.
MariaDbServer& SharedMariaDb();

// The text as an SQL string literal: 'it''s'.
std::string SqlQuote(const std::string& str_Text);

}  // namespace testsupport
