#pragma once
// The -check mode: conf/app.conf checked as the setup would check it, nothing changed.

// Prints one line per problem (and the notes) on standard output as each is found, then
// "conf/app.conf: N problem(s)" or "conf/app.conf: OK". The exit status: 0 without a problem,
// 1 with at least one.
int RunConfigCheck(bool bl_NetFlowFunction);
