#pragma once
// What the fuzz targets share: a failed property stops the run with a message, which libFuzzer
// records as a crash together with the input that caused it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// Shows bytes with everything but printable ASCII escaped, so that a report stays readable.
inline std::string Escaped(std::string_view s) {
    static const char a_Hex[] = "0123456789abcdef";
    std::string str_Out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            str_Out += static_cast<char>(c);
        } else {
            str_Out += "\\x";
            str_Out += a_Hex[c >> 4];
            str_Out += a_Hex[c & 15];
        }
    }
    return str_Out;
}

[[noreturn]] inline void Fail(const char* p_Expr, const char* p_File, int i_Line,
                              const std::string& str_Detail) {
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n%s\n", p_File, i_Line, p_Expr,
                 str_Detail.c_str());
    std::abort();
}

}  // namespace fuzzcheck

// FUZZ_CHECK(condition, detail): detail is any expression giving a std::string, evaluated only
// on failure.
#define FUZZ_CHECK(cond, detail)                                    \
    do {                                                            \
        if (!(cond)) {                                              \
            ::fuzzcheck::Fail(#cond, __FILE__, __LINE__, (detail)); \
        }                                                           \
    } while (0)
