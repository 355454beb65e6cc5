// OrvantaMan: wires the layers together and hands over to the shell's entry point.
#include "shell/Entry.h"
#include "shell/ShellActions.h"

int main(int argc, char** argv) {
    return OrvantaManMain(argc, argv);
}
