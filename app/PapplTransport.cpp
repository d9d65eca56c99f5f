/*
 * Adapts a PAPPL device to the printer transport. Each write is sent whole and flushed at once.
 * Reads go through a 16384-byte buffer that one device read fills and that is then handed out in
 * whatever pieces the caller asks for.
 */
#include "app/PapplTransport.h"

#include <cstring>
#include <thread>

CPapplTransport::CPapplTransport(pappl_device_t* pDevice)
    : m_pDevice(pDevice), m_ReadBuffer(kReadBufferSize)
{
}

CPrinterTransport::EWait CPapplTransport::WaitWritable(Clock::time_point)
{
    if (m_pDevice == nullptr)
        return EWait::Failed;
    return EWait::Ready;
}

unsigned long CPapplTransport::WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry)
{
    if (pbRetry != nullptr)
        *pbRetry = false;
    if (m_pDevice == nullptr || dwLen == 0)
        return 0;
    const ssize_t nWritten = papplDeviceWrite(m_pDevice, pData, dwLen);
    // A short or failed write returns 0, never a partial count, and pbRetry stays false.
    if (nWritten < 0 || static_cast<unsigned long>(nWritten) != dwLen)
        return 0;
    // A frame must reach the printer now: its reply is read next.
    papplDeviceFlush(m_pDevice);
    return dwLen;
}

unsigned long CPapplTransport::ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline)
{
    if (m_pDevice == nullptr || pBuffer == nullptr || dwLen == 0)
        return 0;
    // The deadline is checked only before a new device read, which can then block for the device's
    // own time-out. A 600-byte reply asked for 8 bytes returns 8, then the other 592 from the
    // buffer.
    if (m_dwReadPos == m_dwReadEnd) {
        if (Now() >= tDeadline)
            return 0;
        const ssize_t nRead = papplDeviceRead(m_pDevice, m_ReadBuffer.data(), m_ReadBuffer.size());
        if (nRead <= 0)
            return 0;
        m_dwReadPos = 0;
        m_dwReadEnd = static_cast<unsigned long>(nRead);
    }
    const unsigned long dwTake = dwLen < m_dwReadEnd - m_dwReadPos ? dwLen : m_dwReadEnd - m_dwReadPos;
    std::memcpy(pBuffer, m_ReadBuffer.data() + m_dwReadPos, dwTake);
    m_dwReadPos += dwTake;
    return dwTake;
}

bool CPapplTransport::Pause(unsigned long dwMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMs));
    return true;
}
