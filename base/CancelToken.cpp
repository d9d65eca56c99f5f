#include "base/CancelToken.h"

#include <cerrno>
#include <cstdint>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a token without a wake-up descriptor is looked at during a wait.
constexpr auto kPollSlice = std::chrono::milliseconds(20);

// Milliseconds left until the deadline, rounded up (a wait never ends
// before it), for poll().
int MsLeft(Clock::time_point tDeadline)
{
    const auto tLeft = std::chrono::ceil<std::chrono::milliseconds>(tDeadline - Clock::now());
    if (tLeft.count() <= 0)
        return 0;
    return tLeft.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(tLeft.count());
}

} // namespace

bool CCancelToken::WaitCanceled(std::chrono::milliseconds tWait) const
{
    const Clock::time_point tEnd = Clock::now() + tWait;
    for (;;) {
        if (IsCanceled())
            return true;
        const Clock::time_point tNow = Clock::now();
        if (tNow >= tEnd)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollSlice, tEnd - tNow));
    }
}

CCancelFlag::CCancelFlag()
{
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Descriptors 0 to 3 have fixed roles in a CUPS filter (3 is the back
    // channel): a flag made while one of them is closed must not take it.
    if (fd >= 0 && fd <= 3) {
        const int fdHigh = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        fd = fdHigh;
    }
    m_fdWake = fd;
}

CCancelFlag::~CCancelFlag()
{
    if (m_fdWake >= 0)
        close(m_fdWake);
}

void CCancelFlag::Cancel()
{
    m_bCanceled.store(true, std::memory_order_relaxed);
    if (m_fdWake >= 0) {
        // write() is async-signal-safe; errno is kept for the code the
        // signal interrupted.
        const int nErrno = errno;
        const uint64_t qwOne = 1;
        (void)!write(m_fdWake, &qwOne, sizeof(qwOne));
        errno = nErrno;
    }
}

void CCancelFlag::Reset()
{
    m_bCanceled.store(false, std::memory_order_relaxed);
    if (m_fdWake >= 0) {
        uint64_t qwCount = 0;
        (void)!read(m_fdWake, &qwCount, sizeof(qwCount));
    }
}

bool CCancelFlag::WaitCanceled(std::chrono::milliseconds tWait) const
{
    if (m_fdWake < 0)
        return CCancelToken::WaitCanceled(tWait);
    const Clock::time_point tEnd = Clock::now() + tWait;
    for (;;) {
        if (IsCanceled())
            return true;
        const int nMs = MsLeft(tEnd);
        if (nMs == 0)
            return false;
        pollfd pfd{m_fdWake, POLLIN, 0};
        (void)poll(&pfd, 1, nMs);  // a signal or the wake-up: the loop looks again
    }
}

EFdWait WaitFdOrCancel(int fd, short nEvents, Clock::time_point tDeadline, const CCancelToken& Cancel)
{
    const int fdCancel = Cancel.WaitHandle();
    for (;;) {
        if (Cancel.IsCanceled())
            return EFdWait::Canceled;
        int nMs = MsLeft(tDeadline);
        // Without a wake-up descriptor the token is looked at in slices.
        if (fdCancel < 0 && nMs > kPollSlice.count())
            nMs = static_cast<int>(kPollSlice.count());
        pollfd pfd[2] = {{fd, nEvents, 0}, {fdCancel, POLLIN, 0}};
        const int nRet = poll(pfd, fdCancel >= 0 ? 2 : 1, nMs);
        if (nRet < 0) {
            if (errno == EINTR)
                continue;
            return EFdWait::Failed;
        }
        if (nRet > 0 && pfd[0].revents != 0)
            return (pfd[0].revents & POLLNVAL) ? EFdWait::Failed : EFdWait::Ready;
        if (nRet == 0 && Clock::now() >= tDeadline)
            return Cancel.IsCanceled() ? EFdWait::Canceled : EFdWait::TimedOut;
    }
}

EFdWait WaitFdOrCancel(int fd, short nEvents, const CCancelToken& Cancel)
{
    return WaitFdOrCancel(fd, nEvents, Clock::time_point::max(), Cancel);
}
