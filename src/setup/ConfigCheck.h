#pragma once
// The check of conf/app.conf from the command line (-check): the setup's own checks run on the
// file as it stands, and nothing is changed: no stop request, no upgrade written, no write, no
// audit entry. Every problem is reported, not only the first.

#include <functional>
#include <string>
#include <string_view>

#include "config/SettingsRegistry.h"
#include "setup/ServiceChecks.h"

// One line of the check's report. A problem names the key(s) and the reason in the setup's own
// words ("HttpPort, GrafanaServerPort: Ports [HTTP] and [Grafana HTTP] are duplicates !"); a
// note is not a problem.
struct CheckLine {
    bool bl_Problem = true;
    std::string str_Text;
};

using CheckSink = std::function<void(const CheckLine& obj_Line)>;

// conf/app.conf as the upgrade would make it and GetSettings would load it, read without
// writing: the upgrade's missing lines count as present. False with str_Error, the reader's
// text ("open PATH: reason", or the bad line of a line without "=", which is not quoted when
// it mentions SyslogDbPassword), when the file cannot be read whole or parsed.
bool LoadSettingsForCheck(SettingsMap& map_Values, std::string& str_Error);

// The same for a text of conf/app.conf already read, with the file values of map_Assigned (file
// forms) in place of the text's, as if their lines said so: the settings the file would give
// after those lines were written.
bool SettingsOfConfText(std::string_view str_Text, const SettingsMap& map_Assigned,
                        SettingsMap& map_Values, std::string& str_Error);

// Checks conf/app.conf and hands each line to fn_Sink as soon as it is known, in this order:
//   - a file that cannot be read or parsed: that alone, as "conf/app.conf: <reason>";
//   - each value that a setup page bounds and would refuse, with the page's message
//     ("SyslogRetentionDays: Retention value is out of range.");
//   - every pair of duplicate ports, with the setup's warning;
//   - the commit's bind tests with their conditions, addresses and suffixes
//     ("HttpPort: listen tcp 0.0.0.0:8080: bind: Address already in use << HTTP >>"), unless
//     the server answers at LrpcPort: it holds its ports then, and one note says they were not
//     tested;
//   - the TLS certificate and key, always ("HTTPSCertFile, HTTPSKeyFile: ... << HTTPS >>");
//   - the MariaDB login when SyslogDbType is "1", within the database test's 10 s
//     ("SyslogDbServerAddr, SyslogDbUsername, SyslogDbPassword: ... << MariaDB >>").
//   - a note naming the written keys whose values differ from those of conf/app.conf.good,
//     the settings Orvanta last ran with ("Note: 2 setting(s) differ from those Orvanta last
//     ran with: HttpPort, SyslogPort."), when it can be read and they do.
// No line holds the database password. Relative certificate paths are taken from the working
// directory (the program's).
void CheckConfigFile(const CheckSink& fn_Sink);

// The checks of CheckConfigFile on settings already loaded, in two parts: the page bounds and
// the duplicate ports; then the service checks, with the bind tests that fn_Binds chooses among
// those that apply.
void CheckValues(const SettingsMap& map_Values, const CheckSink& fn_Sink);
void CheckServices(const SettingsMap& map_Values, const BindChoice& fn_Binds,
                   const CheckSink& fn_Sink);
