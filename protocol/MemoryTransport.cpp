/*
 * Implements the in-process transport on a virtual clock. Writes go to the printer callback within
 * an optional byte budget, and reads drain the queued replies. A blocked write wait, an empty read
 * and a pause move m_tNow forward instead of sleeping. Elapsed measures m_tNow against m_tStart;
 * both start default-constructed, so Elapsed is the sum of all that virtual waiting.
 */
#include "protocol/MemoryTransport.h"

#include <algorithm>

void CMemoryTransport::QueueReply(const unsigned char* pData, unsigned long dwLen)
{
    if (pData != nullptr)
        m_Replies.insert(m_Replies.end(), pData, pData + dwLen);
}

std::chrono::milliseconds CMemoryTransport::Elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_tNow - m_tStart);
}

CPrinterTransport::EWait CMemoryTransport::WaitWritable(Clock::time_point tDeadline)
{
    // With no limit set, or room still left, a write can go ahead at once.
    if (!m_bLimited || m_dwWriteRoom > 0)
        return EWait::Ready;
    // A printer that takes nothing more: the wait runs to its deadline.
    m_tNow = std::max(m_tNow, tDeadline);
    return EWait::TimedOut;
}

unsigned long CMemoryTransport::WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry)
{
    if (pbRetry != nullptr)
        *pbRetry = false;
    if (pData == nullptr)
        return 0;
    unsigned long dwTaken = dwLen;
    if (m_bLimited) {
        // With 10 bytes of room, a 25-byte write takes 10 and leaves 0. The next write takes 0 and
        // asks for a retry.
        dwTaken = std::min(dwLen, m_dwWriteRoom);
        m_dwWriteRoom -= dwTaken;
        if (dwTaken == 0 && pbRetry != nullptr)
            *pbRetry = true;
    }
    if (m_bKeepWritten)
        m_Written.insert(m_Written.end(), pData, pData + dwTaken);
    // The callback sees only the bytes taken, so the printer model gets exactly what the engine
    // got through.
    if (dwTaken > 0 && m_pfnPrinter)
        m_pfnPrinter(pData, dwTaken);
    return dwTaken;
}

unsigned long CMemoryTransport::ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline)
{
    if (pBuffer == nullptr || dwLen == 0)
        return 0;
    if (m_Replies.empty()) {
        // Nothing will come: the read waits out its time.
        m_tNow = std::max(m_tNow, tDeadline);
        return 0;
    }
    unsigned long dwCount = std::min<unsigned long>(dwLen, m_Replies.size());
    // A read piece splits replies: with piece 4 and 10 bytes queued, three reads return 4, 4 and
    // 2.
    if (m_dwReadPiece != 0)
        dwCount = std::min(dwCount, m_dwReadPiece);
    std::copy_n(m_Replies.begin(), dwCount, pBuffer);
    m_Replies.erase(m_Replies.begin(), m_Replies.begin() + static_cast<long>(dwCount));
    return dwCount;
}

bool CMemoryTransport::Pause(unsigned long dwMs)
{
    m_tNow += std::chrono::milliseconds(dwMs);
    // m_Paused counts pauses only, while m_tNow also takes time-outs, so Paused() can be less than
    // Elapsed().
    m_Paused += std::chrono::milliseconds(dwMs);
    // A virtual pause is never cut short.
    return true;
}
