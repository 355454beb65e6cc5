// The executable's command line, observed from outside: exact bytes and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/ConfigFile.h"
#include "program/Entry.h"
#include "support/Install.h"
#include "support/Process.h"

namespace {

using testsupport::RunProcess;

// The first thing on stdout in these runs, also when the run is refused or ends in an error, since
// usage and error text go to stderr. The comparisons are exact, so a new version number has to be
// changed here and in the "Version = 1.1.0" literals.
const std::string kBanner = "Orvanta Management 1.1.0 (c) Orvanta Networks, operator's console\n";

// str_Program must be the path the program was invoked by, because the program names itself that
// way. The layout follows fixed rules: -h and -v have their text on the same line after a tab,
// while the other options put it on the next line after four spaces and a tab.
std::string Usage(const std::string& str_Program) {
    return "Usage of " + str_Program +
           ":\n  -check\n    \tCheck conf/app.conf and end\n  -h\tHelp\n  -l string\n    "
           "\tLanguage(EN,TW)\n  -restore\n    \tRestore the settings of conf/app.conf that "
           "Orvanta last "
           "ran with, and end\n  -set\n    \tSet KEY=VALUE settings of conf/app.conf, checked as "
           "the setup checks them, and end\n  -setup\n    \tRun Setup\n"
           "  -start\n    \tStart Orvanta\n"
           "  -status\n    \tShow whether Orvanta runs, and every instance found, and end\n"
           "  -stop\n    \tStop Orvanta\n  -v\tVersion\n";
}

struct ArgCase {
    const char* p_Name;
    std::vector<std::string> sli_Args;
    // Version expects the version line on stdout and status 0. Usage0 expects the usage text on
    // stderr, still with status 0, because help was asked for. Error2 expects an error line before
    // that same usage text, and status 2.
    enum { Version, Usage0, Error2 } e_Expect;
    std::string str_Error;  // first stderr line for Error2
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ArgCase. Without it a failing case would be shown as the raw bytes of the object instead of its
// name.
void PrintTo(const ArgCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class CommandLineTest : public ::testing::TestWithParam<ArgCase> {};

// There is no root guard here because each case ends in the version, the usage text or a parse
// error, and none gets as far as running a mode.
TEST_P(CommandLineTest, ExactOutputAndStatus) {
    const ArgCase& c = GetParam();
    std::string str_Bin = testsupport::BuildPath("OrvantaMan");
    // The same string serves as the program's name in the argument list and in the expected usage
    // text.
    std::vector<std::string> sli_Argv{str_Bin};
    sli_Argv.insert(sli_Argv.end(), c.sli_Args.begin(), c.sli_Args.end());
    auto r = RunProcess(sli_Argv);
    switch (c.e_Expect) {
        case ArgCase::Version:
            EXPECT_EQ(r.str_Stdout, kBanner + "Version = 1.1.0\n");
            EXPECT_EQ(r.str_Stderr, "");
            EXPECT_EQ(r.i_ExitCode, 0);
            break;
        case ArgCase::Usage0:
            EXPECT_EQ(r.str_Stdout, kBanner);
            EXPECT_EQ(r.str_Stderr, Usage(str_Bin));
            EXPECT_EQ(r.i_ExitCode, 0);
            break;
        case ArgCase::Error2:
            EXPECT_EQ(r.str_Stdout, kBanner);
            // c.str_Error holds no line end, so the newline is added here, and the usage text must
            // follow directly.
            EXPECT_EQ(r.str_Stderr, c.str_Error + "\n" + Usage(str_Bin));
            EXPECT_EQ(r.i_ExitCode, 2);
            break;
    }
}

// Reading goes left to right and stops at the first error, so "-v --start=false -verbose" fails
// although -v was already read. A non-option, "--" or "-" also ends it, which is why the -x after
// "-h -" is not reported. -h is an ordinary switch that a later -v overrides, but -help ends the
// reading at once. In "-l -v -v" the first -v is the language and the second asks for the version.
// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        ArgCase{"V", {"-v"}, ArgCase::Version, ""},
        ArgCase{"TwoHyphens", {"--v"}, ArgCase::Version, ""},
        ArgCase{"VEqualsTrue", {"-v=true"}, ArgCase::Version, ""},
        ArgCase{"VWinsOverH", {"-h", "-v"}, ArgCase::Version, ""},
        ArgCase{"VFalseThenH", {"-v=false", "--h"}, ArgCase::Usage0, ""},
        ArgCase{"VWinsOverCheck", {"-check", "-v"}, ArgCase::Version, ""},
        ArgCase{"HWinsOverCheck", {"--check", "-h"}, ArgCase::Usage0, ""},
        // -set's assignments are read only when it runs.
        ArgCase{"HWinsOverSet", {"-set", "-h", "HttpPort=80"}, ArgCase::Usage0, ""},
        ArgCase{"VWinsOverABadAssignment", {"-set", "-v", "junk"}, ArgCase::Version, ""},
        ArgCase{"H", {"-h"}, ArgCase::Usage0, ""}, ArgCase{"Help", {"-help"}, ArgCase::Usage0, ""},
        ArgCase{"HelpTwoHyphens", {"--help", "-x"}, ArgCase::Usage0, ""},
        ArgCase{"LTakesNextArgument", {"-l", "-v", "-v"}, ArgCase::Version, ""},
        ArgCase{"LWithEquals", {"-l=TW", "-start", "-v"}, ArgCase::Version, ""},
        ArgCase{"StopsAtNonOption", {"-h", "stray", "-v"}, ArgCase::Usage0, ""},
        ArgCase{"DoubleHyphenEnds", {"-h", "--", "-v"}, ArgCase::Usage0, ""},
        ArgCase{"LoneHyphenEnds", {"-h", "-", "-x"}, ArgCase::Usage0, ""},
        ArgCase{"LongValue", {"-l", std::string(120000, '\xfe'), "-v"}, ArgCase::Version, ""},
        ArgCase{"Undefined", {"-x", "-v"}, ArgCase::Error2, "flag provided but not defined: -x"},
        ArgCase{"UndefinedAfterGood",
                {"-v", "--start=false", "-verbose"},
                ArgCase::Error2,
                "flag provided but not defined: -verbose"},
        ArgCase{"MissingL", {"-l"}, ArgCase::Error2, "flag needs an argument: -l"},
        ArgCase{"BadBool",
                {"-v=maybe"},
                ArgCase::Error2,
                "invalid boolean value \"maybe\" for -v: parse error"},
        ArgCase{"BadCheckBool",
                {"-check=maybe", "-v"},
                ArgCase::Error2,
                "invalid boolean value \"maybe\" for -check: parse error"},
        ArgCase{"BadBoolControlBytes",
                {"-stop=\x1b[2J"},
                ArgCase::Error2,
                "invalid boolean value \"\\x1b[2J\" for -stop: parse error"},
        ArgCase{"ThreeHyphens", {"---v"}, ArgCase::Error2, "bad flag syntax: ---v"},
        ArgCase{"HyphenEquals", {"-=v"}, ArgCase::Error2, "bad flag syntax: -=v"},
        // The operator's input is echoed escaped, never as raw bytes.
        ArgCase{"BinaryName",
                {"-\xff\x01"},
                ArgCase::Error2,
                "flag provided but not defined: -\\xff\\x01"},
        ArgCase{"ColourSequenceName",
                {"-\x1b[31m\xff", "-v"},
                ArgCase::Error2,
                "flag provided but not defined: -\\x1b[31m\\xff"},
        ArgCase{"DirectionOverrideAndBackslash",
                {"-a\u202e\\b"},
                ArgCase::Error2,
                "flag provided but not defined: -a\\u202e\\\\b"},
        ArgCase{"BadSyntaxControlBytes",
                {"---\x1b[2J"},
                ArgCase::Error2,
                "bad flag syntax: ---\\x1b[2J"}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// A copy of the program that any user may run.
class SharedCopy {
  public:
    // Another user needs search permission on the directory as well as read and execute permission
    // on the file, so both get mode 0755 whatever they had before.
    SharedCopy() {
        ::chmod(obj_Dir.Path().c_str(), 0755);
        // A real copy is needed, since a symbolic link would still lead through the build tree,
        // which the other user may not be able to enter. This overload throws on failure, so a
        // failed copy fails the test at once.
        std::filesystem::copy_file(testsupport::BuildPath("OrvantaMan"), Path());
        ::chmod(Path().c_str(), 0755);
    }
    std::string Path() const { return obj_Dir / "OrvantaMan"; }

  private:
    testsupport::TempDir obj_Dir;
};

// The refusal text is the same for each mode, and only the status differs: 0 for -start, -setup
// and -stop, 1 for -check and -restore, 4 for -status. Scripts can tell from it whether a question
// they asked was answered.
TEST(RootCheckTest, RefusesOtherUsersButAnswersVersionAndHelp) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    SharedCopy obj_Copy;
    testsupport::RunOptions obj_Nobody;
    // Any uid other than 0 would do; this one is conventionally an account without rights.
    obj_Nobody.i_Uid = 65534;
    // The test's own working directory may be closed to the other user, while the root directory
    // can be entered.
    obj_Nobody.str_Cwd = "/";

    // Two modes at once still give a single refusal, and nothing is started.
    auto r = RunProcess({obj_Copy.Path(), "-start", "-setup"}, obj_Nobody);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 0);

