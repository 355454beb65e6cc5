#pragma once
// Start-up preparation of the RPC layer, called first thing in main(), before any gRPC object
// exists: nothing gRPC or protobuf says may reach the terminal, and client channels must notice
// a server or etcd that comes back within about a second.

void PrepareRpcRuntime();
