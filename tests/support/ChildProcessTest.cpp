// The child-process helper the process tests stand on: captures, the
// deadline, exec failures, the environment, descriptors and rusage.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs the script with descriptors 1 and 2 captured and a 30-second deadline. When pChild is
// given, that prepared child gets the captures and is run instead; strScript is then unused,
// because the script already sits in that child's own argument list.
tagCHILD_RESULT RunShell(const std::string& strScript, CChildProcess* pChild = nullptr)
{
    CChildProcess Own({"/bin/sh", "-c", strScript});
    CChildProcess& Child = pChild != nullptr ? *pChild : Own;
    Child.Redirect(1, tagREDIRECT::MakeCapture());
    Child.Redirect(2, tagREDIRECT::MakeCapture());
    return Child.Run(std::chrono::seconds(30));
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitStatus)
{
    // printf writes no newline, so the exact comparisons below check that capture adds and drops
    // no bytes.
    tagCHILD_RESULT r = RunShell("printf out; printf err >&2; exit 3");
    EXPECT_TRUE(r.bStarted);
    EXPECT_TRUE(r.bExited);
    EXPECT_EQ(r.nExitCode, 3);
    EXPECT_EQ(r.nSignal, 0);
    EXPECT_FALSE(r.bKilledAtDeadline);
    EXPECT_EQ(r.strOut, "out");
    EXPECT_EQ(r.strErr, "err");
}

// More than a pipe holds on both streams: the wait must read while the
// child writes, or both would block for ever.
TEST(ChildProcess, ReadsLargeOutputWhileWaiting)
{
    // The two sizes differ, so if the helper swapped the two captures, the size checks would show
    // it.
    tagCHILD_RESULT r = RunShell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2");
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(r.strOut.size(), 1000000u);
    EXPECT_EQ(r.strErr.size(), 300000u);
}

TEST(ChildProcess, KillsAtTheDeadlineAndSaysSo)
{
    // With exec, sleep takes over the shell's pid, so the SIGKILL sent at the deadline reaches the
    // sleeping process itself. The echo shows that output written before the kill is still
    // captured.
    CChildProcess Child({"/bin/sh", "-c", "echo started; exec sleep 30"});
    Child.Redirect(1, tagREDIRECT::MakeCapture());
    const tagCHILD_RESULT& r = Child.Run(std::chrono::milliseconds(300));
    EXPECT_TRUE(r.bKilledAtDeadline);
    EXPECT_FALSE(r.bExited);
    EXPECT_EQ(r.nSignal, SIGKILL);
    EXPECT_EQ(r.ShellStatus(), 128 + SIGKILL);
    EXPECT_EQ(r.strOut, "started\n");
    // The bound of 10 seconds is far below the 30-second sleep, so the kill, not the sleep's end,
    // ended the wait.
    EXPECT_LT(r.dSeconds, 10.0);
}

TEST(ChildProcess, SignalThroughThePidEndsTheChild)
{
    CChildProcess Child({"/bin/sh", "-c", "exec sleep 30"});
    ASSERT_TRUE(Child.Start());
    ASSERT_GT(Child.Pid(), 0);
    // A signal sent from outside ends the child: Wait reports the signal and does not mark it as a
    // deadline kill.
    kill(Child.Pid(), SIGTERM);
    const tagCHILD_RESULT& r = Child.Wait(std::chrono::seconds(30));
    EXPECT_FALSE(r.bKilledAtDeadline);
    EXPECT_EQ(r.nSignal, SIGTERM);
    EXPECT_EQ(r.ShellStatus(), 128 + SIGTERM);
    EXPECT_EQ(Child.Pid(), -1);
}

TEST(ChildProcess, ExecFailureIsReportedWithItsErrno)
{
    // There is no PATH search, so execve fails in the child. The child exits with 127, and the
    // errno comes back with it; bStarted stays true because fork succeeded.
    CChildProcess Child({"/nonexistent/program"});
    const tagCHILD_RESULT& r = Child.Run(std::chrono::seconds(30));
    EXPECT_TRUE(r.bStarted);
    EXPECT_EQ(r.nExecErrno, ENOENT);
    EXPECT_EQ(r.nExitCode, 127);
}

TEST(ChildProcess, UnopenableRedirectionStartsNothing)
{
    CChildProcess Child({"/bin/true"});
    // The file is opened before fork, so the failure stops Start before any child exists, and
    // strError names the descriptor.
    Child.Redirect(0, tagREDIRECT::MakeReadFile("/nonexistent/input"));
    EXPECT_FALSE(Child.Start());
    EXPECT_EQ(Child.Pid(), -1);
    EXPECT_NE(Child.Result().strError.find("descriptor 0"), std::string::npos) << Child.Result().strError;
    EXPECT_FALSE(Child.Wait(std::chrono::seconds(1)).bStarted);
}

TEST(ChildProcess, EnvironmentIsTheParentsWithTheChanges)
{
    // These are set in the test's own environment so that the child inherits them; they are unset
    // afterwards so that later tests do not see them.
    setenv("V93M_CHILD_KEEP", "kept", 1);
    setenv("V93M_CHILD_DROP", "dropped", 1);
    setenv("V93M_CHILD_CHANGE", "old", 1);
    CChildProcess Child({"/bin/sh", "-c",
                         "echo \"$V93M_CHILD_KEEP ${V93M_CHILD_DROP-unset} $V93M_CHILD_CHANGE $V93M_CHILD_NEW\""});
    Child.UnsetEnv("V93M_CHILD_DROP");
    Child.SetEnv("V93M_CHILD_CHANGE", "first");
    // The second SetEnv for the same name wins. The value "a=b" below keeps its "=" whole, and
    // ${...-unset} prints "unset" only when the variable is absent.
    Child.SetEnv("V93M_CHILD_CHANGE", "new");
    Child.SetEnv("V93M_CHILD_NEW", "a=b");
    // RunShell adds the captures to this child and runs it; the empty script is ignored.
    tagCHILD_RESULT r = RunShell("", &Child);
    unsetenv("V93M_CHILD_KEEP");
    unsetenv("V93M_CHILD_DROP");
    unsetenv("V93M_CHILD_CHANGE");
    EXPECT_EQ(r.strOut, "kept unset new a=b\n");
}

