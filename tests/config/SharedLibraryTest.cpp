// Loading a shared library when it is first needed: its functions, or an error that names the
// library and what is missing, with nothing filled in.
#include <gtest/gtest.h>

#include "base/SharedLibrary.h"

namespace {

TEST(SharedLibrary, FunctionsAreFoundAndWork) {
    double (*fn_Cos)(double) = nullptr;
    double (*fn_Sqrt)(double) = nullptr;
    std::string str_Error;
    SharedLibrary obj_Library("libm.so.6", {{"cos", &fn_Cos}, {"sqrt", &fn_Sqrt}});
    ASSERT_TRUE(obj_Library.Load(str_Error)) << str_Error;
    ASSERT_TRUE(obj_Library.Load(str_Error));  // loaded once, still there
    EXPECT_EQ(fn_Cos(0.0), 1.0);
    EXPECT_EQ(fn_Sqrt(16.0), 4.0);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsAnErrorAndFillsNothing) {
    struct Case {
        const char* p_Library;
        const char* p_Symbol;
        const char* p_Named;  // what the error names
    } a_Cases[] = {
        {"libno-such-library.so.9", "cos", "libno-such-library.so.9"},
        {"libm.so.6", "no_such_function", "no_such_function"},
    };
    for (const Case& c : a_Cases) {
        double (*fn_Cos)(double) = nullptr;
        double (*fn_Other)(double) = nullptr;
        std::string str_Error;
        SharedLibrary obj_Library(c.p_Library, {{"cos", &fn_Cos}, {c.p_Symbol, &fn_Other}});
        EXPECT_FALSE(obj_Library.Load(str_Error));
        EXPECT_NE(str_Error.find("cannot load"), std::string::npos) << str_Error;
        EXPECT_NE(str_Error.find(c.p_Named), std::string::npos) << str_Error;
        EXPECT_EQ(fn_Cos, nullptr);
        EXPECT_EQ(fn_Other, nullptr);
    }
}

}  // namespace
