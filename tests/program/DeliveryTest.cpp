// What reaches the operator beside the program: the manual page, as man shows it, and the
// install into the server's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program/CommandLine.h"
#include "support/Process.h"

namespace {

using testsupport::BuildPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::SourcePath;

// Compared exactly with the output of the installed program in the last test.
const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";

// The page as a terminal shows it, without bold or underline; a minus sign as "-".
std::string RenderedPage() {
    // Each -P hands an option to groff's terminal driver: -c turns off colour escape sequences,
    // and -b, -u and -o then drop the overstriking that would otherwise split words with
    // backspaces and defeat a plain search.
    auto r = RunProcess({"/usr/bin/groff", "-man", "-Tutf8", "-P-c", "-P-b", "-P-u", "-P-o",
                         SourcePath("doc/OrvantaMan.8")});
    std::string str_Page = r.str_Stdout;
    const std::string str_Minus = "\u2212";
    // The sign takes three bytes in UTF-8 and its replacement one. The search can resume at the
    // same place because "-" does not match it again.
    for (size_t i = str_Page.find(str_Minus); i != std::string::npos;
         i = str_Page.find(str_Minus, i)) {
        str_Page.replace(i, str_Minus.size(), "-");
    }
    return str_Page;
}

TEST(ManualPageTest, FormatsWithoutAWarningAtAnyUsualWidth) {
    // -ww turns on all warnings and -z suppresses the page itself, so anything on stderr is a
    // complaint. LL is the line length.
    for (const char* p_Width : {"-rLL=78n", "-rLL=60n", "-rLL=120n"}) {
        auto r = RunProcess({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", p_Width,
                             SourcePath("doc/OrvantaMan.8")});
        EXPECT_EQ(r.i_ExitCode, 0) << p_Width;
        EXPECT_EQ(r.str_Stderr, "") << p_Width;
    }
}

// Every option of the usage text has its entry, so an option added without a word in the
// manual fails here.
TEST(ManualPageTest, DescribesEveryOptionOfTheUsageTextAndTheCheckBeforeAStart) {
    std::string str_Page = RenderedPage();
    // This comes from the program's own code, not from a copy in the test, so a new option appears
    // here by itself.
    std::string str_Usage = UsageText("OrvantaMan");
    std::vector<std::string> sli_Options;
    // Option lines start with two spaces and a hyphen; description lines start with four spaces
    // and a tab and are passed over. Adding 3 skips the line end and both spaces, so "\n  -l
    // string" gives "-l".
    for (size_t i = str_Usage.find("\n  -"); i != std::string::npos;
         i = str_Usage.find("\n  -", i + 1)) {
        size_t i_Start = i + 3;
        size_t i_End = str_Usage.find_first_of(" \t\n", i_Start);
        sli_Options.push_back(str_Usage.substr(i_Start, i_End - i_Start));
    }
    // Without this a changed layout could yield an empty list, and the loop below would pass
    // without testing anything.
    ASSERT_EQ(sli_Options.size(), 10u) << str_Usage;
    for (const std::string& str_Option : sli_Options) {
        // An entry of OPTIONS starts its line.
        EXPECT_NE(str_Page.find("\n       " + str_Option + " "), std::string::npos)
            << str_Option << "\n"
            << str_Page;
    }
    EXPECT_NE(str_Page.find("OrvantaMan -check && ./WatchOrvanta -startvm"), std::string::npos);
    // A section heading starts in the first column and fills its line, so the same word inside a
    // paragraph does not count.
    for (const char* p_Section :
         {"SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "SIGNALS", "AUDIT ENTRIES", "EXAMPLES"}) {
        EXPECT_NE(str_Page.find(std::string("\n") + p_Section + "\n"), std::string::npos)
            << p_Section;
    }
}

TEST(InstallTest, PutsTheConsoleItsCatalogueAndItsPageIntoTheServersFolder) {
    testsupport::TempDir obj_Prefix;
    auto r =
        RunProcess({ORV_CMAKE_COMMAND, "--install", BuildPath(""), "--prefix", obj_Prefix.Path()});
    // Everything below reads the installed files, so there is no point in going on after a
    // failure.
    ASSERT_EQ(r.i_ExitCode, 0) << r.str_Stdout << r.str_Stderr;

    std::vector<std::string> sli_Files;
    for (const auto& obj_Entry : std::filesystem::recursive_directory_iterator(obj_Prefix.Path())) {
        if (!obj_Entry.is_directory()) {
            // Cuts off the prefix and the slash after it, leaving paths such as
            // "Lang/lang_TW.txt".
            sli_Files.push_back(obj_Entry.path().string().substr(obj_Prefix.Path().size() + 1));
        }
    }
    // Directory iteration has no defined order. The byte order used here puts capitals before
    // "share".
    std::sort(sli_Files.begin(), sli_Files.end());
    // The full list is compared, so an extra file fails as surely as a missing one.
    EXPECT_EQ(sli_Files, (std::vector<std::string>{"Lang/lang_TW.txt", "OrvantaMan",
                                                   "share/man/man8/OrvantaMan.8"}));
    EXPECT_EQ(ReadFile(obj_Prefix / "Lang/lang_TW.txt"),
              ReadFile(SourcePath("tools/demo/lang_TW.txt")));
    EXPECT_EQ(ReadFile(obj_Prefix / "share/man/man8/OrvantaMan.8"),
              ReadFile(SourcePath("doc/OrvantaMan.8")));
    struct stat obj_St {};
    ASSERT_EQ(::stat((obj_Prefix / "OrvantaMan").c_str(), &obj_St), 0);
    // The mask removes the file type bits, leaving only the permissions.
    EXPECT_EQ(obj_St.st_mode & 0777, 0755u);

    r = RunProcess({obj_Prefix / "OrvantaMan", "-v"});
    EXPECT_EQ(r.str_Stdout, kBanner + "Version = 1.1.0\n");
    EXPECT_EQ(r.i_ExitCode, 0);
}

}  // namespace
