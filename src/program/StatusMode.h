#pragma once
// The -status mode: whether Orvanta runs, as an init script's status tells it, and every
// instance found. Each instance is asked the running check alone, all at once.

// Writes the report on standard output. The exit status: 0 when at least one instance answers
// the running check, 3 when none does, 4 when that cannot be known (etcd does not answer,
// conf/app.conf gives no control port).
int RunStatusMode();
