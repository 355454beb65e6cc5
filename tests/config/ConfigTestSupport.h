#pragma once
// Shared by the configuration store's tests: a program directory with conf/, str_Pwd pointing at
// it, and the store's error reports captured instead of shown.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/Report.h"
#include "support/Process.h"

inline std::vector<std::string>& CapturedErrors() {
    static std::vector<std::string> sli_Errors;
    return sli_Errors;
}

inline void CaptureError(const std::string& str_Msg) {
    CapturedErrors().push_back(str_Msg);
}

// Names parameterised tests after their cases' descriptions (field p_Name).
struct CaseName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& obj_Info) const {
        std::string str_Name;
        for (char c : std::string(obj_Info.param.p_Name)) {
            str_Name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return str_Name;
    }
};

class ConfigDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::MakeDirs(obj_Dir / "conf");
        str_Pwd = obj_Dir.Path();
        CapturedErrors().clear();
        SetConfigErrorSink(CaptureError);
    }
    void TearDown() override {
        SetConfigErrorSink(nullptr);
        str_Pwd.clear();
    }

    std::string ConfDir() const { return obj_Dir / "conf"; }
    std::string ConfPath() const { return obj_Dir / "conf/app.conf"; }
    void WriteConf(const std::string& str_Text) { testsupport::WriteFile(ConfPath(), str_Text); }
    std::string ReadConf() const { return testsupport::ReadFile(ConfPath()); }

    // Names in conf/, to see that no temporary file was left behind.
    std::vector<std::string> ConfDirNames() const {
        std::vector<std::string> sli_Names;
        for (const auto& obj_Entry : std::filesystem::directory_iterator(ConfDir())) {
            sli_Names.push_back(obj_Entry.path().filename().string());
        }
        std::sort(sli_Names.begin(), sli_Names.end());
        return sli_Names;
    }

    static struct stat StatOf(const std::string& str_Path) {
        struct stat obj_St {};
        EXPECT_EQ(::lstat(str_Path.c_str(), &obj_St), 0) << str_Path;
        return obj_St;
    }

    testsupport::TempDir obj_Dir;
};
