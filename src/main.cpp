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
    // The runtime that the start-up's running check starts is stopped by the health monitor's
    // task, so that the first frame does not wait for gRPC's threads to end.
    RpcRuntimeHold obj_StartupRuntime;
    obj_ShellActions.PrepareRpc = [&obj_StartupRuntime] { obj_StartupRuntime.StartEarly(); };
    obj_ShellActions.StartMonitor = [&obj_StartupRuntime] {
        StartHealthMonitor(obj_StartupRuntime.Detach());
    };
    obj_ShellActions.OpenSetup = OpenOrvantaSetup;
    return OrvantaManMain(argc, argv);
}
