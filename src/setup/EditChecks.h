#pragma once
// The checks of each edit of conf/app.conf (config/ConfigEdit.h), by its named policy, in the
// commit's order: the duplicate ports, the new outbound address, the bind tests, the TLS pair
// and the database.
//   Commit   every check; the first failure ends the OK. Every enabled port is bound: the OK
//            has asked the server to stop first.
//   Check    every check, every failure a problem. Every enabled port is bound, unless the
//            server answers at LrpcPort: it holds its ports then, and a note says so.
//   Set,     what the change touches: a duplicate pair with a port it changes, each port whose
//   Restore  value it changes or whose service it switches on, a new outbound address (bound
//            once on a port the system picks, then, while the server is stopped, every port
//            there: a running one may hold them on the old address), the TLS pair when a path
//            of it changes, the database when one of its settings changes.
// A port whose value breaks its value rules is never compared or bound, whoever edits: its
// fault is said already. No line holds the database password.

#include "config/ConfigEdit.h"

// The checks of obj_Round's policy, each failure or note handed to fn_Sink in turn.
void RunEditChecks(const EditRound& obj_Round, const EditSink& fn_Sink);
