// OrvantaMan: prepares the RPC layer before anything else and hands over to the program's entry
// point.
#include "program/Entry.h"
#include "rpc/RpcRuntime.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    return OrvantaManMain(argc, argv);
}
