// Programs that the console starts get standard input, output and error, and nothing else of
// the console: not a library's descriptor left without close-on-exec, not a lock, not its
// terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/Process.h"
#include "support/Process.h"

namespace {

// Descriptors that a child could inherit: a file and a locked directory, neither closed on
// exec, at numbers above those the test runner uses.
class LeakyDescriptors : public ::testing::Test {
  protected:
    void SetUp() override {
        int i_File = ::open(obj_Dir.Path().c_str(), O_RDONLY);
        ASSERT_GE(i_File, 0);
        ASSERT_EQ(::flock(i_File, LOCK_EX), 0);
        ASSERT_EQ(::dup2(i_File, 101), 101);
        ::close(i_File);
        ASSERT_EQ(::dup2(STDIN_FILENO, 102), 102);
        ASSERT_EQ(::fcntl(101, F_GETFD), 0);  // not closed on exec
        ASSERT_EQ(::fcntl(102, F_GETFD), 0);
    }
    void TearDown() override {
        ::close(101);
        ::close(102);
    }

    testsupport::TempDir obj_Dir;
    const std::string str_Lister = testsupport::BuildPath("fd_list");
};

TEST_F(LeakyDescriptors, CapturedCommandGetsOnlyItsStandardDescriptors) {
    CaptureResult obj_Result = CaptureOutput({str_Lister});
    ASSERT_TRUE(obj_Result.bl_Started);
    EXPECT_TRUE(obj_Result.bl_Success);
    EXPECT_EQ(obj_Result.str_Stdout, "0\n1\n2\n");
}

TEST_F(LeakyDescriptors, StartedProgramGetsOnlyItsStandardDescriptors) {
    for (ChildStdout e_Stdout : {ChildStdout::Null, ChildStdout::Inherit}) {
        const std::string str_Out = obj_Dir / "fds";
        ::unlink(str_Out.c_str());
        int i_Errno = 0;
        pid_t i_Pid = SpawnProgram(str_Lister, {str_Out}, obj_Dir.Path(), e_Stdout, i_Errno);
        ASSERT_GT(i_Pid, 0) << i_Errno;
        WaitForExit(i_Pid);
        EXPECT_EQ(testsupport::ReadFile(str_Out), "0\n1\n2\n");
    }
}

// A process whose controlling terminal is a fresh pseudo-terminal starts a program that tries to
// open /dev/tty: it cannot, since it runs in a session of its own, so nothing it writes there
// reaches the screen that the console draws.
TEST(ProgramTerminal, AStartedProgramHasNoControllingTerminal) {
    testsupport::TempDir obj_Dir;
    const std::string str_Out = obj_Dir / "tty";
    const pid_t i_Child = ::fork();
    ASSERT_GE(i_Child, 0);
    if (i_Child == 0) {
        const int i_Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (::setsid() < 0 || i_Master < 0 || ::grantpt(i_Master) != 0 ||
            ::unlockpt(i_Master) != 0) {
            ::_exit(3);
        }
        const int i_Slave = ::open(::ptsname(i_Master), O_RDWR);  // becomes the terminal
        const int i_Tty = ::open("/dev/tty", O_RDWR);
        if (i_Slave < 0 || i_Tty < 0) {
            ::_exit(4);
        }
        ::close(i_Tty);
        int i_Errno = 0;
        const pid_t i_Pid = SpawnProgram(
            "/bin/sh",
            {"-c", "if (: </dev/tty) 2>/dev/null; then echo tty; else echo none; fi >" + str_Out},
            "", ChildStdout::Null, i_Errno);
        if (i_Pid < 0) {
            ::_exit(5);
        }
        WaitForExit(i_Pid);
        ::_exit(0);
    }
    int i_Status = 0;
    ASSERT_EQ(::waitpid(i_Child, &i_Status, 0), i_Child);
    ASSERT_TRUE(WIFEXITED(i_Status));
    ASSERT_EQ(WEXITSTATUS(i_Status), 0);
    EXPECT_EQ(testsupport::ReadFile(str_Out), "none\n");
}

}  // namespace
