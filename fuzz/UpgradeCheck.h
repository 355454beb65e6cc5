#pragma once
// The configuration upgrade against a plain line-by-line reading of its rules, shared by the
// targets for short and for long texts. The result must be the text unchanged, or the text with
// one block of default lines inserted at the start of a line, equal to the plain reading, and
// every entry must be marked by the line the plain reading finds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "config/Upgrade.h"

namespace upgradecheck {

using fuzzcheck::Escaped;

struct Expected {
    std::string str_Text;
    std::size_t i_InsertAt = 0;  // byte offset of the line above which the block goes
    std::string str_Block;
    std::vector<std::int64_t> sli_Pos;  // the line that marked each entry, or i_CfgNotFound
};

inline Expected UpgradePlainly(std::string_view str_Text) {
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
            continue;  // filler of the long texts: holds no name, and skipping it is cheap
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

inline void CheckUpgrade(const std::string& str_Text) {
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
}

}  // namespace upgradecheck