    // A check that did not run is a failure; beside -start or -stop -check is ignored.
    r = RunProcess({obj_Copy.Path(), "-check"}, obj_Nobody);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 1);
    r = RunProcess({obj_Copy.Path(), "-restore"}, obj_Nobody);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 1);
    r = RunProcess({obj_Copy.Path(), "-check", "-stop"}, obj_Nobody);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 0);
    // A status that cannot be known is 4, as an init script's status gives it.
    r = RunProcess({obj_Copy.Path(), "-status"}, obj_Nobody);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 4);

    // The version and the help are answered without the root check, so their output is the same as
    // for root.
    r = RunProcess({obj_Copy.Path(), "-v"}, obj_Nobody);
    EXPECT_EQ(r.str_Stdout, kBanner + "Version = 1.1.0\n");
    r = RunProcess({obj_Copy.Path(), "-h"}, obj_Nobody);
    EXPECT_EQ(r.str_Stderr, Usage(obj_Copy.Path()));
    EXPECT_EQ(r.i_ExitCode, 0);
}

// With a PATH that leads nowhere the id command cannot be found, and the program then refuses even
// when the tests run as root. The result is therefore the same for every user, and no skip is
// needed.
TEST(RootCheckTest, WithoutTheIdCommandNobodyIsRoot) {
    testsupport::RunOptions obj_NoPath;
    obj_NoPath.map_Env["PATH"] = "/nonexistent";
    auto r = RunProcess({testsupport::BuildPath("OrvantaMan"), "-stop"}, obj_NoPath);
    EXPECT_EQ(r.str_Stdout, kBanner);
    EXPECT_EQ(r.str_Stderr, "This program must be run as root! (sudo)\n");
    EXPECT_EQ(r.i_ExitCode, 0);
}

