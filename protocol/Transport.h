#pragma once

#include <chrono>

// How the link reaches the printer. The link (CUsbLink) keeps the protocol's
// rules on top of it: chunking, the 10 s waits, the pause after a large
// transfer, the result codes and the log. A transport only moves bytes:
//   - the CUPS filter's writes to standard output and reads the back channel;
//   - a printer application's uses its framework's device;
//   - the in-memory one (CMemoryTransport) answers with a printer in the
//     same process, for tests and fuzzing.
class CPrinterTransport {
public:
    using Clock = std::chrono::steady_clock;

    enum class EWait : unsigned char {
        Ready,     // the printer can take bytes
        TimedOut,  // it could not within the time given
        Failed,    // the wait itself failed (or the job was cancelled)
    };

    // Waits until the printer can take bytes, at most until tDeadline.
    virtual EWait WaitWritable(Clock::time_point tDeadline) = 0;
    // Hands the printer what it takes now, without waiting, and returns the
    // count taken. 0 with *pbRetry set means it took nothing but may after
    // another wait; 0 without it means the write failed.
    virtual unsigned long WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry) = 0;
    // Reads what has arrived, waiting for it at most until tDeadline: the
    // count read, or 0 when nothing came (time-out, end of the channel, an
    // error, a cancel).
    virtual unsigned long ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline) = 0;
    // A pause the printer needs (between data blocks, after a large
    // transfer, between status polls). True when it ran in full; false
    // when a cancel ended it early (the transport's cancel token, if any).
    virtual bool Pause(unsigned long dwMs) = 0;
    // The clock deadlines are reckoned on.
    virtual Clock::time_point Now() const { return Clock::now(); }

protected:
    CPrinterTransport() = default;
    ~CPrinterTransport() = default;
    CPrinterTransport(const CPrinterTransport&) = default;
    CPrinterTransport& operator=(const CPrinterTransport&) = default;
};
