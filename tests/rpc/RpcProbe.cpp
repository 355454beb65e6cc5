// rpc_probe MODE ETCD_PORT PORT: prepares the RPC layer as the console does, runs the three
// operations once and prints their results on one line. The tests use it to see that nothing
// else reaches the terminal, whatever gRPC's own logging switches say.
#include <cstdio>
#include <cstdlib>

#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    if (argc != 4) {
        std::fprintf(stderr, "usage: rpc_probe MODE ETCD_PORT PORT\n");
        return 2;
    }
    SetEnv(std::atoll(argv[1]), std::atoll(argv[2]));
    std::int64_t i_Port = std::atoll(argv[3]);
    bool bl_Start = IsOrvantaStart(i_Port);
    RpcError obj_Err = ResetOrvantaLastError(i_Port);
    std::string str_Text = GetOrvantaLastError(i_Port);
    std::printf("start=%d reset=%d text=[%s]\n", bl_Start ? 1 : 0, obj_Err.Code(),
                str_Text.c_str());
    return 0;
}
