/*
 * Defines the shared state, empty, false or zero until start-up sets it.
 */
#include "services/Globals.h"

std::string LANG;
bool bl_NetFlowFunction = false;
std::atomic<bool> bl_UI_OK{false};
std::int64_t i_LrpcPort = 0;
