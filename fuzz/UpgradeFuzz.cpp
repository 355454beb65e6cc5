// The configuration upgrade on any text (see UpgradeCheck.h for what must hold).

#include <cstddef>
#include <cstdint>
#include <string>

#include "UpgradeCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    upgradecheck::CheckUpgrade(std::string(reinterpret_cast<const char*>(p_Data), i_Size));
    return 0;
}
