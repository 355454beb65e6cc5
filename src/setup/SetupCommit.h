#pragma once
// The setup commit, the hub's OK, as one visible sequence of steps (SetupCommit.cpp): the stop
// request, conf/app.conf read and merged, the duplicate ports, the bind tests, the TLS pair, the
// database, and the write.
//
// conf/app.conf is read again and compared with what the console last read from it: a setting
// that another program changed there and the operator did not is taken into the map; one that
// both changed, to different values, refuses the OK (the next OK writes the operator's). A file
// that cannot be read whole is never merged or written. The write rewrites the lines of the
// settings whose values change and nothing else, proves the new text with the reader, and
// replaces the file only while it still holds the text that was compared; otherwise the file is
// read and merged again (and checked again when that changed a value), a bounded number of
// times.
//
// What may wait (the edit lock another program holds, the bind tests, the TLS pair, the
// database test) runs in the background on copies, under a note that says the console is
// testing; the rest runs on the loop, which alone touches map_Settings. A commit whose window
// (obj_Owner; empty: none) was closed meanwhile writes nothing.

#include <functional>

#include "tui/Window.h"

// Starts the commit on the loop thread; fn_Done runs there once it has ended, with true when
// conf/app.conf holds the operator's values (written, or already there), false after the first
// failure, which it has shown. map_Settings keeps its display forms. bl_NetFlowFunction: the
// NetFlow marker file is there, and the IPFIX port is compared too.
void CommitSettings(tui::WindowRef obj_Owner, bool bl_NetFlowFunction,
                    std::function<void(bool bl_Written)> fn_Done);
