#pragma once
// The error result of the RPC layer: empty on success, otherwise a gRPC status code and a
// message. Dial and probe failures carry UNAVAILABLE (14); a failed call carries the call's
// own status. Tested like a pointer: `if (obj_Err)` is true when there is an error.

#include <string>
#include <utility>

class RpcError {
  public:
    static constexpr int i_Unavailable = 14;  // grpc::StatusCode::UNAVAILABLE

    RpcError() = default;
    RpcError(int i_Code, std::string str_Msg) : i_Code(i_Code), str_Msg(std::move(str_Msg)) {}

    explicit operator bool() const { return i_Code != 0; }
    int Code() const { return i_Code; }
    const std::string& Message() const { return str_Msg; }

  private:
    int i_Code = 0;
    std::string str_Msg;
};
