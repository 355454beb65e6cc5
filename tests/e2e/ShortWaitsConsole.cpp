// The console with the health monitor's waits shortened for the end-to-end tests: the first
// check after 1 s, one a second, a start grace of 6 s. The product keeps its 30 s, 5 s and 60 s;
// this program is built for the tests only.
#include "control/HealthMonitor.h"
#include "program/Entry.h"
#include "rpc/RpcRuntime.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    return OrvantaManMain(argc, argv,
                          {.obj_First = std::chrono::milliseconds(1000),
                           .obj_Cycle = std::chrono::milliseconds(1000),
                           .obj_Grace = std::chrono::milliseconds(6000)});
}
