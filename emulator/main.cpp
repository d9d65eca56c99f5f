// v93m-emulator: runs the filter with its standard output piped into the
// emulated printer and the printer's replies on the filter's descriptor 3.
//
//   v93m-emulator [--scenario FILE] [--record DIR] [--wire FILE] -- rastertoV93m job user title copies options [file]

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_nChild = 0;

void ForwardSignal(int nSig)
{
    if (g_nChild > 0)
        kill(static_cast<pid_t>(g_nChild), nSig);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: v93m-emulator [--scenario FILE] [--record DIR] [--wire FILE] -- "
                 "rastertoV93m job user title copies options [file]\n");
    return 2;
}

// The descriptors 0-2 must be taken before the pipes are made, so that no
// pipe end lands on them.
void OccupyStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int nNull = open("/dev/null", O_RDWR);
            if (nNull >= 0 && nNull != fd) {
                dup2(nNull, fd);
                close(nNull);
            }
        }
}

bool SetNonBlocking(int fd)
{
    int nFlags = fcntl(fd, F_GETFL);
    return nFlags >= 0 && fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) == 0;
}

// Puts fdFrom on fdTo in the child, without close-on-exec.
bool MoveTo(int fdFrom, int fdTo)
{
    if (fdFrom == fdTo)
        return fcntl(fdTo, F_SETFD, 0) == 0;
    return dup2(fdFrom, fdTo) == fdTo;
}

// Replies wait here until descriptor 3's pipe can take them, so the
// emulator never blocks on a filter that is busy writing.
struct tagBACK_CHANNEL {
    using Clock = std::chrono::steady_clock;

    int fd = -1;
    bool bOpen = true;
    std::vector<unsigned char> byPending;
    // Pacing (the scenario's "link"): at most dwPiece bytes a write, then
    // a pause of dwPauseMs before the next one.
    unsigned long dwPiece = 0;
    unsigned long dwPauseMs = 0;
    Clock::time_point tNextWrite{};

    // Milliseconds until the next paced write may go, for poll; -1 when
    // nothing waits.
    int WaitMs() const
    {
        if (!bOpen || byPending.empty())
            return -1;
        const auto tLeft = std::chrono::ceil<std::chrono::milliseconds>(tNextWrite - Clock::now()).count();
        return tLeft > 0 ? static_cast<int>(tLeft) : 0;
    }

    void Flush()
    {
        while (bOpen && !byPending.empty()) {
            if (dwPauseMs != 0 && Clock::now() < tNextWrite)
                return;
            size_t nWant = byPending.size();
            if (dwPiece != 0 && nWant > dwPiece)
                nWant = dwPiece;
            ssize_t n = write(fd, byPending.data(), nWant);
            if (n > 0) {
                byPending.erase(byPending.begin(), byPending.begin() + n);
                if (dwPauseMs != 0)
                    tNextWrite = Clock::now() + std::chrono::milliseconds(dwPauseMs);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                // the filter closed its end: nobody reads the replies any more
                bOpen = false;
                byPending.clear();
            }
        }
    }
};

// --wire: every byte the filter writes to standard output, unparsed, in the
// order it arrived.
struct tagWIRE {
    FILE* pFile = nullptr;
    bool bFailed = false;
    int nErrno = 0;  // of the first failure

