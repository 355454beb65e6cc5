#pragma once
// UTF-8 decoding and encoding. Invalid bytes decode to U+FFFD, one byte at a time, so that
// any byte string can be shown and measured.

#include <string>
#include <string_view>

namespace tui {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[i] and advances i past it (by one byte when invalid).
char32_t DecodeUtf8(std::string_view s, size_t& i);

// Appends the UTF-8 encoding of c.
void AppendUtf8(std::string& str_Out, char32_t c);

// Decodes a whole text.
std::u32string DecodeUtf8(std::string_view s);

// Encodes a whole text.
std::string EncodeUtf8(std::u32string_view s);

}  // namespace tui
