// The configuration upgrade on any text. Its result must be the text unchanged, or the text
// with one block of default lines inserted at the start of a line, and must equal a plain
// line-by-line reading of the upgrade rules. A first byte ending in four set bits pads the text
// to beyond the 128 KiB blocks in which long texts are searched, so that the fuzzed bytes sit on
// a block's edge (rarely, as such a run costs a hundred short ones).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "config/Upgrade.h"

namespace {

using fuzzcheck::Escaped;

struct Expected {
    std::string str_Text;
    std::size_t i_InsertAt = 0;  // byte offset of the line above which the block goes
    std::string str_Block;
    std::vector<std::int64_t> sli_Pos;  // the line that marked each entry, or i_CfgNotFound
};

Expected UpgradePlainly(std::string_view str_Text) {
    std::vector<std::string_view> sli_Lines;
    std::vector<std::size_t> sli_Starts;
    for (std::size_t i_Start = 0;;) {
        std::size_t i_Lf = str_Text.find('\n', i_Start);
        sli_Starts.push_back(i_Start);
        if (i_Lf == std::string_view::npos) {
            sli_Lines.push_back(str_Text.substr(i_Start));
            break;
        }
        sli_Lines.push_back(str_Text.substr(i_Start, i_Lf - i_Start));
        i_Start = i_Lf + 1;
    }
    const auto a_Items = NewCfgItems();
    Expected obj_Out;
    obj_Out.sli_Pos.assign(a_Items.size(), i_CfgNotFound);
    std::size_t i_Orm = 0;
    for (std::size_t i = 0; i < sli_Lines.size(); ++i) {
        if (i_Orm == 0 || sli_Lines[i].find("ORM") != std::string_view::npos) {
            i_Orm = i;
        }
        if (!sli_Lines[i].empty() &&
            sli_Lines[i].find_first_not_of('x') == std::string_view::npos) {
            continue;  // filler: holds no name (this keeps the padded runs fast)
        }
        for (std::size_t k = 0; k < a_Items.size(); ++k) {
            if (obj_Out.sli_Pos[k] == i_CfgNotFound &&
                sli_Lines[i].find(a_Items[k].str_Name) != std::string_view::npos) {
                obj_Out.sli_Pos[k] = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    std::vector<std::string_view> sli_New = sli_Lines;
    for (std::size_t k = 0; k < a_Items.size(); ++k) {
        if (obj_Out.sli_Pos[k] == i_CfgNotFound) {
            sli_New.insert(sli_New.begin() + static_cast<std::ptrdiff_t>(i_Orm),
                           a_Items[k].str_Default);
            obj_Out.str_Block = std::string(a_Items[k].str_Default) + "\n" + obj_Out.str_Block;
        }
    }
    for (std::size_t i = 0; i < sli_New.size(); ++i) {
        obj_Out.str_Text += i == 0 ? "" : "\n";
        obj_Out.str_Text += sli_New[i];
    }
    obj_Out.i_InsertAt = sli_Starts[i_Orm];
    return obj_Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    if (i_Size < 3) {
        return 0;
    }
    std::string_view str_Rest(reinterpret_cast<const char*>(p_Data) + 3, i_Size - 3);
    std::string str_Text;
    if ((p_Data[0] & 0x0F) == 0x0F) {
        // Lines of filler up to about 128 KiB, the last one left open, so that the fuzzed text
        // after it straddles the first block's end.
        std::size_t i_Split = p_Data[1] % (str_Rest.size() + 1);
        std::size_t i_Filler = 128 * 1024 - 128 + p_Data[2];
        std::string str_Filler(i_Filler, 'x');
        for (std::size_t i = 63; i + 64 < i_Filler; i += 64) {
            str_Filler[i] = '\n';
        }
        str_Text.assign(str_Rest.substr(0, i_Split));
        str_Text += str_Filler;
        str_Text.append(str_Rest.substr(i_Split));
    } else {
        str_Text.assign(str_Rest);
    }

    std::string str_Out = UpgradeConfigText(str_Text);
    Expected obj_Expected = UpgradePlainly(str_Text);

    auto a_Items = NewCfgItems();
    MarkCfgItems(str_Text, a_Items);
    for (std::size_t k = 0; k < a_Items.size(); ++k) {
        FUZZ_CHECK(a_Items[k].i_Pos == obj_Expected.sli_Pos[k],
                   std::string(a_Items[k].str_Name) + " marked at line " +
                       std::to_string(a_Items[k].i_Pos) + ", expected " +
                       std::to_string(obj_Expected.sli_Pos[k]));
    }

    // Unchanged, or exactly one block inserted at the start of a line.
    if (obj_Expected.str_Block.empty()) {
        FUZZ_CHECK(str_Out == str_Text, "a complete text changed: " + Escaped(str_Out));
    } else {
        std::size_t i_At = obj_Expected.i_InsertAt;
        FUZZ_CHECK(i_At == 0 || str_Text[i_At - 1] == '\n', "insertion inside a line");
        FUZZ_CHECK(
            str_Out.size() == str_Text.size() + obj_Expected.str_Block.size() &&
                str_Out.compare(0, i_At, str_Text, 0, i_At) == 0 &&
                str_Out.compare(i_At, obj_Expected.str_Block.size(), obj_Expected.str_Block) == 0 &&
                str_Out.compare(i_At + obj_Expected.str_Block.size(), std::string::npos, str_Text,
                                i_At) == 0,
            "not the text with the block at " + std::to_string(i_At) + ": " +
                Escaped(str_Out.substr(0, 4096)));
    }
    FUZZ_CHECK(str_Out == obj_Expected.str_Text, "differs from the plain reading");
    return 0;
}
