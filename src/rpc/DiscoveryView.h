#pragma once
// What a discovery connection sees, for the operator: every key under the watch prefix with
// what its value says, which of them the rotation takes, and the addresses the rotation holds.
// A copy taken at one moment (DiscoveryConn::View); it changes nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpc/Registration.h"

namespace grpc {
class Channel;
}

// The texts of a registration are kept for the operator up to this many bytes, a longer one
// cut at a character and ended with "…"; the rotation keeps its address whole.
inline constexpr std::size_t i_MaxShownBytes = 512;

// One key under the prefix.
struct RegisteredKey {
    enum class Use {
        Taken,        // its address is in the rotation
        Skipped,      // not a registration: e_Problem tells why
        SameAddress,  // an earlier key (str_SameAs) names the same address
        KeyGone,      // no key names the address any more; it stays while it answers
    };
    std::string str_Key;  // cut as the texts below; empty for KeyGone
    Use e_Use = Use::Taken;
    RegistrationProblem e_Problem = RegistrationProblem::None;
    std::string str_SameAs;
    // As the value gives them, each cut to i_MaxShownBytes; empty when absent.
    std::string str_InstanceId;
    std::string str_Name;
    std::string str_Version;
    std::string str_Address;
    // The address's places in the rotation (not what the key's value gives, when the address
    // was registered first with another weight), for Taken and KeyGone; 0 otherwise.
    std::int64_t i_Weight = 0;
    // Its address in DiscoveryView::sli_Addresses, for Taken, SameAddress and KeyGone; -1
    // otherwise.
    int i_Address = -1;
};

// One address of the rotation.
struct RotationAddress {
    std::string str_Address;  // whole
    // Its channel, null while it is parked after a failed connection attempt. A holder keeps
    // the channel alive, not the address in the rotation.
    std::shared_ptr<grpc::Channel> p_Channel;
};

struct DiscoveryView {
    std::string str_Prefix;
    std::int64_t i_EtcdPort = 0;
    bool bl_Read = false;  // the prefix has been read whole at least once
    // Whether etcd serves the connection's read and watch now, and since when (the system
    // clock; the epoch before the first answer).
    bool bl_EtcdAnswers = false;
    std::chrono::system_clock::time_point t_EtcdSince{};
    std::vector<RegisteredKey> sli_Keys;  // by key, in byte order; KeyGone rows last
    std::vector<RotationAddress> sli_Addresses;
};
