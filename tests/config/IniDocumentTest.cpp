/*
 * Pins down how configuration text turns into values that can be looked up. A table of texts goes
 * through ParseIniText and LookupValue, and the later tests load real paths through
 * LoadIniDocument. A bad line fails the parse but leaves the keys above it readable. A key that
 * isn't found gives nullopt, which differs from a key with an empty value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "config/IniDocument.h"
#include "support/Process.h"

namespace {

// p_Name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ReadCase {
    const char* p_Name;
    std::string str_Text;
    std::map<std::string, std::optional<std::string>> map_Expect;  // nullopt: not found
    std::string str_Error;                                         // empty: load succeeds
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsAsTheConsoleDoes) {
    const ReadCase& c = GetParam();
    IniDocument obj_Doc;
    std::string str_Error;
    bool bl_Ok = ParseIniText(obj_Doc, c.str_Text, str_Error);
    EXPECT_EQ(bl_Ok, c.str_Error.empty());
    if (!bl_Ok) {
        EXPECT_EQ(str_Error, c.str_Error);
    }
    // The lookups run after a failed parse too: with "A = 1" above a bad line and "B = 2" below
    // it, A must give 1 and B nothing.
    for (const auto& [k, v] : c.map_Expect) {
        EXPECT_EQ(LookupValue(obj_Doc, k), v) << "key [" << k << "]";
    }
}

// The first four are spaces in UTF-8 and are trimmed around keys and values. BOM is not trimmed:
// it becomes part of the first key, or turns a leading comment into a line that is no pair.
const std::string NBSP = "\xC2\xA0", IDEO = "\xE3\x80\x80", NEL = "\xC2\x85", EMSP = "\xE2\x80\x83",
                  BOM = "\xEF\xBB\xBF";

// The section rows work together: a named header hides the keys below it, while "[]" drops those
// above it and makes those below it readable, so "A = 1", "[]", "B = 2" gives only B. "[a=b]" is a
// header despite its "=", but "[a = b" has no closing bracket and is a pair with the key "[a". The
// NUL row passes its length, 8, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"FirstEqualsSplits", "Key = a=b=c\n", {{"Key", "a=b=c"}}, ""},
        ReadCase{"CrlfLikeLf", "A = 1\r\nB = 2\r\n", {{"A", "1"}, {"B", "2"}}, ""},
        ReadCase{"QuotesStay", "P = \"/x y/z\"\nQ='q'\n", {{"P", "\"/x y/z\""}, {"Q", "'q'"}}, ""},
        ReadCase{"Comments",
                 "# A = 1\n;B = 2\n  # C = 3\nD = x # not a comment\n",
                 {{"A", std::nullopt},
                  {"B", std::nullopt},
                  {"C", std::nullopt},
                  {"D", "x # not a comment"}},
                 ""},
        ReadCase{"EmptyKey", "= v\n", {{"", "v"}}, ""},
        ReadCase{"EmptyValueIsFound", "K =\n", {{"K", ""}}, ""},
        ReadCase{"LastWins", "K = 1\nK = 2\n", {{"K", "2"}}, ""},
        ReadCase{"CaseSensitive", "httpport = 80\n", {{"HttpPort", std::nullopt}}, ""},
        ReadCase{"HeaderHidesBelow", "A = 1\n[x]\nB = 2\n", {{"A", "1"}, {"B", std::nullopt}}, ""},
        ReadCase{"EmptyHeaderEmpties", "A = 1\n[]\nB = 2\n", {{"A", std::nullopt}, {"B", "2"}}, ""},
        ReadCase{"NamedThenEmptyHeader",
                 "[x]\nA = 1\n[]\nB = 2\n",
                 {{"A", std::nullopt}, {"B", "2"}},
                 ""},
        ReadCase{
            "HeaderWithEquals", "[a=b]\nC = 1\n", {{"[a", std::nullopt}, {"C", std::nullopt}}, ""},
        ReadCase{"OpenBracketWithEquals", "[a = b\n", {{"[a", "b"}}, ""},
        ReadCase{"OpenBracketWithoutEquals",
                 "A = 1\n[abc\nB = 2\n",
                 {{"A", "1"}, {"B", std::nullopt}},
                 "Came accross an error : [abc is NOT a valid key/value pair"},
        ReadCase{"BadLineKeepsAbove",
                 "A = 1\n  junk line \r\nB = 2\n",
                 {{"A", "1"}, {"B", std::nullopt}},
                 "Came accross an error : junk line is NOT a valid key/value pair"},
        ReadCase{"UnicodeSpacesTrimmed",
                 NBSP + IDEO + "K" + EMSP + "=" + NEL + " v\t" + IDEO + "\n",
                 {{"K", "v"}},
                 ""},
        ReadCase{"InnerSpacesKept", "K = a  b\n", {{"K", "a  b"}}, ""},
        ReadCase{"OnlyCrSplitsNothing", "A = 1\rB = 2\n", {{"A", "1\rB = 2"}}, ""},
        ReadCase{"EmptyText", "", {{"A", std::nullopt}}, ""},
        ReadCase{"BlankAndComments", "\n   \n# x\n\t\n", {{"A", std::nullopt}}, ""},
        ReadCase{"BomIsNotSpace", BOM + "A = 1\n", {{"A", std::nullopt}, {BOM + "A", "1"}}, ""},
        ReadCase{"BomBeforeComment",
                 BOM + "# note\nA = 1\n",
                 {{"A", std::nullopt}},
                 "Came accross an error : " + BOM + "# note is NOT a valid key/value pair"},
        ReadCase{"LoneLatin1ByteIsNotSpace", "K = v\x85\n", {{"K", "v\x85"}}, ""},
        ReadCase{
            "NulByteIsText", std::string("K = a\0b\n", 8), {{"K", std::string("a\0b", 3)}}, ""}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// The empty key is a real key ("= v" stores a value under it), so a document without content must
// not seem to hold it.
TEST(IniDocumentTest, NeverParsedHasNoValues) {
    IniDocument obj_Doc;
    EXPECT_FALSE(LookupValue(obj_Doc, ""));
}

TEST(IniDocumentTest, ReadErrorsNameOperationPathAndReason) {
    testsupport::TempDir obj_Dir;
    IniDocument obj_Doc;
    std::string str_Error;
    EXPECT_FALSE(LoadIniDocument(obj_Doc, obj_Dir / "missing.conf", str_Error));
    EXPECT_EQ(str_Error, "open " + (obj_Dir / "missing.conf") + ": No such file or directory");
    EXPECT_FALSE(LookupValue(obj_Doc, "A"));

    // str_Error still holds the message of the first load here, so the exact comparison also shows
    // that a new failure replaces the old text instead of adding to it.
    EXPECT_FALSE(LoadIniDocument(obj_Doc, obj_Dir.Path(), str_Error));
    EXPECT_EQ(str_Error, "read " + obj_Dir.Path() + ": Is a directory");
    EXPECT_FALSE(LookupValue(obj_Doc, "A"));
}

TEST(IniDocumentTest, LoadsFileAndLongLines) {
    testsupport::TempDir obj_Dir;
    // 1 << 20 is 1048576 characters; the value must come back whole, so no shorter limit on a line
    // may creep into the loader.
    std::string str_Long(1 << 20, 'x');
    testsupport::WriteFile(obj_Dir / "a.conf", "A = 1\nLong = " + str_Long + "\n");
    IniDocument obj_Doc;
    std::string str_Error;
    ASSERT_TRUE(LoadIniDocument(obj_Doc, obj_Dir / "a.conf", str_Error)) << str_Error;
    EXPECT_EQ(LookupValue(obj_Doc, "A"), "1");
    EXPECT_EQ(LookupValue(obj_Doc, "Long"), str_Long);
}

}  // namespace

namespace {

// Opening a FIFO to read normally waits for a writer, and none comes here; /dev/zero never reaches
// an end. A loader that simply opened and read its path would not return from either.
TEST(IniDocumentTest, DeviceOrFifoIsAReadErrorNotAHang) {
    testsupport::TempDir obj_Dir;
    std::string str_Fifo = obj_Dir / "fifo";
    ASSERT_EQ(::mkfifo(str_Fifo.c_str(), 0644), 0);
    for (const std::string& str_Path : {str_Fifo, std::string("/dev/zero")}) {
        IniDocument obj_Doc;
        std::string str_Error;
        EXPECT_FALSE(LoadIniDocument(obj_Doc, str_Path, str_Error));
        EXPECT_EQ(str_Error, "read " + str_Path + ": not a regular file");
    }
}

}  // namespace
