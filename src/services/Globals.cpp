#include "services/Globals.h"

std::atomic<bool> bl_UI_OK{false};
