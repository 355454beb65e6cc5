#pragma once
// The -status mode: whether Orvanta runs, as an init script's status tells it, and every
// instance found. Each instance is asked the running check alone, all at once.

#include <cstdint>

// Writes the report on standard output. The exit status: 0 when at least one instance answers
// the running check, 3 when none does, 4 when that cannot be known (etcd does not answer,
// conf/app.conf gives no control port). i_LrpcPort: the control port, as the entry point read
// it with the connection settings.
int RunStatusMode(std::int64_t i_LrpcPort);
