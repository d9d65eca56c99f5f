#pragma once

#include "base/CancelToken.h"
#include "protocol/Transport.h"

// The CUPS filter's way to the printer: every byte for the printer goes to
// standard output (CUPS connects it to the printer's backend); the
// printer's replies come back on the back channel, descriptor 3, read with
// cupsBackChannelRead. A cancel (the token) ends every wait at once: a
// pause, the wait for standard output to take bytes and the wait for a
// reply. A wait begun after the cancel (the exchanges that close the
// printer job) runs normally, but for at most half a second. Other signals
// let a wait go on towards its deadline.
class CCupsTransport final : public CPrinterTransport {
public:
    // The back channel's descriptor.
    static constexpr int kBackChannelFd = 3;

    explicit CCupsTransport(const CCancelToken& Cancel) : m_Cancel(Cancel) {}

    EWait WaitWritable(Clock::time_point tDeadline) override;
    unsigned long WriteSome(const unsigned char* pData, unsigned long dwLen, bool* pbRetry) override;
    unsigned long ReadSome(unsigned char* pBuffer, unsigned long dwLen, Clock::time_point tDeadline) override;
    bool Pause(unsigned long dwMs) override;

private:
    // The deadline of a wait begun after the cancel.
    Clock::time_point AfterCancel(Clock::time_point tDeadline) const;

    const CCancelToken& m_Cancel;
    CNeverCanceled m_NoCancel;
};

// Descriptor 3 is the CUPS back channel. When a filter is started without
// it, keep the slot taken by /dev/null: otherwise the next file the filter
// opens would land on it and the printer's replies would be read from that
// file.
void ReserveBackChannelDescriptor();
