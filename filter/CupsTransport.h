#pragma once

#include "base/CancelToken.h"
#include "protocol/Transport.h"

// The CUPS filter's way to the printer: every byte for the printer goes to
// standard output (CUPS connects it to the printer's backend); the
// printer's replies come back on the back channel, descriptor 3, read with
// cupsBackChannelRead. A cancel (the token) ends a wait that a signal
// interrupted; any other signal lets the wait go on towards its deadline.
class CCupsTransport final : public CPrinterTransport {
public:
    // The back channel's descriptor.
    static constexpr int kBackChannelFd = 3;

    explicit CCupsTransport(const CCancelToken& Cancel) : m_Cancel(Cancel) {}

    EWait WaitWritable(Clock::time_point tDeadline) override;
    unsigned long WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry) override;
    unsigned long ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline) override;
    void Pause(unsigned long dwMs) override;

private:
    const CCancelToken& m_Cancel;
};

// Descriptor 3 is the CUPS back channel. When a filter is started without
// it, keep the slot taken by /dev/null: otherwise the next file the filter
// opens would land on it and the printer's replies would be read from that
// file.
void ReserveBackChannelDescriptor();
