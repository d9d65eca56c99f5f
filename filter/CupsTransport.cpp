#include "filter/CupsTransport.h"

#include <cerrno>
#include <cstdio>

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Each back-channel read is also bounded by this, on top of the wait.
constexpr double kReadTimeoutSec = 10.0;
// After a cancel, the job still closes the printer job it started; each
// wait of those last exchanges lasts at most this long, so a printer that
// stopped answering cannot hold a cancelled job.
constexpr auto kAfterCancel = std::chrono::milliseconds(500);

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

CPrinterTransport::Clock::time_point CCupsTransport::AfterCancel(Clock::time_point tDeadline) const
{
    const Clock::time_point tLast = Clock::now() + kAfterCancel;
    return tDeadline < tLast ? tDeadline : tLast;
}

CPrinterTransport::EWait CCupsTransport::WaitWritable(Clock::time_point tDeadline)
{
    const int fdOut = fileno(stdout);
    // A wait the cancel interrupts fails; one begun after it is bounded.
    const bool bCanceled = m_Cancel.IsCanceled();
    const EFdWait eWait = bCanceled ? WaitFdOrCancel(fdOut, POLLOUT, AfterCancel(tDeadline), m_NoCancel)
                                    : WaitFdOrCancel(fdOut, POLLOUT, tDeadline, m_Cancel);
    switch (eWait) {
    case EFdWait::Ready: return EWait::Ready;
    case EFdWait::TimedOut: return EWait::TimedOut;
    case EFdWait::Canceled:
    case EFdWait::Failed: break;
    }
    return EWait::Failed;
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
    const bool bCanceled = m_Cancel.IsCanceled();
    const EFdWait eWait = bCanceled ? WaitFdOrCancel(kBackChannelFd, POLLIN, AfterCancel(tDeadline), m_NoCancel)
                                    : WaitFdOrCancel(kBackChannelFd, POLLIN, tDeadline, m_Cancel);
    if (eWait != EFdWait::Ready)
        return 0;
    const ssize_t nRead = cupsBackChannelRead(reinterpret_cast<char*>(pBuffer), dwLen, kReadTimeoutSec);
    return nRead > 0 ? static_cast<unsigned long>(nRead) : 0;
}

bool CCupsTransport::Pause(unsigned long dwMs)
{
    return !m_Cancel.WaitCanceled(std::chrono::milliseconds(dwMs));
}
