#pragma once

#include <atomic>

// Tells the engine that the job was cancelled. The link, the busy wait, the
// sheet loop and the plane loop consult it at their safe points. Each front
// end has its own: the CUPS filter's is set by SIGTERM, a printer
// application's asks its framework whether the job was cancelled.
class CCancelToken {
public:
    virtual bool IsCanceled() const = 0;

protected:
    CCancelToken() = default;
    ~CCancelToken() = default;
    CCancelToken(const CCancelToken&) = default;
    CCancelToken& operator=(const CCancelToken&) = default;
};

// A token that is cancelled by calling Cancel(). Lock-free, so a signal
// handler may call Cancel().
class CCancelFlag final : public CCancelToken {
public:
    bool IsCanceled() const override { return m_bCanceled.load(std::memory_order_relaxed); }
    void Cancel() { m_bCanceled.store(true, std::memory_order_relaxed); }
    void Reset() { m_bCanceled.store(false, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "usable from a signal handler");
    std::atomic<bool> m_bCanceled{false};
};

// A token that is never cancelled.
class CNeverCanceled final : public CCancelToken {
public:
    bool IsCanceled() const override { return false; }
};
