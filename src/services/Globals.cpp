#include "shell/Globals.h"

#include "shell/ShellActions.h"

std::string LANG;
bool bl_NetFlowFunction = false;
std::atomic<bool> bl_UI_OK{false};
std::int64_t i_LrpcPort = 0;
ShellActions obj_ShellActions;