    void Write(const unsigned char* pData, size_t nLen)
    {
        errno = 0;
        if (pFile && !bFailed && std::fwrite(pData, 1, nLen, pFile) != nLen) {
            bFailed = true;
            nErrno = errno;
        }
    }
    // False when a write or the close failed.
    bool Close()
    {
        if (!pFile)
            return true;
        errno = 0;
        if (std::fclose(pFile) != 0 && !bFailed) {
            bFailed = true;
            nErrno = errno;
        }
        pFile = nullptr;
        return !bFailed;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const char* pszScenario = nullptr;
    const char* pszRecord = nullptr;
    const char* pszWire = nullptr;
    int nCmd = -1;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--") {
            nCmd = i + 1;
            break;
        }
        if (strArg == "--scenario" && i + 1 < argc)
            pszScenario = argv[++i];
        else if (strArg == "--record" && i + 1 < argc)
            pszRecord = argv[++i];
        else if (strArg == "--wire" && i + 1 < argc)
            pszWire = argv[++i];
        else
            return Usage();
    }
    if (nCmd < 0 || nCmd >= argc)
        return Usage();

    tagEMU_SCENARIO scenario;
    std::string strError;
    if (pszScenario && !LoadScenarioFile(pszScenario, &scenario, &strError)) {
        std::fprintf(stderr, "v93m-emulator: scenario %s\n", strError.c_str());
        return 2;
    }

    OccupyStandardDescriptors();
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG instead of ending the
    // process: the record stops with one error line and the printer keeps
    // answering.
    std::signal(SIGXFSZ, SIG_IGN);

    tagBACK_CHANNEL back;
    back.dwPiece = scenario.link.dwReplyPiece;
    back.dwPauseMs = scenario.link.dwReplyPauseMs;
    CEmulator emulator(scenario, [&back](const unsigned char* pData, size_t nLen) {
        if (!back.bOpen)
            return;
        back.byPending.insert(back.byPending.end(), pData, pData + nLen);
        back.Flush();
    });
    if (pszRecord && !emulator.SetRecordDir(pszRecord, &strError)) {
        std::fprintf(stderr, "v93m-emulator: record %s\n", strError.c_str());
        return 2;
    }
    tagWIRE wire;
    if (pszWire) {
        wire.pFile = std::fopen(pszWire, "wbe");
        if (!wire.pFile) {
            std::fprintf(stderr, "v93m-emulator: wire %s: %s\n", pszWire, std::strerror(errno));
            return 2;
        }
    }

    int fdOut[2], fdBack[2];
    if (pipe2(fdOut, O_CLOEXEC) != 0 || pipe2(fdBack, O_CLOEXEC) != 0) {
        std::perror("v93m-emulator: pipe");
        return 2;
    }

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = ForwardSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        std::perror("v93m-emulator: fork");
        return 2;
    }
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        // The back channel is non-blocking, as the CUPS scheduler makes it.
        if (!MoveTo(fdOut[1], 1) || !MoveTo(fdBack[0], 3) || !SetNonBlocking(3)) {
            std::perror("v93m-emulator: descriptors");
            _exit(127);
        }
        execvp(argv[nCmd], argv + nCmd);
        std::fprintf(stderr, "v93m-emulator: cannot run %s: %s\n", argv[nCmd], std::strerror(errno));
        _exit(127);
    }
    g_nChild = pid;
    close(fdOut[1]);
    close(fdBack[0]);
    back.fd = fdBack[1];
    SetNonBlocking(fdOut[0]);
    SetNonBlocking(fdBack[1]);

    std::vector<unsigned char> byBuf(256 * 1024);
    // The scenario's "link": after so many bytes the printer stops reading
    // (the filter's writes then time out) or goes away (both pipes closed).
    const unsigned long long qwStopAt = scenario.link.dwStopReadingAfter;
    const unsigned long long qwVanishAt = scenario.link.dwVanishAfter;
    unsigned long long qwRead = 0;
    bool bReading = true;
    bool bEof = false;
    bool bChildDone = false;
    int nStatus = 0;
    while (!bEof) {
        pollfd fds[2];
        nfds_t nFds = 0;
        int nOut = -1;
        if (bReading) {
            nOut = static_cast<int>(nFds);
            fds[nFds++] = {fdOut[0], POLLIN, 0};
        }
        int nBack = -1;
        if (back.bOpen && !back.byPending.empty() && back.WaitMs() == 0) {
            nBack = static_cast<int>(nFds);
            fds[nFds++] = {back.fd, POLLOUT, 0};
        }
        int nTimeout = back.WaitMs();
        if (!bReading)
            nTimeout = nTimeout < 0 || nTimeout > 50 ? 50 : nTimeout;  // watch for the filter's exit
        if (poll(fds, nFds, nTimeout) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("v93m-emulator: poll");
            break;
        }
        back.Flush();
        if (nBack >= 0 && fds[nBack].revents)
            back.Flush();
        if (!bReading) {
            const pid_t Done = waitpid(pid, &nStatus, WNOHANG);
            if (Done == pid) {
                bChildDone = true;
                bEof = true;
            }
            continue;
        }
        if (fds[nOut].revents) {
            size_t nWant = byBuf.size();
            const unsigned long long qwLimit = qwStopAt != 0 && (qwVanishAt == 0 || qwStopAt < qwVanishAt)
                                                   ? qwStopAt
                                                   : qwVanishAt;
            if (qwLimit != 0 && qwLimit - qwRead < nWant)
                nWant = static_cast<size_t>(qwLimit - qwRead);
            ssize_t n = read(fdOut[0], byBuf.data(), nWant);
            if (n > 0) {
                wire.Write(byBuf.data(), static_cast<size_t>(n));
                emulator.Feed(byBuf.data(), static_cast<size_t>(n));
                qwRead += static_cast<unsigned long long>(n);
                if (qwVanishAt != 0 && qwRead >= qwVanishAt) {
                    // Gone: the filter's writes fail and its back channel ends.
                    close(fdOut[0]);
                    close(fdBack[1]);
                    fdOut[0] = fdBack[1] = -1;
                    back.bOpen = false;
                    bEof = true;
                } else if (qwStopAt != 0 && qwRead >= qwStopAt) {
                    bReading = false;
                }
                // A slow printer: it takes its time before the next read.
                if (scenario.link.dwReadPauseMs != 0 && bReading && !bEof)
                    usleep(static_cast<useconds_t>(scenario.link.dwReadPauseMs) * 1000);
            } else if (n == 0) {
                bEof = true;
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                std::perror("v93m-emulator: read");
                bEof = true;
            }
        }
    }
    if (fdOut[0] >= 0)
        close(fdOut[0]);
    if (fdBack[1] >= 0)
        close(fdBack[1]);

    while (!bChildDone && waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    g_nChild = 0;
    int nExit = 1;
    if (WIFEXITED(nStatus))
        nExit = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        nExit = 128 + WTERMSIG(nStatus);

    emulator.Finish(nExit);
    for (const std::string& s : emulator.GetRecordErrors())
        std::fprintf(stderr, "v93m-emulator: record: %s\n", s.c_str());
    const bool bWireWritten = wire.Close();
    if (!bWireWritten)
        std::fprintf(stderr, "v93m-emulator: wire %s: %s\n", pszWire,
                     wire.nErrno != 0 ? std::strerror(wire.nErrno) : "write failed");
    // A filter that succeeded while its record could not be kept: the run
    // is not the whole story the caller asked for.
    if (nExit == 0 && (!bWireWritten || !emulator.GetRecordErrors().empty()))
        return 2;
    return nExit;
}
