// OrvantaMan: wires the layers together and hands over to the shell's entry point.
#include "control/HealthMonitor.h"
#include "control/ServerControl.h"
#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "setup/OrvantaSetup.h"
#include "shell/Entry.h"
#include "shell/ShellActions.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    obj_ShellActions.SetEnv = SetEnv;
    obj_ShellActions.IsOrvantaStart = IsOrvantaStart;
    obj_ShellActions.StartOrvanta = StartOrvanta;
    obj_ShellActions.StopOrvanta = StopOrvanta;
    obj_ShellActions.StartMonitor = StartHealthMonitor;
    obj_ShellActions.OpenSetup = OpenOrvantaSetup;
    return OrvantaManMain(argc, argv);
}
