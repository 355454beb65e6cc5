// Prints the numbers of the descriptors that this process was started with, one per line, then
// writes the same list to the file named by its argument, if any. Asked of each number in turn,
// so that no descriptor of its own (a directory being listed) shows among them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int i_Argc, char** a_Argv) {
    std::string str_List;
    const long i_Max = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int i_Fd = 0; i_Fd < i_Max; ++i_Fd) {
        if (::fcntl(i_Fd, F_GETFD) != -1) {
            str_List += std::to_string(i_Fd) + "\n";
        }
    }
    std::fputs(str_List.c_str(), stdout);
    if (i_Argc > 1) {
        std::FILE* p_File = std::fopen(a_Argv[1], "w");
        if (p_File == nullptr) {
            return 1;
        }
        std::fputs(str_List.c_str(), p_File);
        std::fclose(p_File);
    }
    return 0;
}