TEST(ChildProcess, StdinPipeAndArgv0)
{
    CChildProcess Child({"/bin/sh", "-c", "echo \"$0\"; cat"});
    // With sh -c and no further arguments, $0 is the argv[0] the program was given, so the script
    // echoes this name instead of the path.
    Child.SetArgv0("queue-name");
    Child.Redirect(0, tagREDIRECT::MakePipe());
    Child.Redirect(1, tagREDIRECT::MakeCapture());
    ASSERT_TRUE(Child.Start());
    ASSERT_EQ(write(Child.StdinFd(), "piped", 5), 5);
    // Wait closes the pipe, so cat sees the end.
    const tagCHILD_RESULT& r = Child.Wait(std::chrono::seconds(30));
    // cat copies the bytes as written, so no newline follows them.
    EXPECT_EQ(r.strOut, "queue-name\npiped");
    EXPECT_EQ(r.nExitCode, 0);
}

// Descriptor 3 as the filter's back channel is given to it.
TEST(ChildProcess, DescriptorThreeModes)
{
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    struct Case {
        const char* pszName;
        tagREDIRECT Redirect;
        int nExit;
        const char* pszFd3;
    };
    const Case aCase[] = {
        {"closed", tagREDIRECT::MakeClosed(), 1, ""},
        {"dev_null", tagREDIRECT::MakeDevNull(), 0, ""},
        {"captured", tagREDIRECT::MakeCapture(), 0, "x\n"},
        {"descriptor", tagREDIRECT::MakeDescriptor(afd[1]), 0, ""},
    };
    for (const Case& c : aCase) {
        SCOPED_TRACE(c.pszName);
        // The script exits 1 only when writing to descriptor 3 fails, as when it is closed;
        // 2>/dev/null hides the shell's message about it.
        CChildProcess Child({"/bin/sh", "-c", "{ echo x >&3; } 2>/dev/null || exit 1"});
        Child.Redirect(3, c.Redirect);
        const tagCHILD_RESULT& r = Child.Run(std::chrono::seconds(30));
        EXPECT_EQ(r.nExitCode, c.nExit);
        EXPECT_EQ(r.strFd3, c.pszFd3);
    }
    // After each Run the child is gone, so closing the last writing end lets the read return just
    // the 2 bytes the "descriptor" case wrote.
    close(afd[1]);
    char achBuf[8] = {};
    EXPECT_EQ(read(afd[0], achBuf, sizeof(achBuf)), 2);
    EXPECT_STREQ(achBuf, "x\n");
    close(afd[0]);
}

// A descriptor the parent left open (not close-on-exec) does not reach
// the program.
TEST(ChildProcess, StrayDescriptorsAreNotInherited)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // dup2 leaves descriptor 50 without close-on-exec, so only the helper's closing of descriptors
    // above 9 keeps it from the child.
    ASSERT_EQ(dup2(fd, 50), 50);
    tagCHILD_RESULT r = RunShell("[ -e /proc/self/fd/50 ] && echo open || echo closed");
    close(50);
    close(fd);
    EXPECT_EQ(r.strOut, "closed\n");
}

void LimitCoreSize()
{
    // A zero core limit, set only through setrlimit, as the hook rule requires.
    struct rlimit Limit = {0, 0};
    setrlimit(RLIMIT_CORE, &Limit);
}

TEST(ChildProcess, HookRunsInTheChildOnly)
{
    struct rlimit Before;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &Before), 0);
    CChildProcess Child({"/bin/sh", "-c", "ulimit -c"});
    Child.SetChildHook(LimitCoreSize);
    tagCHILD_RESULT r = RunShell("", &Child);
    EXPECT_EQ(r.strOut, "0\n");
    struct rlimit After;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &After), 0);
    // The parent's limit is unchanged, which shows that the hook ran in the child alone.
    EXPECT_EQ(After.rlim_cur, Before.rlim_cur);
}

// The peak resident memory of the child comes back (the print benchmark
// reports it).
TEST(ChildProcess, ReportsThePeakResidentMemory)
{
    tagCHILD_RESULT r = RunShell("x=$(head -c 30000000 /dev/zero | tr '\\0' a); echo ${#x}");
    EXPECT_EQ(r.strOut, "30000000\n");
    // The 30,000,000-byte string is about 29,297 KiB, so a zeroed rusage cannot pass this bound.
    EXPECT_GE(r.Usage.ru_maxrss, 30000);  // KiB
}

TEST(ChildProcess, WaitForChildKillsAForkedChildAtTheDeadline)
{
    // A child forked without exec that waits in pause until a signal ends it; WaitForChild takes
    // an absolute time point, unlike Wait's duration.
    pid_t Pid = fork();
    if (Pid == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(Pid, 0);
    tagCHILD_RESULT r = WaitForChild(Pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    EXPECT_TRUE(r.bKilledAtDeadline);
    EXPECT_EQ(r.nSignal, SIGKILL);

    Pid = fork();
    // This child exits at once with 7, well before the far deadline, so no kill is sent.
    if (Pid == 0)
        _exit(7);
    r = WaitForChild(Pid, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_FALSE(r.bKilledAtDeadline);
    EXPECT_EQ(r.nExitCode, 7);
}

}  // namespace
