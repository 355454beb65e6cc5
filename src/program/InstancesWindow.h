#pragma once
// The Instances window: every instance of Orvanta the console finds, the rows of -status, with
// the time each last answered, over the whole screen. In discovery mode it reads the console's
// own discovery connection (the one the health monitor calls through; it is built here when it
// is not yet) and follows every change the watch brings; in direct mode it shows the one
// address. Its checks run in the background every 5 s and at every change, each over the
// connection's own channel: an address the rotation has parked after a failed attempt is not
// asked, so that an open window costs the dead registrations nothing. Esc closes it.

#include <cstdint>

// Loop thread: opens the window for this host's server at i_LrpcPort, unless it is open already.
void OpenInstancesWindow(std::int64_t i_LrpcPort);
