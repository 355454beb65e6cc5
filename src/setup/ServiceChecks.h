#pragma once
// The checks that the commit runs after the duplicate ports, in its order: the bind test of
// every service port that is switched on, the TLS certificate and key, and the MariaDB login.
// The commit stops at the first failure; the check from the command line reports them all.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/SettingsRegistry.h"

// One failed check: the settings it concerns ("HttpPort", "HTTPSCertFile, HTTPSKeyFile") and
// the text the setup shows, the reason followed by the service's suffix.
struct ServiceCheckFailure {
    std::string str_Keys;
    std::string str_Text;
};

// Which of the ports whose bind test applies (by its switches) are really bound: yes or no for
// each port key of a_BindRows.
using BindChoice = std::function<bool(std::string_view str_PortKey)>;

// Runs the checks on map_Values (display forms, but the any-address as "0.0.0.0"): the bind
// tests of a_BindRows that fn_Binds chooses, then the TLS pair (always: the server loads it even
// while HTTPS is off), then the database when SyslogDbType is "1". fn_Failure gets each failure
// and answers whether to go on. Touches nothing but its arguments, so it may run off the UI
// thread; the database test can take up to its 10 s.
void RunChosenServiceChecks(const SettingsMap& map_Values, const BindChoice& fn_Binds,
                            const std::function<bool(const ServiceCheckFailure&)>& fn_Failure);

// The three kinds of check one by one, each the first failure or none: the bind tests that
// fn_Binds chooses, the TLS pair, the database when it is MariaDB.
std::optional<ServiceCheckFailure> BindTestFailure(const SettingsMap& map_Values,
                                                   const BindChoice& fn_Binds);
std::optional<ServiceCheckFailure> TlsPairFailure(const SettingsMap& map_Values);
std::optional<ServiceCheckFailure> DatabaseFailure(const SettingsMap& map_Values);

// The same with every bind test that applies (bl_Binds) or none.
void RunServiceChecks(const SettingsMap& map_Values, bool bl_Binds,
                      const std::function<bool(const ServiceCheckFailure&)>& fn_Failure);
