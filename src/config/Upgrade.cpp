#include "config/Upgrade.h"

#include <string.h>

#include <algorithm>

#include "config/ConfigFile.h"
#include "config/IniDocument.h"
#include "config/Report.h"
#include "config/Settings.h"
#include "config/TwoFileReplace.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Long texts are searched in blocks of whole lines, small enough to stay in the processor's
// cache while every name is looked for in them. The fuzz build shrinks the blocks, so that short
// texts cross block ends.
#ifndef ORVANTAMAN_UPGRADE_BLOCK_SIZE
#define ORVANTAMAN_UPGRADE_BLOCK_SIZE (128 * 1024)
#endif
constexpr size_t i_BlockSize = ORVANTAMAN_UPGRADE_BLOCK_SIZE;

// End of the block that starts at i_Start: just after the first LF at or beyond
// i_Start + i_BlockSize, or the end of the text.
size_t BlockEnd(std::string_view str_Text, size_t i_Start) {
    if (str_Text.size() - i_Start <= i_BlockSize) {
        return str_Text.size();
    }
    size_t i_Lf = str_Text.find('\n', i_Start + i_BlockSize);
    return i_Lf == npos ? str_Text.size() : i_Lf + 1;
}

// Position of the first occurrence of str_Needle at or after i_From, or npos.
size_t FindFrom(std::string_view str_Text, std::string_view str_Needle, size_t i_From) {
    if (i_From >= str_Text.size()) {
        return npos;
    }
    const void* p_Hit = ::memmem(str_Text.data() + i_From, str_Text.size() - i_From,
                                 str_Needle.data(), str_Needle.size());
    return p_Hit == nullptr
               ? npos
               : static_cast<size_t>(static_cast<const char*>(p_Hit) - str_Text.data());
}

// Byte offset of the line above which the missing entries go by the file's ORM lines: the last
// line other than the first that contains "ORM", else the second line, else (no LF at all) the
// start.
size_t OrmOffset(std::string_view str_Text) {
    size_t i_FirstLf = str_Text.find('\n');
    if (i_FirstLf == npos) {
        return 0;
    }
    size_t i_Orm = str_Text.rfind("ORM");
    if (i_Orm != npos && i_Orm > i_FirstLf) {
        return str_Text.rfind('\n', i_Orm) + 1;
    }
    return i_FirstLf + 1;
}

}  // namespace

size_t UpgradeInsertOffset(std::string_view str_Text) {
    const size_t i_Orm = OrmOffset(str_Text);
    // There the lines would be hidden by a section header above them (another program's
    // section around its ORM lines): they go above the header that hides that place instead,
    // where the reader takes them.
    size_t i_Hiding = npos;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        const size_t i_Start = static_cast<size_t>(obj_Line.str_Raw.data() - str_Text.data());
        if (i_Start >= i_Orm) {
            return false;
        }
        if (obj_Line.e_Kind == IniLineKind::Section && i_Hiding == npos) {
            i_Hiding = i_Start;
        } else if (obj_Line.e_Kind == IniLineKind::EmptySection) {
            i_Hiding = npos;
        }
        return true;
    });
    return i_Hiding != npos ? i_Hiding : i_Orm;
}

std::string_view UpgradeDefault(const CfgItem& obj_Item) {
    const std::string_view str_Line = obj_Item.str_Default;
    return TrimIniSpace(str_Line.substr(str_Line.find('=') + 1));
}

std::array<CfgItem, i_CfgItemCount> NewCfgItems() {
    std::array<CfgItem, i_CfgItemCount> a_Items{};
    for (size_t i = 0; i < i_CfgItemCount; ++i) {
        a_Items[i] =
            CfgItem{a_UpgradeRows[i]->str_Key, i_CfgNotFound, a_UpgradeRows[i]->str_UpgradeLine};
    }
    return a_Items;
}

