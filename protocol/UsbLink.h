#pragma once

#include <cstdio>

// Byte transport between the filter and the printer. Every byte meant for
// the printer goes to standard output (CUPS connects it to the printer's
// backend); the printer's replies come back on the CUPS back channel,
// descriptor 3. The link moves byte runs and reports how a transfer went as
// a one-byte result code; it knows nothing of command frames except in its
// one built-in exchange, OpenUsbPrinter.

// One-byte result codes of the link and of the command layer built on it.
// They share the status code space of the whole filter.
constexpr unsigned char RC_WRITE_OK = 0x10;         // 16: every byte was accepted
constexpr unsigned char RC_WRITE_TIMEOUT = 0x16;    // 22: stdout not writable within 10 s
constexpr unsigned char RC_WRITE_NONE = 0x17;       // 23: a write call accepted no bytes
constexpr unsigned char RC_WRITE_WAIT_FAIL = 0x1A;  // 26: waiting for writability failed
constexpr unsigned char RC_READ_OK = 0x20;          // 32: every wanted byte read / exchange complete
constexpr unsigned char RC_BAD_HEADER = 0x21;       // 33: reply did not start with 0xA5
constexpr unsigned char RC_BAD_LENGTH = 0x22;       // 34: reply payload short or its length absurd
constexpr unsigned char RC_READ_NONE = 0x27;        // 39: nothing was read
constexpr unsigned char RC_READ_PARTIAL = 0x28;     // 40: some but not all wanted bytes were read
constexpr unsigned char RC_NO_LINK = 0x61;          // 97: nothing sent (no link, too long, refused)

// The back channel's descriptor.
constexpr int BACK_CHANNEL_FD = 3;

// Identity value base of OpenUsbPrinter: 0x0D160000 + payload bytes 0-1.
constexpr unsigned long USB_IDENTITY_BASE = 0x0D160000UL;

class CUsbLink {
public:
    CUsbLink();
    // Writes the end banner when the log is open, then closes the log.
    ~CUsbLink();
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    // Writes dwLen bytes to standard output in chunks of m_dwChunkSize,
    // waiting up to 10 s per chunk for writability. *pdwSendRtrn (may be
    // null) holds the bytes accepted so far, also after a failure.
    // Result: 16, 22, 23 or 26.
    unsigned char WriteData(const unsigned char* pData, unsigned long dwLen,
                            unsigned long* pdwSendRtrn);
    // Reads dwSize bytes from the back channel, each read waiting up to
    // 10 s. *pdwReadTotal (may be null) gets the count read.
    // Result: 32, 39 or 40.
    unsigned char ReadData(unsigned char* pBuffer, unsigned long dwSize,
                           unsigned long* pdwReadTotal);
    // The identification exchange (command 0x8009): 0x0D160000 + 256 x
    // payload byte 0 + payload byte 1, or 0 on any failure.
    unsigned long OpenUsbPrinter();
    // Bracket a command that needs several writes in a row. Nothing is
    // locked; both always return true.
    bool WaitIORight();
    bool ReleaseIORight();

    // Diagnostic log "/tmp/<name>.log" ("/tmp/PrtCmd.log" for a null name);
    // level 0 closes it. The flag has no effect.
    void SetLogEnable(unsigned long dwLevel, const char* pszName, bool bFlag);
    void LOG_STRING(unsigned long dwLevel, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // nKind: 1 sent, 2 received, other neither (0 adds a blank line).
    void LOG_BUFFER(unsigned long dwLevel, const unsigned char* pData, unsigned long dwLen,
                    int nKind);

private:
    bool IsLogging(unsigned long dwLevel) const
    {
        return m_dwLogLevel != 0 && m_pLogFile != nullptr && dwLevel <= m_dwLogLevel;
    }

    unsigned long m_dwChunkSize;   // largest write call / back-channel read
    unsigned long m_dwChunkDelay;  // ms pause after each write call that accepted bytes
    unsigned long m_dwLogLevel;    // 0: log off
    FILE* m_pLogFile;              // owned
};
