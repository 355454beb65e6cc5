/*
 * Writes small language files into a directory of its own, loads them and checks what the lookups
 * give back for translated, empty, missing and unreadable entries. The loaded catalogue and the
 * base directory are globals, so the fixture sets them up before each test and resets them after
 * it. A last test, outside the fixture, checks how titles are built.
 */
#include <gtest/gtest.h>

#include "config/ConfigFile.h"
#include "services/Catalogue.h"
#include "services/Globals.h"
#include "support/Process.h"

namespace {

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::MakeDirs(obj_Dir / "Lang");
        str_Pwd = obj_Dir.Path();
    }
    void TearDown() override {
        str_Pwd.clear();
        UseCatalogue(nullptr, "");
    }
    // The file is found only if str_File is "lang_" + str_Lang + ".txt", in the same case.
    void Load(const std::string& str_Lang, const std::string& str_File,
              const std::string& str_Text) {
        testsupport::WriteFile(obj_Dir / ("Lang/" + str_File), str_Text);
        LoadCatalogue(str_Lang);
    }
    testsupport::TempDir obj_Dir;
};

TEST_F(CatalogueTest, TranslatesAndFallsBackToTheKey) {
    Load("TW", "lang_TW.txt", "OK = Done\nStart = \nVersion=Ver\n");
    // A failed load also gives keys back, so the "Stop" check means something only with a
    // catalogue loaded.
    ASSERT_NE(p_obj_Ini, nullptr);
    EXPECT_EQ(GetWord("OK"), "Done");
    EXPECT_EQ(GetWord("Start"), "");  // an empty translation empties the text
    EXPECT_EQ(GetWord("Stop"), "Stop");
    EXPECT_EQ(GetWord("Version"), "Ver");
}

TEST_F(CatalogueTest, KeysAreTrimmedSoOuterBlanksNeverMatch) {
    Load("TW", "lang_TW.txt", "Ports  = P\n and = A\n");
    // The key is stored as "Ports" but the text asked for is not trimmed, so it misses and comes
    // back with its blank.
    EXPECT_EQ(GetWord("Ports "), "Ports ");
    EXPECT_EQ(GetWord(" and "), " and ");
    EXPECT_EQ(GetWord("Ports"), "P");
}

TEST_F(CatalogueTest, SpacingRuleOnlyForTranslatedTextsInTw) {
    // The literal is split after \xFF because b is a hex digit and would be read into the escape.
    Load("TW", "lang_TW.txt",
         "Error = \xE9\x8C\xAF\xE8\xAA\xA4\nBad = a\xFF"
         "b\nEmpty =\n");
    // A blank follows each character, the last one too.
    EXPECT_EQ(GetWordMutiLine("Error"), "\xE9\x8C\xAF \xE8\xAA\xA4 ");
    EXPECT_EQ(GetWord("Error"), "\xE9\x8C\xAF\xE8\xAA\xA4");
    EXPECT_EQ(GetWordMutiLine("Bad"), "a \xEF\xBF\xBD b ");  // invalid UTF-8 becomes U+FFFD
    EXPECT_EQ(GetWordMutiLine("Empty"), "");
    EXPECT_EQ(GetWordMutiLine("Not in the file"), "Not in the file");
}

TEST_F(CatalogueTest, LowerCaseTwUsesItsFileWithoutSpacing) {
    Load("tw", "lang_tw.txt", "Error = Fehler\n");
    EXPECT_EQ(GetWord("Error"), "Fehler");
    EXPECT_EQ(GetWordMutiLine("Error"), "Fehler");
}

TEST_F(CatalogueTest, AnyLoadFailureGivesEnglish) {
    // A bad line drops the whole file, even the entries above it.
    Load("TW", "lang_TW.txt", "OK = Done\nnot a pair\n");
    EXPECT_EQ(p_obj_Ini, nullptr);
    EXPECT_EQ(GetWord("OK"), "OK");
    // No -l: Lang/lang_.txt, normally absent.
    LoadCatalogue("");
    EXPECT_EQ(p_obj_Ini, nullptr);
    // A directory where the file should be.
    testsupport::MakeDirs(obj_Dir / "Lang/lang_XX.txt");
    LoadCatalogue("XX");
    EXPECT_EQ(p_obj_Ini, nullptr);
    EXPECT_EQ(GetWordMutiLine("OK"), "OK");
}

TEST_F(CatalogueTest, BinaryFileNeverCrashes) {
    std::string str_Binary;
    // 7919 is odd, so each run of 256 steps gives every byte value once, line ends and zeros
    // included.
    for (int i = 0; i < 4096; ++i) {
        str_Binary += static_cast<char>((i * 7919) & 0xFF);
    }
    Load("TW", "lang_TW.txt", str_Binary);
    EXPECT_EQ(GetWord("OK"), "OK");
}

TEST(TitleTest, ColourBlankTitleBlank) {
    EXPECT_EQ(Title("Error", "<b:red><c:white>"), "<b:red><c:white> Error ");
    EXPECT_EQ(Title("Orvanta Management", ""), " Orvanta Management ");
}

}  // namespace