void MarkCfgItems(std::string_view str_Text, std::array<CfgItem, i_CfgItemCount>& a_Items) {
    // Rather than testing every line against every entry, each unmarked entry keeps the position
    // of its next occurrence, and only lines holding one of those are looked at. Names hold no
    // LF, so an occurrence always lies within one line, and within one block of lines.
    std::array<size_t, i_CfgItemCount> a_Next{};
    std::int64_t i_Line = 0;  // index of the line that holds i_Counted
    size_t i_Counted = 0;
    for (size_t i_Block = 0; i_Block < str_Text.size();) {
        const size_t i_BlockEnd = BlockEnd(str_Text, i_Block);
        const std::string_view str_Upto = str_Text.substr(0, i_BlockEnd);
        bool bl_Open = false;
        for (size_t i = 0; i < i_CfgItemCount; ++i) {
            bool bl_Unmarked = a_Items[i].i_Pos == i_CfgNotFound;
            a_Next[i] = bl_Unmarked ? FindFrom(str_Upto, a_Items[i].str_Name, i_Block) : npos;
            bl_Open = bl_Open || bl_Unmarked;
        }
        if (!bl_Open) {
            return;
        }
        for (;;) {
            size_t i_First = *std::min_element(a_Next.begin(), a_Next.end());
            if (i_First == npos) {
                break;
            }
            i_Line += std::count(str_Text.begin() + static_cast<std::ptrdiff_t>(i_Counted),
                                 str_Text.begin() + static_cast<std::ptrdiff_t>(i_First), '\n');
            i_Counted = i_First;
            size_t i_LineEnd = str_Upto.find('\n', i_First);
            if (i_LineEnd == npos) {
                i_LineEnd = str_Upto.size();
            }
            // Every unmarked entry occurs at or after the start of this line, so those that
            // occur before its end occur in it. The first in table order is marked; the others
            // look further on.
            bool bl_Marked = false;
            for (size_t i = 0; i < i_CfgItemCount; ++i) {
                if (a_Next[i] >= i_LineEnd) {
                    continue;
                }
                if (!bl_Marked) {
                    a_Items[i].i_Pos = i_Line;
                    a_Next[i] = npos;
                    bl_Marked = true;
                } else {
                    a_Next[i] = FindFrom(str_Upto, a_Items[i].str_Name, i_LineEnd);
                }
            }
        }
        i_Block = i_BlockEnd;
    }
}

std::string UpgradeConfigText(std::string_view str_Text) {
    auto a_Items = NewCfgItems();
    MarkCfgItems(str_Text, a_Items);
    std::string str_Block;
    for (size_t i = i_CfgItemCount; i-- > 0;) {
        if (a_Items[i].i_Pos == i_CfgNotFound) {
            str_Block += a_Items[i].str_Default;
            str_Block += '\n';
        }
    }
    if (str_Block.empty()) {
        return std::string(str_Text);
    }
    size_t i_At = UpgradeInsertOffset(str_Text);
    std::string str_New;
    str_New.reserve(str_Text.size() + str_Block.size());
    str_New.append(str_Text.substr(0, i_At));
    str_New.append(str_Block);
    str_New.append(str_Text.substr(i_At));
    return str_New;
}

std::unordered_map<std::string, std::string> UpgradedIniKeys(
    std::string_view str_Text, const std::function<bool(std::string_view str_Key)>& fn_Key,
    std::string* p_Error) {
    auto a_Items = NewCfgItems();
    MarkCfgItems(str_Text, a_Items);
    bool bl_Missing = false;
    for (const CfgItem& obj_Item : a_Items) {
        bl_Missing = bl_Missing || (obj_Item.i_Pos == i_CfgNotFound && fn_Key(obj_Item.str_Name));
    }
    if (!bl_Missing) {
        return ParseIniKeys(str_Text, fn_Key, p_Error);
    }
    // The block stands above the line that begins at i_At, in the section of the line before.
    const size_t i_At = UpgradeInsertOffset(str_Text);
    bool bl_ReadAbove = true;
    return ParseIniKeys(
        str_Text, fn_Key, p_Error, [&](const IniLine& obj_Line, IniKeys& map_Values) {
            if (static_cast<size_t>(obj_Line.str_Raw.data() - str_Text.data()) == i_At &&
                bl_ReadAbove) {
                for (size_t i = i_CfgItemCount; i-- > 0;) {
                    const CfgItem& obj_Item = a_Items[i];
                    if (obj_Item.i_Pos == i_CfgNotFound && fn_Key(obj_Item.str_Name)) {
                        map_Values[std::string(obj_Item.str_Name)] =
                            std::string(UpgradeDefault(obj_Item));
                    }
                }
            }
            bl_ReadAbove = obj_Line.bl_Read;
        });
}

namespace {

// The upgrade of a text from which the reader takes at least one setting, or of a blank one (a
// new install's, which gets every default). A file from which it takes none (comments only, its
// lines parted by CR alone, UTF-16, a bad first line) gets no line: written into, it would read
// as the defaults alone, or break in the middle of a character, while the operator's own
// settings stay in it unread.
std::string UpgradeReadableText(std::string_view str_Text) {
    bool bl_Blank = true;
    bool bl_Read = false;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        bl_Blank = bl_Blank && obj_Line.e_Kind == IniLineKind::Blank;
        bl_Read = bl_Read || (obj_Line.e_Kind == IniLineKind::Entry && obj_Line.bl_Read);
        return obj_Line.e_Kind != IniLineKind::NoEquals && !bl_Read;
    });
    if (!bl_Blank && !bl_Read) {
        return std::string(str_Text);
    }
    return UpgradeConfigText(str_Text);
}

}  // namespace

bool AddUpdateItem(std::string* p_Text) {
    std::string str_Error;
    if (!EditTextFile(ConfigFilePath(), UpgradeReadableText, str_Error, PreviousConfigFilePath(),
                      p_Text)) {
        ReportConfigError(str_Error);
        return false;
    }
    return true;
}
