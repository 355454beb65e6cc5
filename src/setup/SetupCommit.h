#pragma once
// The setup commit without its stop request. conf/app.conf is read again and compared with what
// the console last read from it: a setting that another program changed there and the operator
// did not is taken into the map; one that both changed, to different values, refuses the OK
// (the next OK writes the operator's). Then the duplicate ports, the bind tests (the registry's
// a_BindRows), the TLS pair and the database when it is MariaDB, on the merged values; then the
// write, made only while the file still holds the text that was compared (otherwise the
// comparison runs again, and the checks again when it changed a value).

//
// The bind tests, the TLS pair and the database test run in the background, on a copy of the
// map, while a note says that the console is testing; the rest runs on the UI thread, which
// alone touches map_Settings. A commit whose window (obj_Owner; empty: none) was closed
// before the write writes nothing.

#include <functional>

#include "tui/Window.h"

// Starts the commit on the UI thread; fn_Done runs there once it has ended, with true when
// conf/app.conf was written, false after the first failure, which it has shown.
// map_Settings keeps its display forms.
void CommitSettings(tui::WindowRef obj_Owner, std::function<void(bool bl_Written)> fn_Done);
