#pragma once

#include <atomic>
#include <chrono>

// Tells the engine that the job was cancelled. The link, the busy wait, the
// sheet loop and the plane loop consult it at their safe points; every wait
// of the engine (the protocol's pauses, the input a front end reads) waits
// on it too, so a cancel ends the wait at once. Each front end has its own:
// the CUPS filter's is set by SIGTERM, a printer application's asks its
// framework whether the job was cancelled.
class CCancelToken {
public:
    virtual bool IsCanceled() const = 0;
    // Waits tWait, or less when the job is cancelled meanwhile: true when
    // the wait ended (or began) cancelled. This one looks at the token
    // every few milliseconds; a token that can wake a waiter does better.
    virtual bool WaitCanceled(std::chrono::milliseconds tWait) const;
    // A descriptor that polls readable once the job is cancelled (and stays
    // so), to wait on together with an input; -1 when the token has none.
    virtual int WaitHandle() const { return -1; }

protected:
    CCancelToken() = default;
    ~CCancelToken() = default;
    CCancelToken(const CCancelToken&) = default;
    CCancelToken& operator=(const CCancelToken&) = default;
};

// A token that is cancelled by calling Cancel(). Cancel() is safe in a
// signal handler: it stores a lock-free flag and writes to an eventfd, which
// wakes every wait on the token, also one that began just before the
// signal came.
class CCancelFlag final : public CCancelToken {
public:
    CCancelFlag();
    ~CCancelFlag();
    CCancelFlag(const CCancelFlag&) = delete;
    CCancelFlag& operator=(const CCancelFlag&) = delete;

    bool IsCanceled() const override { return m_bCanceled.load(std::memory_order_relaxed); }
    bool WaitCanceled(std::chrono::milliseconds tWait) const override;
    int WaitHandle() const override { return m_fdWake; }
    void Cancel();
    void Reset();

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "usable from a signal handler");
    std::atomic<bool> m_bCanceled{false};
    int m_fdWake = -1;  // eventfd, readable once cancelled; -1 if none could be made
};

// A token that is never cancelled.
class CNeverCanceled final : public CCancelToken {
public:
    bool IsCanceled() const override { return false; }
};

// Waits until fd polls for the events asked (POLLIN, POLLOUT), until the
// deadline or until the job is cancelled, whichever comes first. A signal
// that interrupts the wait does not end it unless it cancelled the job.
enum class EFdWait : unsigned char { Ready, TimedOut, Canceled, Failed };
EFdWait WaitFdOrCancel(int fd, short nEvents, std::chrono::steady_clock::time_point tDeadline,
                       const CCancelToken& Cancel);
// The same without a deadline.
EFdWait WaitFdOrCancel(int fd, short nEvents, const CCancelToken& Cancel);
