#pragma once
// The checks that follow the duplicate ports, each kind on its own: the bind test of a service
// port, the TLS certificate and key, and the MariaDB login. Each touches nothing but its
// arguments, so it may run off the UI thread; the database test can take up to its 10 s. The
// edit policies (EditChecks.h) choose which run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/SettingsRegistry.h"

// One failed check: the settings it concerns ("HttpPort", "HTTPSCertFile, HTTPSKeyFile") and
// the text the setup shows, the reason followed by the service's suffix.
struct ServiceCheckFailure {
    std::vector<std::string> sli_Keys;
    std::string str_Text;
};

// Which of the ports whose bind test applies (by its switches) are really bound: yes or no for
// each port key of a_BindRows.
using BindChoice = std::function<bool(std::string_view str_PortKey)>;

// The bind tests of a_BindRows that apply and that fn_Binds chooses, in their order, on
// map_Values (display forms, but the any-address as "0.0.0.0"); fn_Failure gets each failure
// and answers whether to go on.
void BindTests(const SettingsMap& map_Values, const BindChoice& fn_Binds,
               const std::function<bool(const ServiceCheckFailure&)>& fn_Failure);
// The TLS pair (the server loads it even while HTTPS is off).
std::optional<ServiceCheckFailure> TlsPairFailure(const SettingsMap& map_Values);
// The database, when SyslogDbType is "1".
std::optional<ServiceCheckFailure> DatabaseFailure(const SettingsMap& map_Values);
