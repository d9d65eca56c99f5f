#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "protocol/Transport.h"

// A transport that runs in the same process as the engine: every byte
// written is handed to a printer callback, which answers by queueing reply
// bytes; reads take from that queue. The written bytes are kept only when
// asked for (KeepWritten): a whole job writes megabytes of planes. Time is virtual: pauses
// and read time-outs advance the transport's clock at once, so a whole sheet
// with the protocol's seconds of pauses runs in milliseconds, and the pauses
// can be checked as values.
class CMemoryTransport final : public CPrinterTransport {
public:
    // Called with the bytes of every write as they are taken.
    using PrinterFn = std::function<void(const unsigned char* pData, unsigned long dwLen)>;

    CMemoryTransport() = default;
    explicit CMemoryTransport(PrinterFn pfnPrinter) : m_pfnPrinter(std::move(pfnPrinter)) {}

    void SetPrinter(PrinterFn pfnPrinter) { m_pfnPrinter = std::move(pfnPrinter); }
    // Bytes the engine reads next.
    void QueueReply(const unsigned char* pData, unsigned long dwLen);
    void QueueReply(const std::vector<unsigned char>& Bytes) { QueueReply(Bytes.data(), Bytes.size()); }
    // The printer takes at most this many more bytes, then no more (writes
    // time out). Unlimited by default.
    void LimitWrites(unsigned long dwBytes) { m_bLimited = true; m_dwWriteRoom = dwBytes; }
    // Reads return at most this many bytes at a time (default: all that
    // is queued, up to the buffer).
    void SetReadPiece(unsigned long dwBytes) { m_dwReadPiece = dwBytes; }

    // From now on every byte written is kept, for Written().
    void KeepWritten() { m_bKeepWritten = true; }
    // The bytes written since KeepWritten (none without it).
    const std::vector<unsigned char>& Written() const { return m_Written; }
    void ClearWritten() { m_Written.clear(); }
    unsigned long PendingReplyBytes() const { return static_cast<unsigned long>(m_Replies.size()); }
    // Virtual time spent in pauses and in read or write time-outs.
    std::chrono::milliseconds Elapsed() const;
    std::chrono::milliseconds Paused() const { return m_Paused; }

    EWait WaitWritable(Clock::time_point tDeadline) override;
    unsigned long WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry) override;
    unsigned long ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline) override;
    bool Pause(unsigned long dwMs) override;
    Clock::time_point Now() const override { return m_tNow; }

private:
    PrinterFn m_pfnPrinter;
    std::vector<unsigned char> m_Written;
    bool m_bKeepWritten = false;
    std::deque<unsigned char> m_Replies;
    bool m_bLimited = false;
    unsigned long m_dwWriteRoom = 0;
    unsigned long m_dwReadPiece = 0;
    Clock::time_point m_tStart{};
    Clock::time_point m_tNow{};
    std::chrono::milliseconds m_Paused{0};
};
