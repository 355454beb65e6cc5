#pragma once
// The external MariaDB (MySQL) database of the syslog receiver, reached for a connection test.

#include <string>

// Connects over TCP to str_Host:str_Port as the user, selects the database "Orvanta" and
// closes again. Empty on success, otherwise the client's error text, which never holds the
// password; "Port is not Numeric." without any connection when the port is no number.
std::string TestMariaDB(const std::string& str_Host, const std::string& str_Port,
                        const std::string& str_User, const std::string& str_Pswd);
