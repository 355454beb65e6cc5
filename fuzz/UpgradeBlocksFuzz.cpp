// The configuration upgrade on texts longer than the blocks in which it searches long texts.
// This target's build makes the blocks 1 KiB (ORVANTAMAN_UPGRADE_BLOCK_SIZE), so that a run costs
// what a short one does, with the same code at the block ends as at 128 KiB. The fuzzed text is
// split by its first byte, and lines of filler fill the gap up to about one block, the last of
// them left open, so that the fuzzed bytes after it straddle the first block's end (the second
// byte moves that end); a longer text crosses more ends of its own. See UpgradeCheck.h for what
// must hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UpgradeCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    if (i_Size < 2) {
        return 0;
    }
    std::string_view str_Fuzzed(reinterpret_cast<const char*>(p_Data) + 2, i_Size - 2);
    std::size_t i_Split = p_Data[0] % (str_Fuzzed.size() + 1);
    std::size_t i_Filler = ORVANTAMAN_UPGRADE_BLOCK_SIZE - 128 + p_Data[1];
    std::string str_Filler(i_Filler, 'x');
    for (std::size_t i = 63; i + 64 < i_Filler; i += 64) {
        str_Filler[i] = '\n';
    }
    std::string str_Text(str_Fuzzed.substr(0, i_Split));
    str_Text += str_Filler;
    str_Text.append(str_Fuzzed.substr(i_Split));
    upgradecheck::CheckUpgrade(str_Text);
    return 0;
}
