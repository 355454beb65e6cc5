#pragma once
// The -restore mode: the written keys of conf/app.conf put back to the values of
// conf/app.conf.good, the settings Orvanta last ran with, as the text UI's offer after a failed
// start puts them back. English only, like -check and -set. It neither starts nor stops the
// server.

// After the root check, in the program's directory: prints a line per restored setting
// ("HttpPort: 8080 -> 8081", a password only "SyslogDbPassword: changed") and the last line
// "conf/app.conf: restored N setting(s)" or "conf/app.conf: nothing to restore" (status 0), or
// the reasons and "conf/app.conf: not restored" (status 1). A write gives the audit entry
// "System setup restored: KEY, KEY." (Success, or Fail when it failed). 1 also when standard
// output could not be written (bl_StdoutClosed: it was closed from the start).
// bl_NetFlowFunction: the NetFlow marker file is there, and the IPFIX port is compared too.
int RunRestoreMode(bool bl_StdoutClosed, bool bl_NetFlowFunction);
