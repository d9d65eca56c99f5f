/*
 * Runs a program through fork and execve and collects its result. The caller sets, per descriptor
 * 0 to kMaxChildFd, what the child gets, along with environment edits, an optional argv[0] and a
 * hook run in the child before execve. Start opens every source descriptor at 10 or above,
 * close-on-exec; after fork the child moves each into place with dup2, and a failed execve reports
 * its errno through a close-on-exec pipe. Wait, or Run, which is Start followed by Wait, reads the
 * capture pipes of descriptors 1 to 3 while watching a pidfd, kills the child at the deadline,
 * then drains the pipes for a grace period. WaitForChild reaps a process started elsewhere.
 */
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Source of the inherited environment that Start copies before applying SetEnv and UnsetEnv.
extern char** environ;

namespace {

// Every descriptor the child is given is first moved to 10 or above, so that
// putting one in place (dup2 onto 0..9) never overwrites another still needed.
constexpr int kFirstHighFd = CChildProcess::kMaxChildFd + 1;
// How long the streams are still read after the child ended: a process it
// left behind may hold them open.
constexpr auto kDrainGrace = std::chrono::seconds(1);
// Poll interval when the kernel gives no pidfd to wait on.
constexpr int kTickMs = 10;

// A descriptor that becomes readable when the child ends, or -1. Through
// syscall: Debian 12's <sys/pidfd.h> lacks the C linkage for C++.
int OpenPidFd(pid_t Pid)
{
    // syscall returns -1 when the kernel lacks pidfd_open; the callers then poll every kTickMs and
    // call TryReap instead of waking on the pidfd.
    return static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
}

// A close-on-exec copy of fd at kFirstHighFd or above; fd itself is closed.
int Raise(int fd)
{
    // Passes -1 through without touching errno, so the errno of a failed open is still the one
    // Start reports.
    if (fd < 0)
        return -1;
    // Gives the lowest free descriptor at or above kFirstHighFd. The original is closed even when
    // the copy fails, in which case -1 is returned.
    int fdHigh = fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighFd);
    close(fd);
    return fdHigh;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // Leaves -1 behind, so a second call on the same variable does nothing.
    fd = -1;
}

std::string ErrnoText(const char* pszWhat)
{
    return std::string(pszWhat) + ": " + std::strerror(errno);
}

void RecordStatus(int nStatus, tagCHILD_RESULT& Result)
{
    Result.bExited = WIFEXITED(nStatus);
    // nExitCode is -1 for a signalled child, and nSignal is 0 for one that exited.
    Result.nExitCode = Result.bExited ? WEXITSTATUS(nStatus) : -1;
    Result.nSignal = WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
}

// One non-blocking attempt to reap the child; true once it is reaped.
bool TryReap(pid_t Pid, tagCHILD_RESULT& Result)
{
    int nStatus = 0;
    // With WNOHANG, wait4 returns 0 while the child still runs, and the caller tries again on its
    // next round.
    pid_t r = wait4(Pid, &nStatus, WNOHANG, &Result.Usage);
    if (r == Pid) {
        RecordStatus(nStatus, Result);
        return true;
    }
    // Any error but EINTR, such as no such child, ends the waiting with the error recorded; EINTR
    // is retried on the next round.
    if (r < 0 && errno != EINTR) {
        Result.strError = ErrnoText("wait4");
        return true;
    }
    return false;
}

void KillAndReap(pid_t Pid, tagCHILD_RESULT& Result)
{
    kill(Pid, SIGKILL);
    Result.bKilledAtDeadline = true;
    int nStatus = 0;
    pid_t r;
    // Blocks until the child is reaped, retrying on EINTR; the status is recorded only if this
    // call reaped it.
    while ((r = wait4(Pid, &nStatus, 0, &Result.Usage)) < 0 && errno == EINTR) {
    }
    if (r == Pid)
        RecordStatus(nStatus, Result);
}

int PollTimeoutMs(std::chrono::steady_clock::time_point Until, bool bTick)
{
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
    // The +1 rounds up the truncated milliseconds, so poll does not wake just before the deadline
    // and spin: 2.4 ms left becomes 2, then 3.
    long lMs = std::max<long>(0, static_cast<long>(Left.count()) + 1);
    if (bTick)
        lMs = std::min<long>(lMs, kTickMs);
    return static_cast<int>(std::min<long>(lMs, 60000));
}

}  // namespace

// Exit code as a shell reports it: the exit code, 128 plus the signal (137 for SIGKILL), or -1
// when neither is known.
int tagCHILD_RESULT::ShellStatus() const
{
    if (bExited)
        return nExitCode;
    if (nSignal != 0)
        return 128 + nSignal;
    return -1;
}