// -check beside the other modes: -start and -stop keep their meaning and the check does not
// run; beside -setup and -l the check runs, in English, and no text UI opens.
struct CheckBesideCase {
    const char* p_Name;
    std::vector<std::string> sli_Args;
    // The whole of stderr: the start or stop announcement, or nothing when the check runs.
    std::string str_Stderr;
    std::string str_Watchdog;  // the watchdog's argument, empty when it must not run
    // 0 when the watchdog was called, 1 when the check ran, because the configuration written by
    // the test has a fault for it to find.
    int i_Status;
};

void PrintTo(const CheckBesideCase& c, std::ostream* p_Os) {
    *p_Os << c.p_Name;
}

class CheckBesideTest : public ::testing::TestWithParam<CheckBesideCase> {};

// Each case gets an installation whose configuration the check must complain about and whose
// watchdog records its arguments. Whichever mode ran leaves its own trace, and the absence of the
// other trace is tested too.
TEST_P(CheckBesideTest, OnlyTheModeThatWins) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the modes refuse to run without root";
    }
    const CheckBesideCase& c = GetParam();
    TestInstall obj_Install;
    // A port out of range, and no server at the control port.
    obj_Install.WriteConf("gRPCServiceDiscover = 1\nHttpPort = 0\nLrpcPort = " +
                          std::to_string(testsupport::FreeTcpPort()) + "\n");
    obj_Install.AddRecordingWatchdog();
    obj_Install.AddRecordingAuditLog();
    testsupport::MakeDirs(obj_Install / "Lang");
    // Both messages have a translation, so an "X" in the output would show that "-l TW" had taken
    // effect on the check.
    testsupport::WriteFile(obj_Install / "Lang/lang_TW.txt",
                           "Port value is out of range. = X\nOrvanta Start..... = X\n");
    std::vector<std::string> sli_Argv{obj_Install.Program()};
    sli_Argv.insert(sli_Argv.end(), c.sli_Args.begin(), c.sli_Args.end());
    auto r = RunProcess(sli_Argv);
    EXPECT_EQ(r.i_ExitCode, c.i_Status);
    EXPECT_EQ(r.str_Stderr, c.str_Stderr);
    if (c.str_Watchdog.empty()) {
        // The check's own lines, untranslated, and its last line.
        EXPECT_NE(r.str_Stdout.find("\nHttpPort: HTTP Port value is out of range.\n"),
                  std::string::npos)
            << r.str_Stdout;
        // Only the ending is compared, so the number of problems may change without breaking this
        // test.
        EXPECT_TRUE(r.str_Stdout.ends_with(" problem(s)\n")) << r.str_Stdout;
        // An empty record means that the watchdog was not called.
        EXPECT_EQ(obj_Install.Recorded("watch.args"), "");
    } else {
        EXPECT_EQ(r.str_Stdout, kBanner);
        // The watchdog may still be writing after the program has ended, so the test waits for the
        // closing line before it compares. If that takes over 20 seconds, the comparison below
        // shows what was recorded.
        testsupport::WaitUntil([&] { return obj_Install.Recorded("watch.args").ends_with("--\n"); },
                               std::chrono::seconds(20));
        // For "-check -start" the record is the installation's folder, "-startvm" and "--", each
        // on its own line.
        EXPECT_EQ(obj_Install.Recorded("watch.args"),
                  obj_Install.Dir() + "\n" + c.str_Watchdog + "\n--\n");
    }
}

