#pragma once
// The setup commit without its stop request. conf/app.conf is read again and compared with what
// the console last read from it: a setting that another program changed there and the operator
// did not is taken into the map; one that both changed, to different values, refuses the OK
// (the next OK writes the operator's). Then the duplicate ports, the bind tests (the registry's
// a_BindRows), the TLS pair and the database when it is MariaDB, on the merged values; then the
// write, made only while the file still holds the text that was compared (otherwise the
// comparison runs again, and the checks again when it changed a value).

// False after the first failure, which it has shown. map_Settings keeps its display forms.
bool CommitSettings();
