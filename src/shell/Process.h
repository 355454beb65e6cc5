#pragma once
// Running other programs: by path or through the search path, never through a shell.

#include <string>
#include <vector>

struct CaptureResult {
    bool bl_Started = false;  // the program could be run at all
    bool bl_Success = false;  // it ended normally with exit status 0
    std::string str_Stdout;   // everything it wrote on standard output
};

// Runs sli_Argv[0], found through the search path, with the rest as arguments, standard input
// and standard error on the null device, and collects its standard output until it ends.
CaptureResult CaptureOutput(const std::vector<std::string>& sli_Argv);