// When a switch is repeated its last value counts: "-check=true -start -check=false" is a plain
// start. Note that -start reaches the watchdog as -startvm, while -stop is passed under its own
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBesideTest,
    ::testing::Values(
        CheckBesideCase{"StartWins", {"-check", "-start"}, "Orvanta Start.....\n", "-startvm", 0},
        CheckBesideCase{"StopWins", {"-stop", "--check"}, "Orvanta Stop.....\n", "-stop", 0},
        CheckBesideCase{"CheckFalseLeavesStart",
                        {"-check=true", "-start", "-check=false"},
                        "Orvanta Start.....\n",
                        "-startvm",
                        0},
        CheckBesideCase{"CheckWinsOverSetupInEnglish", {"-l", "TW", "-setup", "-check"}, "", "", 1},
        // -status reports only when no other mode is asked for.
        CheckBesideCase{"CheckWinsOverStatus", {"-status", "-check"}, "", "", 1},
        CheckBesideCase{
            "StartWinsOverStatus", {"-status", "-start"}, "Orvanta Start.....\n", "-startvm", 0},
        // Beside -start or -stop, -set neither reads its assignments nor runs.
        CheckBesideCase{"StartWinsOverSet",
                        {"-set", "-start", "HttpPort=1"},
                        "Orvanta Start.....\n",
                        "-startvm",
                        0},
        CheckBesideCase{"StopWinsOverTheDryRun",
                        {"-check", "-set", "-stop", "not-an-assignment"},
                        "Orvanta Stop.....\n",
                        "-stop",
                        0}),
    [](const auto& info) { return std::string(info.param.p_Name); });

