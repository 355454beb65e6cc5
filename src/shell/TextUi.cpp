/*
 * Loads the catalogue, then returns 0 as the exit status.
 */
#include "shell/TextUi.h"

#include "shell/Catalogue.h"

int RunTextUi(bool /*bl_Setup*/) {
    LoadCatalogue();
    return 0;
}
