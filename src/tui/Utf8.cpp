/*
 * Converts between UTF-8 bytes and code points without ever failing. The single-character decoder
 * and encoder hold the rules, and the whole-text functions loop over them. Malformed input becomes
 * U+FFFD, so encoding a decoded text need not give back its original bytes.
 */
#include "tui/Utf8.h"

namespace tui {

// The caller must ensure i < s.size(), because the first byte is read unchecked. E2 82 AC gives cp
// 0x2, 0x82, then 0x20AC, and i moves by 3.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c0 = byte(i);
    if (c0 < 0x80) {
        ++i;
        return c0;
    }
    size_t n = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 1, cp = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 2, cp = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 3, cp = c0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacementChar;
    }
    for (size_t k = 1; k <= n; ++k) {
        // A truncated sequence costs one byte, so E2 82 41 gives two U+FFFD and then 'A' intact.
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacementChar;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone cannot exclude overlong forms (E0 80 AF gives 0x2F, below 0x800),
    // surrogates, or F4 90 80 80, which exceeds 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacementChar;
    }
    i += n + 1;
    return cp;
}

void AppendUtf8(std::string& str_Out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacementChar;
    }
    if (c < 0x80) {
        str_Out += static_cast<char>(c);
    } else if (c < 0x800) {
        str_Out += static_cast<char>(0xC0 | (c >> 6));
        str_Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        str_Out += static_cast<char>(0xE0 | (c >> 12));
        str_Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        str_Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        str_Out += static_cast<char>(0xF0 | (c >> 18));
        str_Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        str_Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        str_Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string str_Out;
    // Each decoding step consumes at least one byte, so this is enough for the result.
    str_Out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        str_Out += DecodeUtf8(s, i);
    }
    return str_Out;
}

std::string EncodeUtf8(std::u32string_view s) {
    std::string str_Out;
    str_Out.reserve(s.size());
    for (char32_t c : s) {
        AppendUtf8(str_Out, c);
    }
    return str_Out;
}

}  // namespace tui
