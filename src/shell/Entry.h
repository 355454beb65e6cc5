#pragma once
// The program's entry point: banner, command line, root check, move into the program's
// directory, connection settings, NetFlow marker, and the dispatch to one mode.

int OrvantaManMain(int argc, char** argv);
