// OrvantaMan: wires the layers together and hands over to the shell's entry point.
#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "shell/Entry.h"
#include "shell/ShellActions.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    obj_ShellActions.SetEnv = SetEnv;
    obj_ShellActions.IsOrvantaStart = IsOrvantaStart;
    return OrvantaManMain(argc, argv);
}