CChildProcess::CChildProcess(std::vector<std::string> vecArgv) : m_vecArgv(std::move(vecArgv))
{
    // Descriptors 3 to kMaxChildFd are closed in the child unless redirected; 0 to 2 keep the
    // default tagREDIRECT.
    for (int fd = 3; fd <= kMaxChildFd; ++fd)
        m_aRedirect[fd] = tagREDIRECT::MakeClosed();
}

CChildProcess::~CChildProcess()
{
    // A child still running when the object goes is killed and reaped here, so no zombie is left.
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        int nStatus = 0;
        while (waitpid(m_Pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }
    CloseAll();
}

void CChildProcess::SetEnv(const std::string& strName, const std::string& strValue)
{
    // Changes are kept in call order, and Start applies them in that order.
    m_vecEnvChanges.push_back(strName + "=" + strValue);
}

void CChildProcess::UnsetEnv(const std::string& strName)
{
    // A bare name, with no '=', drops the inherited entry of that name, and Start's second loop
    // skips it.
    m_vecEnvChanges.push_back(strName);
}

void CChildProcess::Redirect(int nChildFd, tagREDIRECT Redirect)
{
    // Descriptors outside 0..kMaxChildFd are ignored without any error.
    if (nChildFd >= 0 && nChildFd <= kMaxChildFd)
        m_aRedirect[nChildFd] = std::move(Redirect);
}

void CChildProcess::CloseStdin()
{
    CloseFd(m_fdStdin);
}

void CChildProcess::CloseAll()
{
    CloseFd(m_fdStdin);
    for (int& fd : m_afdCapture)
        CloseFd(fd);
}

bool CChildProcess::Start()
{
    // The result is reset on each attempt, so a failed Start does not leave the fields of an
    // earlier run behind.
    m_Result = tagCHILD_RESULT{};
    if (m_vecArgv.empty() || m_Pid > 0) {
        m_Result.strError = "nothing to run, or the child is already running";
        return false;
    }

    // Argument and environment arrays.
    std::string strPath = m_vecArgv[0];
    // vecArgv points into these copies, which live until execve; argv[0] may be replaced while
    // execve still uses m_vecArgv[0] as the path.
    std::vector<std::string> vecArgStore = m_vecArgv;
    if (!m_strArgv0.empty())
        vecArgStore[0] = m_strArgv0;
    std::vector<char*> vecArgv;
    for (std::string& s : vecArgStore)
        vecArgv.push_back(s.data());
    vecArgv.push_back(nullptr);

    auto NameOf = [](const std::string& s) { return s.substr(0, s.find('=')); };
    std::vector<std::string> vecEnvStore;
    // An inherited entry is kept only if no change, set or unset, names it.
    for (char** pp = environ; pp != nullptr && *pp != nullptr; ++pp) {
        const std::string strEntry = *pp;
        const std::string strName = NameOf(strEntry);
        if (std::none_of(m_vecEnvChanges.begin(), m_vecEnvChanges.end(),
                         [&](const std::string& c) { return NameOf(c) == strName; }))
            vecEnvStore.push_back(strEntry);
    }
    for (const std::string& c : m_vecEnvChanges) {
        if (c.find('=') == std::string::npos)
            continue;
        // The last change of a name wins.
        const std::string strName = NameOf(c);
        // Example: SetEnv("A","1") and then SetEnv("A","2") push "A=1", then erase it and push
        // "A=2".
        vecEnvStore.erase(std::remove_if(vecEnvStore.begin(), vecEnvStore.end(),
                                         [&](const std::string& e) { return NameOf(e) == strName; }),
                          vecEnvStore.end());
        vecEnvStore.push_back(c);
    }
    std::vector<char*> vecEnvp;
    for (std::string& s : vecEnvStore)
        vecEnvp.push_back(s.data());
    vecEnvp.push_back(nullptr);

    // The descriptors the child gets, all at kFirstHighFd or above and
    // close-on-exec in the parent.
    std::array<int, kMaxChildFd + 1> afdSource;
    // -1 marks a target with nothing to dup2 in the child.
    afdSource.fill(-1);
    auto CloseSources = [&] {
        for (int& fd : afdSource)
            CloseFd(fd);
    };
    for (int nTarget = 0; nTarget <= kMaxChildFd; ++nTarget) {
        const tagREDIRECT& r = m_aRedirect[nTarget];
        int fd = -1;
        switch (r.eKind) {
        case tagREDIRECT::Inherit:
        case tagREDIRECT::Closed:
            continue;
        case tagREDIRECT::DevNull:
            fd = Raise(open("/dev/null", O_RDWR | O_CLOEXEC));
            break;
        case tagREDIRECT::Pipe: {
            int afd[2];
            // Pipe is honoured only for descriptor 0; for any other target fd stays -1 and Start
            // fails. The parent keeps the write end in m_fdStdin.
            if (nTarget != 0 || pipe2(afd, O_CLOEXEC) != 0)
                break;
            fd = Raise(afd[0]);
            m_fdStdin = Raise(afd[1]);
            break;
        }
        case tagREDIRECT::Capture: {
            int afd[2];
            // Capture is honoured only for descriptors 1 to 3, the only ones Wait reads. The
            // parent keeps the read end, and the child gets the write end.
            if (nTarget < 1 || nTarget > 3 || pipe2(afd, O_CLOEXEC) != 0)
                break;
            m_afdCapture[nTarget] = Raise(afd[0]);
            fd = Raise(afd[1]);
            break;
        }
        case tagREDIRECT::Descriptor:
            // The caller's own descriptor is copied, not moved: it stays open and owned by the
            // caller.
            fd = r.nFd >= 0 ? fcntl(r.nFd, F_DUPFD_CLOEXEC, kFirstHighFd) : -1;
            break;
        case tagREDIRECT::ReadFile:
            fd = Raise(open(r.strPath.c_str(), O_RDONLY | O_CLOEXEC));
            break;
        case tagREDIRECT::WriteFile:
            fd = Raise(open(r.strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            break;
        }
        // On any failure, everything opened so far is closed and nothing is forked.
        if (fd < 0) {
            m_Result.strError = ErrnoText(("descriptor " + std::to_string(nTarget) + " for the child").c_str());
            CloseSources();
            CloseAll();
            return false;
        }
        afdSource[nTarget] = fd;
    }

    // The child reports a failed execve through this pipe; a successful
    // one closes it.
    int afdExec[2];
    if (pipe2(afdExec, O_CLOEXEC) != 0) {
        m_Result.strError = ErrnoText("pipe2");
        CloseSources();
        CloseAll();
        return false;
    }
    // Raised like the other sources, so no dup2 onto 0..9 in the child can overwrite the pipe's
    // write end.
    afdExec[0] = Raise(afdExec[0]);
    afdExec[1] = Raise(afdExec[1]);

    void (*pfnHook)() = m_pfnHook;
    const std::array<tagREDIRECT, kMaxChildFd + 1>& aRedirect = m_aRedirect;
    // Taken just before fork; dSeconds is measured from here.
    m_Start = std::chrono::steady_clock::now();
    const pid_t Pid = fork();
    if (Pid == 0) {
        // Only async-signal-safe calls from here to execve.
        for (int nTarget = 0; nTarget <= kMaxChildFd; ++nTarget) {
            // Every source is at 10 or above, so dup2 onto 0..9 never overwrites another source.
            // Inherit targets are left as they are.
            if (afdSource[nTarget] >= 0)
                dup2(afdSource[nTarget], nTarget);
            else if (aRedirect[nTarget].eKind == tagREDIRECT::Closed)
                close(nTarget);
        }
        // Nothing above 9 reaches the program; the exec pipe stays open
        // until execve.
        if (close_range(kFirstHighFd, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = kFirstHighFd; fd < 1024; ++fd)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        // The hook runs in the child after the redirections, so it sees the final descriptors 0 to
        // kMaxChildFd.
        if (pfnHook != nullptr)
            pfnHook();
        execve(strPath.c_str(), vecArgv.data(), vecEnvp.data());
        // Reached only if execve failed: its errno goes up the pipe, and the child exits with 127.
        const int nErr = errno;
        ssize_t n = write(afdExec[1], &nErr, sizeof(nErr));
        (void)n;
        _exit(127);
    }
    // The parent closes its copies of the sources and its write end, so the read below sees
    // end-of-file as soon as execve succeeds.
    CloseSources();
    CloseFd(afdExec[1]);
    if (Pid < 0) {
        m_Result.strError = ErrnoText("fork");
        CloseFd(afdExec[0]);
        CloseAll();
        return false;
    }
    m_Pid = Pid;
    m_Result.bStarted = true;
    int nErr = 0;
    ssize_t n;
    // Blocks until the child either execs, closing the pipe (n is 0), or writes its errno. Start
    // still returns true when exec failed, so callers check nExecErrno; Wait then reaps the exit
    // code 127.
    while ((n = read(afdExec[0], &nErr, sizeof(nErr))) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof(nErr)))
        m_Result.nExecErrno = nErr;
    CloseFd(afdExec[0]);
    return true;
}

const tagCHILD_RESULT& CChildProcess::Wait(std::chrono::milliseconds Deadline)
{
    // Closing the child's stdin first lets a child that reads it to the end finish.
    CloseStdin();
    if (m_Pid <= 0) {
        CloseAll();
        return m_Result;
    }
    const auto DeadlineAt = std::chrono::steady_clock::now() + Deadline;
    // Indexed by the child's descriptor number; index 0 is unused because only 1 to 3 are
    // captured.
    std::string* apSink[4] = {nullptr, &m_Result.strOut, &m_Result.strErr, &m_Result.strFd3};
    int fdPid = OpenPidFd(m_Pid);
    bool bReaped = false;
    std::chrono::steady_clock::time_point DrainUntil;

    for (;;) {
        const auto Now = std::chrono::steady_clock::now();
        if (!bReaped && Now >= DeadlineAt) {
            KillAndReap(m_Pid, m_Result);
            bReaped = true;
            DrainUntil = Now;  // whatever is left in the pipes is read once more below
        }
        pollfd aPoll[5];
        int nPoll = 0;
        for (int k = 1; k <= 3; ++k)
            if (m_afdCapture[k] >= 0)
                aPoll[nPoll++] = {m_afdCapture[k], POLLIN, 0};
        // Stops once the child is reaped and either every capture pipe has closed or the drain
        // time has passed.
        if (bReaped && (nPoll == 0 || Now > DrainUntil))
            break;
        // The pidfd is watched only until the child is reaped; without one, PollTimeoutMs limits
        // each wait to the 10 ms tick.
        const bool bWatchPid = !bReaped && fdPid >= 0;
        if (bWatchPid)
            aPoll[nPoll++] = {fdPid, POLLIN, 0};
        const int nTimeout = PollTimeoutMs(bReaped ? DrainUntil : DeadlineAt, !bReaped && fdPid < 0);
        if (poll(aPoll, static_cast<nfds_t>(nPoll), nTimeout) < 0 && errno != EINTR) {
            m_Result.strError = ErrnoText("poll");
            KillAndReap(m_Pid, m_Result);
            // A poll failure kills the child but is not a deadline kill, so the flag set by
            // KillAndReap is cleared.
            m_Result.bKilledAtDeadline = false;
            bReaped = true;
            break;
        }
        for (int i = 0; i < nPoll; ++i) {
            if (aPoll[i].fd == fdPid || aPoll[i].revents == 0)
                continue;
            // Finds which of descriptors 1 to 3 became ready by matching the polled descriptor.
            const int k = static_cast<int>(std::find(m_afdCapture.begin(), m_afdCapture.end(), aPoll[i].fd) -
                                           m_afdCapture.begin());
            char achBuf[65536];
            const ssize_t nRead = read(aPoll[i].fd, achBuf, sizeof(achBuf));
            // A read of 0 means end-of-file and closes that pipe; any error but EINTR closes it
            // too.
            if (nRead > 0)
                apSink[k]->append(achBuf, static_cast<std::size_t>(nRead));
            else if (nRead == 0 || errno != EINTR)
                CloseFd(m_afdCapture[k]);
        }
        if (!bReaped && TryReap(m_Pid, m_Result)) {
            bReaped = true;
            // A child that ended may have left a process holding the pipes, so reading goes on for
            // at most kDrainGrace. dSeconds is taken at reap time, not after the drain.
            DrainUntil = std::chrono::steady_clock::now() + kDrainGrace;
            m_Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
        }
    }
    // Set here only on the deadline and poll-error paths, where the reap did not record it.
    if (m_Result.dSeconds == 0)
        m_Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    CloseFd(fdPid);
    CloseAll();
    // -1 keeps the destructor from killing again and lets Start run another child.
    m_Pid = -1;
    return m_Result;
}

const tagCHILD_RESULT& CChildProcess::Run(std::chrono::milliseconds Deadline)
{
    if (!Start())
        return m_Result;
    return Wait(Deadline);
}

tagCHILD_RESULT WaitForChild(pid_t Pid, std::chrono::steady_clock::time_point Deadline)
{
    tagCHILD_RESULT Result;
    // A non-positive pid gives the default result, with bStarted left false.
    if (Pid <= 0)
        return Result;
    Result.bStarted = true;
    const auto Start = std::chrono::steady_clock::now();
    int fdPid = OpenPidFd(Pid);
    for (;;) {
        // Reaping is tried before the deadline check, so a child that ended right at the deadline
        // is not counted as killed.
        if (TryReap(Pid, Result))
            break;
        if (std::chrono::steady_clock::now() >= Deadline) {
            KillAndReap(Pid, Result);
            break;
        }
        pollfd Poll = {fdPid, POLLIN, 0};
        // Without a pidfd, zero descriptors are polled, so this only sleeps for up to 10 ms.
        poll(&Poll, fdPid >= 0 ? 1 : 0, PollTimeoutMs(Deadline, fdPid < 0));
    }
    Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    CloseFd(fdPid);
    return Result;
}
