#include "filter/CupsTransport.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Each back-channel read is also bounded by this, on top of the wait.
constexpr double kReadTimeoutSec = 10.0;

}  // namespace

void ReserveBackChannelDescriptor()
{
    if (fcntl(CCupsTransport::kBackChannelFd, F_GETFD) == -1 && errno == EBADF) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != CCupsTransport::kBackChannelFd) {
            dup2(fd, CCupsTransport::kBackChannelFd);
            close(fd);
        }
    }
}

CPrinterTransport::EWait CCupsTransport::WaitWritable(Clock::time_point tDeadline)
{
    const int fdOut = fileno(stdout);
    for (;;) {
        auto tLeft = std::chrono::duration_cast<std::chrono::microseconds>(tDeadline - Clock::now());
        if (tLeft.count() < 0)
            tLeft = std::chrono::microseconds(0);
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(tLeft.count() / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(tLeft.count() % 1000000);
        fd_set setWrite;
        FD_ZERO(&setWrite);
        FD_SET(fdOut, &setWrite);
        int nSel = select(fdOut + 1, nullptr, &setWrite, nullptr, &tv);
        if (nSel < 0 && errno == EINTR && !m_Cancel.IsCanceled()) {
            if (Clock::now() < tDeadline)
                continue;
            nSel = 0;  // interrupted at the deadline: a time-out
        }
        if (nSel < 0)
            return EWait::Failed;
        if (nSel == 0)
            return EWait::TimedOut;
        if (FD_ISSET(fdOut, &setWrite))
            return EWait::Ready;
    }
}

unsigned long CCupsTransport::WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry)
{
    // The write must not block (the wait before it is where the 10 s hold),
    // so standard output is made non-blocking for the one call.
    const int fdOut = fileno(stdout);
    const int nFlags = fcntl(fdOut, F_GETFL);
    if (nFlags != -1 && !(nFlags & O_NONBLOCK))
        fcntl(fdOut, F_SETFL, nFlags | O_NONBLOCK);
    clearerr(stdout);
    errno = 0;
    const size_t nWritten = fwrite(pData, 1, dwLen, stdout);
    const int nWriteErrno = errno;
    fflush(stdout);
    if (nFlags != -1 && !(nFlags & O_NONBLOCK))
        fcntl(fdOut, F_SETFL, nFlags);
    if (pbRetry != nullptr)
        *pbRetry = nWritten == 0 && (nWriteErrno == EAGAIN || nWriteErrno == EWOULDBLOCK);
    return static_cast<unsigned long>(nWritten);
}

unsigned long CCupsTransport::ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline)
{
    // Wait until the back channel has something to read (data, end of file
    // or an error that read() will report), at most until the deadline.
    // cupsBackChannelRead cannot be trusted with this: on a blocking
    // descriptor it ignores its time-out, and on a closed one it spins.
    for (;;) {
        const Clock::time_point tNow = Clock::now();
        if (tNow >= tDeadline)
            return 0;
        // Rounded up, so the wait never ends before the deadline.
        auto tLeft = std::chrono::ceil<std::chrono::milliseconds>(tDeadline - tNow);
        pollfd pfd{kBackChannelFd, POLLIN, 0};
        int nRet = poll(&pfd, 1, static_cast<int>(tLeft.count()));
        if (nRet < 0) {
            if (errno == EINTR && !m_Cancel.IsCanceled())
                continue;
            return 0;
        }
        if (nRet == 0)
            continue;  // the loop decides whether the deadline has passed
        if (pfd.revents & POLLNVAL)
            return 0;
        break;
    }
    const ssize_t nRead = cupsBackChannelRead(reinterpret_cast<char*>(pBuffer), dwLen, kReadTimeoutSec);
    return nRead > 0 ? static_cast<unsigned long>(nRead) : 0;
}

void CCupsTransport::Pause(unsigned long dwMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMs));
}
