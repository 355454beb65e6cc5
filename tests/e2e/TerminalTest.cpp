// The toolkit hands the terminal back whatever ends the program: a signal while the main loop
// is stuck in a handler, and the program's own crashes. Driven in a real terminal (tmux) with
// a small program on the toolkit's terminal back end (TerminalProbe.cpp).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/Process.h"
#include "support/Tmux.h"

using namespace testsupport;

namespace {

// The terminal's modes that a program in raw or cbreak mode turns off and must give back.
const char* const a_Modes[] = {"echo", "icanon", "icrnl", "onlcr", "isig", "opost"};

class TerminalE2E : public ::testing::Test {
  protected:
    // Runs the probe with its action; the shell around it records the terminal's modes before
    // and after, and the probe's exit status, then keeps what is pasted next. No core files are
    // left behind. The shell stays a moment at the end: a pane whose command ends at once can
    // lose its last output in tmux.
    void Start(const std::string& str_Action) {
        std::string str_Probe = BuildPath("tests/e2e/tui_terminal_probe");
        std::string str_Command = "stty -a > " + obj_Dir / "before" + "; sh -c 'echo $$ > " +
                                  obj_Dir / "pid" + "; ulimit -c 0; exec " + str_Probe + " " +
                                  str_Action + " " + obj_Dir / "go" + "'; s=$?; stty -a > " +
                                  obj_Dir / "after" + "; echo \"EXIT=$s\"; cat -v > " +
                                  obj_Dir / "pasted" + "; sleep 2";
        ::unlink((obj_Dir / "go").c_str());
        p_Tmux = std::make_unique<Tmux>();  // a server of its own for every run
        ASSERT_TRUE(p_Tmux->Start(str_Command, 80, 24));
        ASSERT_TRUE(p_Tmux->WaitForText("Probe ready")) << p_Tmux->Screen();
    }
    // Presses Go and waits until its handler runs.
    void Go() {
        p_Tmux->SendKeys({"Enter"});
        ASSERT_TRUE(
            WaitUntil([&] { return ReadFile(obj_Dir / "go") == "go"; }, std::chrono::seconds(10)));
    }
    pid_t ProbePid() { return std::stoi(ReadFile(obj_Dir / "pid")); }
    // The probe's exit status, once the shell has printed it.
    int Status() {
        EXPECT_TRUE(p_Tmux->WaitForText("EXIT=")) << p_Tmux->Screen();
        auto obj_At = p_Tmux->Find("EXIT=");
        if (!obj_At) {
            return -1;
        }
        std::string str_Line = p_Tmux->Lines()[static_cast<size_t>(obj_At->first)];
        return std::stoi(str_Line.substr(str_Line.find("EXIT=") + 5));
    }
    // The terminal is as it was before the probe: the same modes, and the probe's screen gone.
    void ExpectTerminalBack() {
        std::string str_Before = ReadFile(obj_Dir / "before");
        std::string str_After = ReadFile(obj_Dir / "after");
        for (const char* p_Mode : a_Modes) {
            EXPECT_TRUE(SttyModeOn(str_After, p_Mode)) << p_Mode << " is off:\n" << str_After;
        }
        EXPECT_EQ(str_After, str_Before);
        EXPECT_FALSE(p_Tmux->Find("Probe ready")) << p_Tmux->Screen();
        // Bracketed paste is off again: a paste reaches the shell bare, not between its marks.
        ASSERT_TRUE(p_Tmux->WaitForText("EXIT=")) << p_Tmux->Screen();
        p_Tmux->Paste("after\n");
        p_Tmux->SendKeys({"C-d"});
        EXPECT_TRUE(
            WaitUntil([&] { return ReadFile(obj_Dir / "pasted").find('\n') != std::string::npos; },
                      std::chrono::seconds(10)));
        EXPECT_EQ(ReadFile(obj_Dir / "pasted"), "after\n");
    }

    TempDir obj_Dir;
    std::unique_ptr<Tmux> p_Tmux;
};

}  // namespace

TEST_F(TerminalE2E, QuitHandsTheTerminalBack) {
    Start("quit");
    Go();
    EXPECT_EQ(Status(), 0);
    ExpectTerminalBack();
}

TEST_F(TerminalE2E, ASignalWhileTheLoopIsStuckEndsTheProgramSoonWithTheTerminalBack) {
    // The loop never gets to the signal: the toolkit's watcher hands the terminal back after
    // half a second and takes the signal's default action.
    for (int i_Signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(i_Signal));
        Start("busy");
        Go();
        auto t_Sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(ProbePid(), i_Signal), 0);
        ASSERT_TRUE(p_Tmux->WaitForText("EXIT=", std::chrono::seconds(10))) << p_Tmux->Screen();
        auto i_Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t_Sent)
                        .count();
        // It ends within a second; the rest is room for a loaded machine and tmux's polling.
        EXPECT_LT(i_Ms, 2000);
        EXPECT_EQ(Status(), 128 + i_Signal);
        ExpectTerminalBack();
    }
}

TEST_F(TerminalE2E, CtrlBackslashEndsTheProgramWithTheTerminalBack) {
    Start("quit");
    p_Tmux->SendKeys({"C-\\"});
    EXPECT_EQ(Status(), 128 + SIGQUIT);
    ExpectTerminalBack();
}

TEST_F(TerminalE2E, ACrashHandsTheTerminalBackAndStillEndsByItsSignal) {
    struct Case {
        const char* p_Action;
        int i_Signal;
        const char* p_SanitizerReport;  // what the address sanitizer says, when it is built in
    };
    for (const Case& k : {Case{"segv", SIGSEGV, "AddressSanitizer: SEGV"},
                          Case{"overflow", SIGSEGV, "AddressSanitizer: stack-overflow"},
                          Case{"abort", SIGABRT, nullptr}}) {
        SCOPED_TRACE(k.p_Action);
        Start(k.p_Action);
        Go();
        int i_Status = Status();
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's handler still reports, on the normal screen, and ends the process
        // its own way.
        EXPECT_NE(i_Status, 0);
        if (k.p_SanitizerReport != nullptr) {
            EXPECT_TRUE(p_Tmux->Find(k.p_SanitizerReport)) << p_Tmux->Screen();
        }
#else
        EXPECT_EQ(i_Status, 128 + k.i_Signal);
#endif
        ExpectTerminalBack();
    }
}
