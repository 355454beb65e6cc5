#pragma once
// Long texts are searched in blocks of whole lines, small enough to stay in the processor's
// cache while every key is looked for in them. No key spans a line end, so no match is lost at
// a block's edge.

#include <cstddef>
#include <string_view>

inline constexpr size_t i_TextBlockSize = 128 * 1024;

// End of the block that starts at i_Start: just after the first LF at or beyond
// i_Start + i_TextBlockSize, or the end of the text.
inline size_t TextBlockEnd(std::string_view str_Text, size_t i_Start) {
    if (str_Text.size() - i_Start <= i_TextBlockSize) {
        return str_Text.size();
    }
    size_t i_Lf = str_Text.find('\n', i_Start + i_TextBlockSize);
    return i_Lf == std::string_view::npos ? str_Text.size() : i_Lf + 1;
}
