// The suite's entry point: the RPC layer is prepared exactly as the console prepares it,
// before any gRPC object exists.
#include <gtest/gtest.h>

#include "rpc/RpcRuntime.h"

int main(int argc, char** argv) {
    PrepareRpcRuntime();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
