// Replaces the file named by the first argument with the second argument's text, so that the
// system calls of one replace can be traced from outside. Prints the error and exits with 1 on
// failure.
#include <cstdio>
#include <string>

#include "config/SafeReplace.h"

int main(int i_Argc, char** a_Argv) {
    if (i_Argc != 3) {
        std::fputs("usage: safe_replace_probe PATH TEXT\n", stderr);
        return 2;
    }
    std::string str_Error;
    if (!SafeReplaceFile(a_Argv[1], a_Argv[2], str_Error)) {
        std::fprintf(stderr, "%s\n", str_Error.c_str());
        return 1;
    }
    return 0;
}
