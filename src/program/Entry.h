#pragma once
// The program's entry point: banner, command line, root check, move into the program's
// directory, connection settings, NetFlow marker, and the dispatch to one mode.

#include <string>

#include "control/HealthMonitor.h"

// The whole program; obj_Waits are the health monitor's (a console built for tests waits less).
int OrvantaManMain(int argc, char** argv, const MonitorWaits& obj_Waits = {});

// Whether the process runs as root, asked of "id -u".
bool IsRootUser();
// The current working directory, or the empty text when it cannot be read.
std::string GetPwd();
// Whether the path exists; only a definite "no such file" answers false.
bool IsFileExist(const std::string& url);
// Opens the null device on each of the descriptors 0, 1 and 2 that is closed, so that no file
// opened later takes its number; which ones were closed, as the bits 1 << descriptor.
int OpenClosedStandardDescriptors();
// Changes into the directory part of the program path and sets str_Pwd.
void MoveToProgramDirectory(const std::string& str_Program);
