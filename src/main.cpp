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
    // gRPC's runtime comes up while the root check runs, serves the start-up's running check,
    // and is stopped by the health monitor's task: the first frame waits neither for its start
    // nor for its end.
    RpcRuntimeHold obj_StartupRuntime;
    obj_ShellActions.PrepareRpc = [&obj_StartupRuntime] { obj_StartupRuntime.StartEarly(); };
    obj_ShellActions.StartMonitor = [&obj_StartupRuntime] {
        StartHealthMonitor(obj_StartupRuntime.Detach());
    };
    obj_ShellActions.OpenSetup = OpenOrvantaSetup;
    return OrvantaManMain(argc, argv);
}
