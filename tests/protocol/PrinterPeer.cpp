/*
 * Runs a test body in a forked child whose standard output and descriptor 3 are pipes, while a
 * second forked process plays the printer by walking the step script against the other ends. Both
 * processes write into one anonymous shared mapping: the child fills the Outcome, and the printer
 * records every byte it reads, whether each Expect was met, and the capture count at each Send.
 * Start forks both processes and closes the parent's pipe ends. Finish waits for the child, then
 * the printer, under one deadline, after which the accessors read the mapping. If mmap fails,
 * m_pShared stays null and Start returns without forking.
 */
#include "PrinterPeer.h"

#include "tests/support/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace peer {

namespace {

// Bytes past this limit are still counted in dwCaptured but not stored, so Written() is cut at 8
// MiB while the count keeps going.
constexpr unsigned long kCaptureSize = 8UL * 1024 * 1024;
// Only the first 32 Send steps record a capture count; later ones still raise nSends.
constexpr unsigned int kMaxSends = 32;
// Longest any case may take before it is killed as hung.
constexpr auto kCaseLimit = std::chrono::seconds(60);

// The steady clock is used, so Stopwatch differences are not moved by wall-clock changes.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Only plain arrays and scalars live here, because the mapping is the only memory the two forked
// processes and the parent share; heap memory in a child is private to it.
struct PrinterCase::Shared {
    Outcome outcome;
    bool bAllExpected;
    unsigned int nSends;
    unsigned long dwSeenBeforeSend[kMaxSends];
    unsigned long dwCaptured;
    unsigned char byCapture[kCaptureSize];
};

Step Expect(unsigned long n)
{
    Step s;
    s.eKind = Step::Expect;
    s.dwCount = n;
    return s;
}

Step Send(Bytes bytes, bool bSettle)
{
    Step s;
    s.eKind = Step::Send;
    s.bytes = std::move(bytes);
    s.bSettle = bSettle;
    return s;
}

Step Hold(unsigned long dwMs)
{
    Step s;
    s.eKind = Step::Hold;
    s.dwCount = dwMs;
    return s;
}

Step CloseBack()
{
    Step s;
    s.eKind = Step::CloseBack;
    return s;
}

Step CloseOut()
{
    Step s;
    s.eKind = Step::CloseOut;
    return s;
}

Step Signal(int nSignal)
{
    Step s;
    s.eKind = Step::Signal;
    s.dwCount = static_cast<unsigned long>(nSignal);
    return s;
}

// For example, Reply({0,0,0}) passes 6 and gives A5 00 06 51 00 00 00 00 00, the frame LogTest
// expects to see logged.
Bytes RawReply(unsigned int nLenField, const Bytes& payload)
{
    Bytes b = {0xA5, static_cast<unsigned char>(nLenField >> 8), static_cast<unsigned char>(nLenField & 0xFF),
               0x51, 0x00, 0x00};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Reply(const Bytes& payload)
{
    return RawReply(static_cast<unsigned int>(payload.size() + 3), payload);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Stopwatch::Stopwatch() : m_dStart(Now()) {}

double Stopwatch::Seconds() const
{
    return Now() - m_dStart;
}

PrinterCase::PrinterCase(std::vector<Step> steps, Body body) : m_steps(std::move(steps)), m_body(std::move(body))
{
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        m_pShared = static_cast<Shared*>(p);
        std::memset(&m_pShared->outcome, 0, sizeof(m_pShared->outcome));
        m_pShared->bAllExpected = true;
        m_pShared->nSends = 0;
        m_pShared->dwCaptured = 0;
    }
}

PrinterCase::~PrinterCase()
{
    // A case that was started but never finished is waited for here, so neither process outlives
    // the object.
    if (m_pidChild > 0 || m_pidPrinter > 0)
        Finish();
    if (m_pShared != nullptr)
        munmap(m_pShared, sizeof(Shared));
}

void PrinterCase::Start()
{
    int fdOut[2];
    int fdBack[2];
    if (m_pShared == nullptr || pipe(fdOut) != 0 || pipe(fdBack) != 0)
        return;
    // Flushing before fork keeps buffered output from being written again by each child.
    fflush(stdout);
    fflush(stderr);

    m_pidChild = fork();
    if (m_pidChild == 0) {
        // With SIGPIPE ignored, a write to a pipe whose reader is gone fails with EPIPE instead of
        // killing the process, so the CloseOut and CloseBack steps exercise error paths.
        signal(SIGPIPE, SIG_IGN);
        dup2(fdOut[1], 1);
        dup2(fdBack[0], 3);
        // The originals are closed unless pipe() happened to return descriptor 1 or 3, which dup2
        // already put in place.
        for (int fd : {fdOut[0], fdOut[1], fdBack[0], fdBack[1]})
            if (fd != 1 && fd != 3)
                close(fd);
        // Unbuffered, so each write reaches the pipe at once and the printer sees bytes as the
        // code under test emits them.
        setbuf(stdout, nullptr);
        m_body(m_pShared->outcome);
        fflush(stdout);
        // _exit skips the exit handlers and test-framework teardown inherited from the parent.
        _exit(0);
    }
    m_pidPrinter = fork();
    if (m_pidPrinter == 0) {
        signal(SIGPIPE, SIG_IGN);
        // The printer must drop its inherited write end, or its own reads would never see end of
        // file after the child exits.
        close(fdOut[1]);
        close(fdBack[0]);
        RunPrinter(fdOut[0], fdBack[1]);
        _exit(0);
    }
    // The parent keeps no ends open, so end of file and EPIPE depend only on the child and the
    // printer.
    for (int fd : {fdOut[0], fdOut[1], fdBack[0], fdBack[1]})
        close(fd);
}

void PrinterCase::RunPrinter(int fdOut, int fdBack)
{
    Shared& sh = *m_pShared;
    // Every byte is counted, even past the capture limit, so dwCaptured is the true total.
    auto Take = [&](const unsigned char* p, ssize_t n) {
        for (ssize_t i = 0; i < n; ++i) {
            if (sh.dwCaptured < kCaptureSize)
                sh.byCapture[sh.dwCaptured] = p[i];
            ++sh.dwCaptured;
        }
    };
    unsigned char byBuf[65536];
    for (const Step& step : m_steps) {
        switch (step.eKind) {
        case Step::Expect: {
            // Reads until the requested count arrives; end of file or an error stops early and
            // clears bAllExpected.
            unsigned long dwLeft = step.dwCount;
            while (dwLeft > 0 && fdOut >= 0) {
                ssize_t n = read(fdOut, byBuf, dwLeft < sizeof(byBuf) ? dwLeft : sizeof(byBuf));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                Take(byBuf, n);
                dwLeft -= static_cast<unsigned long>(n);
            }
            if (dwLeft > 0)
                sh.bAllExpected = false;
            break;
        }
        case Step::Send: {
            // Collects whatever the child writes until it has been quiet for 100 ms, then records
            // the count, which shows whether it wrote ahead of the reply.
            if (step.bSettle && fdOut >= 0) {
                for (;;) {
                    pollfd pfd{fdOut, POLLIN, 0};
                    if (poll(&pfd, 1, 100) <= 0)
                        break;
                    ssize_t n = read(fdOut, byBuf, sizeof(byBuf));
                    if (n <= 0)
                        break;
                    Take(byBuf, n);
                }
            }
            if (sh.nSends < kMaxSends)
                sh.dwSeenBeforeSend[sh.nSends] = sh.dwCaptured;
            ++sh.nSends;
            size_t nDone = 0;
            // Loops over partial writes; stops on an error such as EPIPE once the child has closed
            // descriptor 3.
            while (fdBack >= 0 && nDone < step.bytes.size()) {
                ssize_t n = write(fdBack, step.bytes.data() + nDone, step.bytes.size() - nDone);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                nDone += static_cast<size_t>(n);
            }
            break;
        }
        case Step::Hold:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.dwCount));
            break;
        // Closing the write end gives the child end of file on its back-channel reads.
        case Step::CloseBack:
            if (fdBack >= 0)
                close(fdBack);
            fdBack = -1;
            break;
        // Once the printer's read end is closed no reader is left, so the child's later writes
        // fail with EPIPE.
        case Step::CloseOut:
            if (fdOut >= 0)
                close(fdOut);
            fdOut = -1;
            break;
        case Step::Signal:
            // m_pidChild was set before the printer was forked, so the printer's copy holds the
            // child's pid.
            kill(m_pidChild, static_cast<int>(step.dwCount));
            break;
        }
    }
    // Take in the rest until the child is done, keeping the back channel
    // open meanwhile: a child still waiting for a reply sees silence, not
    // an end of file.
    while (fdOut >= 0) {
        ssize_t n = read(fdOut, byBuf, sizeof(byBuf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Take(byBuf, n);
    }
    // Closed only after the child's output ended, so the child never sees end of file on the back
    // channel while still running.
    if (fdBack >= 0)
        close(fdBack);
}

bool PrinterCase::Finish()
{
    // One limit for both: the printer ends once the child has (end of file
    // on its standard output), so it is waited for second.
    const auto Deadline = std::chrono::steady_clock::now() + kCaseLimit;
    // The result is false when the child was killed by a signal, for example by a Signal step, or
    // exited with a non-zero status.
    const tagCHILD_RESULT Child = WaitForChild(m_pidChild, Deadline);
    WaitForChild(m_pidPrinter, Deadline);
    // Resetting the pids keeps the destructor from waiting a second time.
    m_pidChild = -1;
    m_pidPrinter = -1;
    return Child.bExited && Child.nExitCode == 0;
}

bool PrinterCase::Run()
{
    Start();
    return Finish();
}

const Outcome& PrinterCase::Result() const
{
    return m_pShared->outcome;
}

Bytes PrinterCase::Written() const
{
    // Clamped because dwCaptured may exceed what byCapture holds.
    unsigned long n = m_pShared->dwCaptured < kCaptureSize ? m_pShared->dwCaptured : kCaptureSize;
    return Bytes(m_pShared->byCapture, m_pShared->byCapture + n);
}

unsigned long PrinterCase::SeenBeforeSend(unsigned int k) const
{
    // ~0UL marks a reply that was never sent or fell beyond the recorded 32.
    return k < m_pShared->nSends && k < kMaxSends ? m_pShared->dwSeenBeforeSend[k] : ~0UL;
}

bool PrinterCase::AllExpectedArrived() const
{
    return m_pShared->bAllExpected;
}

bool StartAndFinishAll(const std::vector<PrinterCase*>& cases)
{
    // Every case starts before any is waited for, so their time-outs overlap and a group costs
    // about one wait.
    for (PrinterCase* p : cases)
        p->Start();
    bool bOk = true;
    for (PrinterCase* p : cases)
        bOk = p->Finish() && bOk;
    return bOk;
}

std::string ReadTextFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string UniqueLogName(const char* pszTag)
{
    static std::atomic<unsigned int> s_nCounter{0};
    // The pid separates concurrent runs; the counter separates names within one process.
    return std::string("v93m-prototest-") + pszTag + "-" + std::to_string(getpid()) + "-" +
           std::to_string(s_nCounter++);
}

}  // namespace peer