// Restores the test process's working directory.
class ProgramDirectoryTest : public ::testing::Test {
  protected:
    // The working directory belongs to the whole process, so a test that left it changed would
    // affect those after it.
    void SetUp() override { str_Saved = GetPwd(); }
    // This runs even after a failed assertion, and before obj_Dir is destroyed, so the process has
    // left the temporary directory by then.
    void TearDown() override { ASSERT_EQ(::chdir(str_Saved.c_str()), 0); }
    std::string str_Saved;
    testsupport::TempDir obj_Dir;
};

// Only the directory part of the path matters: no file named OrvantaMan is ever created here, and
// the link points at nothing.
TEST_F(ProgramDirectoryTest, MovesIntoTheDirectoryOfThePathAsInvoked) {
    // The system reports the working directory with links resolved, so the expected paths must be
    // built from a resolved one too.
    std::string str_Real = std::filesystem::canonical(obj_Dir.Path());
    testsupport::MakeDirs(str_Real + "/opt/x");
    testsupport::MakeDirs(str_Real + "/other");
    testsupport::MakeDirs(str_Real + "/bin");
    std::filesystem::create_symlink(str_Real + "/opt/x/OrvantaMan", str_Real + "/bin/OrvantaMan");

    // Starting from a neighbouring directory makes a call that does nothing show up as a failure.
    ASSERT_EQ(::chdir((str_Real + "/other").c_str()), 0);
    MoveToProgramDirectory(str_Real + "/opt/x/OrvantaMan");
    EXPECT_EQ(str_Pwd, str_Real + "/opt/x");
    EXPECT_EQ(GetPwd(), str_Real + "/opt/x");

    ASSERT_EQ(::chdir((str_Real + "/other").c_str()), 0);
    // From /other this leads up, into opt and then x. str_Pwd must come out absolute, without the
    // "..", the "." or the doubled slash.
    MoveToProgramDirectory("../opt/./x//OrvantaMan");
    EXPECT_EQ(str_Pwd, str_Real + "/opt/x");

    // Through a link the program works where the link is, not where its target is.
    ASSERT_EQ(::chdir((str_Real + "/other").c_str()), 0);
    MoveToProgramDirectory(str_Real + "/bin/OrvantaMan");
    EXPECT_EQ(str_Pwd, str_Real + "/bin");

    // A bare name (found through the search path) and "./name" stay where they are.
    MoveToProgramDirectory("OrvantaMan");
    // There is no chdir between these last steps, so they rely on the move into bin made above and
    // must stay after it.
    EXPECT_EQ(str_Pwd, str_Real + "/bin");
    MoveToProgramDirectory("./OrvantaMan");
    EXPECT_EQ(str_Pwd, str_Real + "/bin");

    // A directory that cannot be entered leaves the console where it started.
    MoveToProgramDirectory(str_Real + "/missing/OrvantaMan");
    EXPECT_EQ(str_Pwd, str_Real + "/bin");
}

// The marker is tested by name alone: an empty file counts, and so does a directory.
TEST_F(ProgramDirectoryTest, NetFlowMarkerCountsAnythingThatExists) {
    ASSERT_EQ(::chdir(obj_Dir.Path().c_str()), 0);
    EXPECT_FALSE(IsFileExist("NetFolw"));
    testsupport::WriteFile(obj_Dir / "NetFolw", "");
    EXPECT_TRUE(IsFileExist("NetFolw"));
    // The file has to go first, because a directory cannot be made under a name already taken.
    testsupport::RemoveAll(obj_Dir / "NetFolw");
    testsupport::MakeDirs(obj_Dir / "NetFolw");
    EXPECT_TRUE(IsFileExist("NetFolw"));
}

}  // namespace
