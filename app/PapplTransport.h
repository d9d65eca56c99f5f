#pragma once

#include <pappl/pappl.h>

#include <vector>

#include "protocol/Transport.h"

// The printer through a PAPPL device (its usb scheme for the real printer,
// the emulator scheme for tests and demos).
//
// PAPPL's device calls decide what the transport can promise:
//   - papplDeviceWrite buffers and papplDeviceFlush sends; a write has no
//     time-out, so WaitWritable has nothing to wait for and a write takes
//     everything it is given or fails.
//   - papplDeviceRead on usb is one bulk transfer with its own 10 s
//     time-out. A bulk transfer must be able to take the whole packet the
//     printer sends, so every read asks for a buffer larger than any reply
//     and keeps what the link did not ask for yet for its next read. A
//     deadline shorter than the device's time-out cannot cut a read short.
//
// A cancelled job still talks to the printer: the engine closes a printer
// job the cancel cut short (end job), as the CUPS filter does, and stops at
// its own safe points; the transport never refuses an exchange for it.
class CPapplTransport final : public CPrinterTransport {
public:
    explicit CPapplTransport(pappl_device_t* pDevice);

    EWait WaitWritable(Clock::time_point tDeadline) override;
    unsigned long WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry) override;
    unsigned long ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline) override;
    bool Pause(unsigned long dwMs) override;

private:
    // Larger than the longest reply (8,192 payload bytes and the header),
    // and a multiple of every USB bulk packet size.
    static constexpr unsigned long kReadBufferSize = 16384;

    pappl_device_t* m_pDevice;  // not owned
    std::vector<unsigned char> m_ReadBuffer;
    unsigned long m_dwReadPos = 0;  // next unread byte of m_ReadBuffer
    unsigned long m_dwReadEnd = 0;  // end of the bytes read
};
