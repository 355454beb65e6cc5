#pragma once
// The check of conf/app.conf from the command line (-check): the one edit of the file with the
// policy Check, which writes nothing: no stop request, no upgrade written, no write, no audit
// entry, and every problem is reported, not only the first.

#include <functional>

#include "config/ConfigEdit.h"

using CheckSink = std::function<void(const EditLine& obj_Line)>;

// Checks conf/app.conf and hands each line to fn_Sink as soon as it is known, in this order:
//   - a write that was cut short, as a note;
//   - a file that cannot be read, or read whole: that alone ("conf/app.conf line 7 is not a
//     key = value line, so the settings below it cannot be read.");
//   - each value that a setup page would not store, with the page's message
//     ("SyslogRetentionDays: Retention value is out of range.");
//   - the checks of RunEditChecks with the policy Check (duplicate ports, bind tests unless the
//     server answers, TLS pair, database);
//   - notes on the written keys whose values differ from those of conf/app.conf.good, the
//     settings Orvanta last ran with: those -restore would put back, and each it would not,
//     with why.
// No line holds the database password. Relative certificate paths are taken from the working
// directory (the program's). bl_NetFlowFunction: the NetFlow marker file is there, and the IPFIX
// port is compared too.
void CheckConfigFile(bool bl_NetFlowFunction, const CheckSink& fn_Sink,
                     const std::function<void()>& fn_Waiting = {});
