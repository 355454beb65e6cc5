// Replaces the file named by the first argument with the second argument's text, so that the
// system calls of one replace can be traced from outside; with a third argument, as an edit
// that keeps the previous text there. Prints the error and exits with 1 on failure.
#include <cstdio>
#include <string>
#include <string_view>

#include "config/SafeReplace.h"
#include "config/TwoFileReplace.h"

int main(int i_Argc, char** a_Argv) {
    if (i_Argc != 3 && i_Argc != 4) {
        std::fputs("usage: safe_replace_probe PATH TEXT [PREVIOUS-TEXT-PATH]\n", stderr);
        return 2;
    }
    std::string str_Error;
    const std::string str_Text = a_Argv[2];
    const bool bl_Done = i_Argc == 3 ? SafeReplaceFile(a_Argv[1], str_Text, str_Error)
                                     : EditTextFile(
                                           a_Argv[1], [&](std::string_view) { return str_Text; },
                                           str_Error, a_Argv[3]);
    if (!bl_Done) {
        std::fprintf(stderr, "%s\n", str_Error.c_str());
        return 1;
    }
    return 0;
}
