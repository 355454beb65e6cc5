// The edit lock of conf/app.conf and the compare-and-replace built on it, with real processes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/EditLock.h"
#include "config/TwoFileReplace.h"

namespace {

using namespace std::chrono_literals;

// One end of a pipe for each direction between the test and a child: the child says "ready",
// then waits until the test says "go" (or ends).
class Signal {
  public:
    Signal() { EXPECT_EQ(::pipe(a_Fds), 0); }
    ~Signal() {
        ::close(a_Fds[0]);
        ::close(a_Fds[1]);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void Give() { EXPECT_EQ(::write(a_Fds[1], "1", 1), 1); }
    bool Take(std::chrono::milliseconds obj_Wait = 30s) {
        pollfd obj_Poll{a_Fds[0], POLLIN, 0};
        char c = 0;
        return ::poll(&obj_Poll, 1, static_cast<int>(obj_Wait.count())) == 1 &&
               ::read(a_Fds[0], &c, 1) == 1;
    }

  private:
    int a_Fds[2] = {-1, -1};
};

// Runs fn_Body in a child process; its result (0 on success) is the exit status.
pid_t InChild(const std::function<int()>& fn_Body) {
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        ::_exit(fn_Body());
    }
    return i_Pid;
}

int ExitStatus(pid_t i_Pid) {
    int i_Status = 0;
    ::waitpid(i_Pid, &i_Status, 0);
    return WIFEXITED(i_Status) ? WEXITSTATUS(i_Status) : 128 + WTERMSIG(i_Status);
}

std::vector<std::string> Lines(const std::string& str_Text) {
    std::vector<std::string> sli_Lines;
    for (size_t i = 0; i < str_Text.size();) {
        size_t i_End = str_Text.find('\n', i);
        i_End = i_End == std::string::npos ? str_Text.size() : i_End;
        sli_Lines.push_back(str_Text.substr(i, i_End - i));
        i = i_End + 1;
    }
    return sli_Lines;
}

class EditLockTest : public ConfigDirTest {
  protected:
    std::string PrevPath() const { return ConfPath() + ".prev"; }
};

// Two consoles committing at once, many times over, each adding a line of its own: one through
// EditTextFile, the other reading under the lock, letting go, and writing later only if the file
// is still what it read (as a commit that merges does). Every line arrives, in each writer's
// order, and the previous text is always the one right before the last write.
TEST_F(EditLockTest, TwoProcessesEditingAtOnceLoseNothing) {
    WriteConf("# head\n");
    constexpr int i_Rounds = 150;
    Signal obj_Go;
    pid_t i_Editor = InChild([&] {
        if (!obj_Go.Take()) {
            return 9;
        }
        for (int i = 0; i < i_Rounds; ++i) {
            std::string str_Error;
            auto fn_Add = [&](std::string_view str_Text) {
                return std::string(str_Text) + "a" + std::to_string(i) + "\n";
            };
            if (!EditTextFile(ConfPath(), fn_Add, str_Error, PrevPath())) {
                return 1;
            }
        }
        return 0;
    });
    pid_t i_Merger = InChild([&] {
        if (!obj_Go.Take()) {
            return 9;
        }
        for (int i = 0; i < i_Rounds;) {
            FileEditLock obj_Lock;
            std::string str_Error;
            std::string str_Read;
            if (!obj_Lock.Acquire(ConfPath(), str_Error) ||
                !ReadLockedText(obj_Lock, str_Read, str_Error)) {
                return 2;
            }
            obj_Lock.Release();
            const std::string str_New = str_Read + "b" + std::to_string(i) + "\n";
            if (!obj_Lock.Acquire(ConfPath(), str_Error)) {
                return 3;
            }
            switch (ReplaceIfStill(obj_Lock, str_Read, str_New, str_Error, PrevPath())) {
                case CompareReplace::Replaced:
                    ++i;
                    break;
                case CompareReplace::FileChanged:
                    break;  // the other wrote meanwhile: read again
                default:
                    return 4;
            }
        }
        return 0;
    });
    obj_Go.Give();
    obj_Go.Give();
    EXPECT_EQ(ExitStatus(i_Editor), 0);
    EXPECT_EQ(ExitStatus(i_Merger), 0);

    const std::vector<std::string> sli_Lines = Lines(ReadConf());
    ASSERT_EQ(sli_Lines.size(), 1u + 2 * i_Rounds);
    EXPECT_EQ(sli_Lines[0], "# head");
    int i_NextA = 0;
    int i_NextB = 0;
    for (size_t k = 1; k < sli_Lines.size(); ++k) {
        if (sli_Lines[k] == "a" + std::to_string(i_NextA)) {
            ++i_NextA;
        } else {
            ASSERT_EQ(sli_Lines[k], "b" + std::to_string(i_NextB)) << "line " << k;
            ++i_NextB;
        }
    }
    const std::string str_Now = ReadConf();
    const std::string str_Last = sli_Lines.back() + "\n";
    EXPECT_EQ(testsupport::ReadFile(PrevPath()),
              str_Now.substr(0, str_Now.size() - str_Last.size()));
}

// The lock stays with the directory while the file under it is replaced: another process that
// holds it and has just renamed a new file over the old one still keeps everyone else out.
TEST_F(EditLockTest, LockOutlivesTheReplaceAndWaitsOnlyAsLongAsAsked) {
    WriteConf("old\n");
    Signal obj_Ready;
    Signal obj_Done;
    pid_t i_Holder = InChild([&] {
        FileEditLock obj_Lock;
        std::string str_Error;
        if (!obj_Lock.Acquire(ConfPath(), str_Error) ||
            ReplaceIfStill(obj_Lock, "old\n", "new\n", str_Error) != CompareReplace::Replaced) {
            return 1;
        }
        obj_Ready.Give();
        return obj_Done.Take() ? 0 : 2;
    });
    ASSERT_TRUE(obj_Ready.Take());
    ASSERT_EQ(ReadConf(), "new\n");

    FileEditLock obj_Lock;
    std::string str_Error;
    const auto t_Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(obj_Lock.Acquire(ConfPath(), str_Error, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t_Start, 300ms);
    EXPECT_EQ(str_Error, "lock " + ConfPath() + ": another program is still editing it");
    EXPECT_FALSE(obj_Lock.IsHeld());

    obj_Done.Give();
    EXPECT_EQ(ExitStatus(i_Holder), 0);
    EXPECT_TRUE(obj_Lock.Acquire(ConfPath(), str_Error, 300ms)) << str_Error;
    EXPECT_TRUE(obj_Lock.IsHeld());
    EXPECT_EQ(obj_Lock.Path(), ConfPath());
}

// A thread that holds the lock and asks for it again is told so at once instead of waiting for
// itself; so is EditTextFile called under it. The lock covers the whole directory.
TEST_F(EditLockTest, SecondAcquireInTheHoldingThreadIsRefused) {
    WriteConf("old\n");
    FileEditLock obj_Lock;
    std::string str_Error;
    ASSERT_TRUE(obj_Lock.Acquire(ConfPath(), str_Error)) << str_Error;

    FileEditLock obj_Again;
    EXPECT_FALSE(obj_Again.Acquire(ConfDir() + "/other.conf", str_Error));
    EXPECT_EQ(str_Error, "lock " + ConfDir() + "/other.conf: Resource deadlock avoided");
    EXPECT_FALSE(EditTextFile(
        ConfPath(), [](std::string_view) { return std::string("new\n"); }, str_Error));
    EXPECT_EQ(str_Error, "lock " + ConfPath() + ": Resource deadlock avoided");
    EXPECT_EQ(ReadConf(), "old\n");

    obj_Lock.Release();
    EXPECT_TRUE(EditTextFile(
        ConfPath(), [](std::string_view) { return std::string("new\n"); }, str_Error));
    EXPECT_EQ(ReadConf(), "new\n");
}

struct CompareCase {
    const char* p_Name;
    std::string str_File;      // the file's text; none when empty
    std::string str_Expected;  // what the writer read before
    std::string str_New;
    CompareReplace e_Outcome;
    std::string str_After;  // the file's text afterwards
    bool bl_Prev;           // whether the previous text was kept
};

const CompareCase a_CompareCases[] = {
    {"still the same text", "a\n", "a\n", "b\n", CompareReplace::Replaced, "b\n", true},
    {"changed by another", "c\n", "a\n", "b\n", CompareReplace::FileChanged, "c\n", false},
    {"nothing to change", "a\n", "a\n", "a\n", CompareReplace::Unchanged, "a\n", false},
    {"CR makes a difference", "a\r\n", "a\n", "b\n", CompareReplace::FileChanged, "a\r\n", false},
};

void PrintTo(const CompareCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class ReplaceIfStillTest : public EditLockTest,
                           public ::testing::WithParamInterface<CompareCase> {};

TEST_P(ReplaceIfStillTest, WritesOnlyOverTheTextItWasMadeFrom) {
    const CompareCase& obj_Case = GetParam();
    WriteConf(obj_Case.str_File);
    const struct stat obj_Before = StatOf(ConfPath());
    FileEditLock obj_Lock;
    std::string str_Error;
    ASSERT_TRUE(obj_Lock.Acquire(ConfPath(), str_Error));
    EXPECT_EQ(
        ReplaceIfStill(obj_Lock, obj_Case.str_Expected, obj_Case.str_New, str_Error, PrevPath()),
        obj_Case.e_Outcome)
        << str_Error;
    EXPECT_EQ(ReadConf(), obj_Case.str_After);
    if (obj_Case.bl_Prev) {
        EXPECT_EQ(testsupport::ReadFile(PrevPath()), obj_Case.str_File);
    } else {
        EXPECT_EQ(StatOf(ConfPath()).st_ino, obj_Before.st_ino);
        EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceIfStillTest, ::testing::ValuesIn(a_CompareCases),
                         CaseName());

TEST_F(EditLockTest, ReadAndReplaceNeedTheLockAndReportAMissingFile) {
    FileEditLock obj_Lock;
    std::string str_Error;
    std::string str_Text;
    EXPECT_FALSE(ReadLockedText(obj_Lock, str_Text, str_Error));
    EXPECT_EQ(ReplaceIfStill(obj_Lock, "", "x", str_Error), CompareReplace::Failed);

    ASSERT_TRUE(obj_Lock.Acquire(ConfPath(), str_Error)) << str_Error;
    const std::string str_Missing = "open " + ConfPath() + ": No such file or directory";
    EXPECT_FALSE(ReadLockedText(obj_Lock, str_Text, str_Error));
    EXPECT_EQ(str_Error, str_Missing);
    str_Error.clear();
    EXPECT_EQ(ReplaceIfStill(obj_Lock, "", "x", str_Error), CompareReplace::Failed);
    EXPECT_EQ(str_Error, str_Missing);
    EXPECT_TRUE(ConfDirNames().empty());

    WriteConf("a\n");
    EXPECT_TRUE(ReadLockedText(obj_Lock, str_Text, str_Error));
    EXPECT_EQ(str_Text, "a\n");
}

}  // namespace
