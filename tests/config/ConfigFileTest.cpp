#include <gtest/gtest.h>

#include "base/Numeric.h"
#include "config/ConfigFile.h"
#include "support/Process.h"

namespace {

// A number out of range gives 0, not the nearest limit: 9223372036854775807 is read as it stands,
// one more gives 0.
TEST(NumericTest, StrToIntTakesOnlyWholeDecimalNumbers) {
    struct {
        const char* p_Text;
        std::int64_t i_Want;
    } a_Cases[] = {
        {"0", 0},
        {"26216", 26216},
        {"+7", 7},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"", 0},
        {" 1", 0},
        {"1 ", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"--1", 0},
        {"1.0", 0},
        {"1e3", 0},
        {"0x10", 0},
        {"12a", 0},
        {"\xEF\xBC\x91", 0},
    };
    for (const auto& c : a_Cases) {
        EXPECT_EQ(StrToInt(c.p_Text), c.i_Want) << "[" << c.p_Text << "]";
    }
}

class ConfigReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::MakeDirs(obj_Dir / "conf");
        str_Pwd = obj_Dir.Path();
    }
    // str_Pwd outlives the fixture, so it is cleared to keep this path from the next test.
    void TearDown() override { str_Pwd.clear(); }
    void Conf(const std::string& str_Text) {
        testsupport::WriteFile(obj_Dir / "conf/app.conf", str_Text);
    }
    testsupport::TempDir obj_Dir;
};

TEST_F(ConfigReaderTest, ReadsTheKeys) {
    Conf("gRPCServiceDiscover = 1\netcdClientPort = 2379\nLrpcPort = +26216\n");
    EXPECT_EQ(GetgRPCServiceDiscoverMode(), 1);
    EXPECT_EQ(Get_etcdPort(), 2379);
    EXPECT_EQ(ReadConfigInteger("LrpcPort"), 26216);
    EXPECT_EQ(ConfigFilePath(), obj_Dir.Path() + "/conf/app.conf");
}

TEST_F(ConfigReaderTest, AnyFailureGivesZero) {
    EXPECT_EQ(GetgRPCServiceDiscoverMode(), 0);  // no file
    Conf("etcdClientPort = 2379\nno equals here\n");
    EXPECT_EQ(Get_etcdPort(), 0);  // a bad line fails the whole read, even below the key
    // Both lines are valid pairs; it is the conversion of "one" and "23 79" to a number that gives
    // 0.
    Conf("gRPCServiceDiscover = one\netcdClientPort = 23 79\n");
    EXPECT_EQ(GetgRPCServiceDiscoverMode(), 0);
    EXPECT_EQ(Get_etcdPort(), 0);
    // The key stands below a named section, where the lookup doesn't find it.
    Conf("[section]\netcdClientPort = 2379\n");
    EXPECT_EQ(Get_etcdPort(), 0);
    Conf("\x01\x02\xff\xfe = \x80\n");
    EXPECT_EQ(Get_etcdPort(), 0);
    testsupport::RemoveAll(obj_Dir / "conf/app.conf");
    testsupport::MakeDirs(obj_Dir / "conf/app.conf");
    EXPECT_EQ(Get_etcdPort(), 0);  // a directory in place of the file
}

}  // namespace
