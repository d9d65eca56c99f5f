#pragma once

#include <cstdio>

#include "base/StatusCodes.h"
#include "protocol/Transport.h"

// The link to the printer: moves byte runs through a transport (the CUPS
// filter's standard output and back channel, a printer application's
// device, or an in-memory printer) and reports how a transfer went as a
// one-byte result code (base/StatusCodes.h). It knows nothing of command
// frames except in its one built-in exchange, OpenUsbPrinter.

// Work that may run in one of the printer's long pauses instead of the
// wall time of its own (CUsbLink::SetPauseWork). It runs at most once per
// hand-over: the link takes it back before running it.
class CPauseWork {
public:
    virtual void RunInPause() = 0;

protected:
    CPauseWork() = default;
    ~CPauseWork() = default;
    CPauseWork(const CPauseWork&) = default;
    CPauseWork& operator=(const CPauseWork&) = default;
};

// Where the link's log lines go besides its file: a front end's debug
// channel (the CUPS filter's "DEBUG:" lines, a printer application's debug
// log). One call a line, without its newline.
class CLinkDebug {
public:
    virtual void DebugLine(const char* pszLine) = 0;

protected:
    CLinkDebug() = default;
    ~CLinkDebug() = default;
    CLinkDebug(const CLinkDebug&) = default;
    CLinkDebug& operator=(const CLinkDebug&) = default;
};

// Identity value base of OpenUsbPrinter: 0x0D160000 + payload bytes 0-1.
constexpr unsigned long USB_IDENTITY_BASE = 0x0D160000UL;

class CUsbLink {
public:
    CUsbLink();
    // Writes the end banner when the log is open, then closes the log.
    ~CUsbLink();
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    // The transport the link moves bytes through; it must outlive the link
    // (or be replaced first). Without one every write fails with 26 and
    // every read with 39.
    void SetTransport(CPrinterTransport* pTransport) { m_pTransport = pTransport; }
    CPrinterTransport* GetTransport() const { return m_pTransport; }
    // A pause the printer needs, on the transport's clock. Work handed to
    // SetPauseWork runs in the first pause of at least kPauseWorkMinMs,
    // which then waits only for what remains of it: the printer waits as
    // long as before and the work costs no wall time. False when a cancel
    // ended the pause early.
    bool Pause(unsigned long dwMs);
    static constexpr unsigned long kPauseWorkMinMs = 100;
    // Work to do in the next long pause, or null for none (replaces work
    // still pending). Not owned: its owner takes it back (null) before it
    // goes; CPauseWorkScope does both.
    void SetPauseWork(CPauseWork* pWork) { m_pPauseWork = pWork; }

    // Writes dwLen bytes in chunks of m_dwChunkSize, waiting up to 10 s per
    // chunk for the printer to take it. *pdwSendRtrn (may be
    // null) holds the bytes accepted so far, also after a failure.
    // Result: 16, 22, 23 or 26.
    ELinkResult WriteData(const unsigned char* pData, unsigned long dwLen,
                          unsigned long* pdwSendRtrn);
    // Reads dwSize bytes of the printer's replies, each read waiting up to
    // 10 s. *pdwReadTotal (may be null) gets the count read.
    // Result: 32, 39 or 40.
    ELinkResult ReadData(unsigned char* pBuffer, unsigned long dwSize,
                         unsigned long* pdwReadTotal);
    // The identification exchange (command 0x8009): 0x0D160000 + 256 x
    // payload byte 0 + payload byte 1, or 0 on any failure.
    unsigned long OpenUsbPrinter();
    // The same exchange with its result: RC_READ_OK with the identity in
    // *pdwIdentity (may be null; 0 on a failure), else the failing write's
    // or read's result code.
    ELinkResult IdentifyPrinter(unsigned long* pdwIdentity);
    // After a reply that was not read whole (or not at all), whatever the
    // printer still sends belongs to no exchange. The next write first drops
    // it: everything that arrives until the back channel has been quiet for
    // a moment (bounded in time), so no exchange reads the leftovers of an
    // earlier one.
    void MarkReplyBroken() { m_bResync = true; }
    // True once a write timed out: the printer stopped reading, and every
    // later write fails at once with RC_WRITE_TIMEOUT instead of waiting
    // out another time-out.
    bool IsWriteStalled() const { return m_bWriteStalled; }
    // The result of the last WriteData (RC_WRITE_OK before the first).
    ELinkResult LastWriteResult() const { return m_byLastWrite; }

    // Bracket a command that needs several writes in a row. Nothing is
    // locked; both always return true.
    bool WaitIORight();
    bool ReleaseIORight();

    // Diagnostic log "/tmp/<name>.log" ("/tmp/PrtCmd.log" for a null name);
    // level 0 closes it. The flag has no effect.
    void SetLogEnable(unsigned long dwLevel, const char* pszName, bool bFlag);
    // Sends the log's messages up to dwLevel (1: summaries, failures and
    // the first bytes of each transfer; 2: every step) to pDebug as well,
    // whether or not the file is open; null stops it. Not owned.
    void SetDebug(CLinkDebug* pDebug, unsigned long dwLevel);
    void LOG_STRING(unsigned long dwLevel, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // nKind: 1 sent, 2 received, other neither (0 adds a blank line).
    void LOG_BUFFER(unsigned long dwLevel, const unsigned char* pData, unsigned long dwLen,
                    int nKind);

private:
    CPauseWork* m_pPauseWork = nullptr;  // not owned

    bool IsLogging(unsigned long dwLevel) const
    {
        return m_dwLogLevel != 0 && m_pLogFile != nullptr && dwLevel <= m_dwLogLevel;
    }
    bool IsDebugging(unsigned long dwLevel) const { return m_pDebug != nullptr && dwLevel <= m_dwDebugLevel; }
    // Hands each non-empty line of the text to m_pDebug.
    void DebugText(const char* pszText);

    CLinkDebug* m_pDebug = nullptr;  // not owned
    unsigned long m_dwDebugLevel = 0;

    // Drops what the printer sent after a broken reply (MarkReplyBroken).
    void Resync();
    // WriteData's work; WriteData keeps its result.
    ELinkResult WriteRun(const unsigned char* pData, unsigned long dwLen, unsigned long* pdwSendRtrn);

    CPrinterTransport* m_pTransport;  // not owned
    bool m_bResync = false;        // drop stray reply bytes before the next write
    bool m_bWriteStalled = false;  // a write timed out: the printer is not reading
    ELinkResult m_byLastWrite = RC_WRITE_OK;  // what the last WriteData returned
    unsigned long m_dwChunkSize;   // largest write call / back-channel read
    unsigned long m_dwChunkDelay;  // ms pause after each write call that accepted bytes
    unsigned long m_dwLogLevel;    // 0: log off
    FILE* m_pLogFile;              // owned
};

// Hands work to a link for the scope's life and takes it back at its end,
// so the link never keeps work whose owner has gone.
class CPauseWorkScope {
public:
    CPauseWorkScope(CUsbLink* pLink, CPauseWork* pWork) : m_pLink(pLink)
    {
        if (m_pLink != nullptr)
            m_pLink->SetPauseWork(pWork);
    }
    ~CPauseWorkScope()
    {
        if (m_pLink != nullptr)
            m_pLink->SetPauseWork(nullptr);
    }
    CPauseWorkScope(const CPauseWorkScope&) = delete;
    CPauseWorkScope& operator=(const CPauseWorkScope&) = delete;

private:
    CUsbLink* m_pLink;
};
