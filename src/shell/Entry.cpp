#include "shell/Entry.h"

int OrvantaManMain(int /*argc*/, char** /*argv*/) {
    return 0;
}
