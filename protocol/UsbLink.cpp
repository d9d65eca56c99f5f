#include "protocol/UsbLink.h"

#include "protocol/Frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every wait for the printer (taking bytes, sending a reply) gives up after
// this long.
constexpr auto kIoTimeout = std::chrono::seconds(10);
// A successful transfer larger than this is followed by a 1 s pause.
constexpr unsigned long kLargeTransfer = 1048576UL;
// Largest dump of a transfer in the log.
constexpr unsigned long kMaxTransferDump = 256;
// Bytes a debug line shows of a transfer.
constexpr unsigned long kDebugDumpBytes = 32;
// Bytes per text block of a log dump.
constexpr unsigned long kDumpBlock = 1024;
// Resync after a broken reply: stray bytes are dropped until the back
// channel has been quiet this long, for at most kResyncLimit in all (a
// printer that never stops talking cannot hold the job).
constexpr auto kResyncQuiet = std::chrono::milliseconds(200);
constexpr auto kResyncLimit = std::chrono::seconds(2);

}  // namespace

CUsbLink::CUsbLink()
    : m_pTransport(nullptr), m_dwChunkSize(8192), m_dwChunkDelay(0), m_dwLogLevel(0), m_pLogFile(nullptr)
{
}

CUsbLink::~CUsbLink()
{
    if (m_pLogFile != nullptr) {
        LOG_STRING(1, "========================== End ========================\n\n");
        fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}

bool CUsbLink::Pause(unsigned long dwMs)
{
    if (m_pTransport == nullptr)
        return true;
    if (m_pPauseWork != nullptr && dwMs >= kPauseWorkMinMs) {
        // Taken back first: the work may itself pause.
        CPauseWork* pWork = m_pPauseWork;
        m_pPauseWork = nullptr;
        const auto tStart = m_pTransport->Now();
        pWork->RunInPause();
        const auto tSpent = std::chrono::duration_cast<std::chrono::milliseconds>(m_pTransport->Now() - tStart);
        const unsigned long dwSpent = tSpent.count() < 0 ? 0 : static_cast<unsigned long>(tSpent.count());
        if (dwSpent >= dwMs)
            return true;
        dwMs -= dwSpent;
    }
    return m_pTransport->Pause(dwMs);
}

ELinkResult CUsbLink::WriteData(const unsigned char* pData, unsigned long dwLen,
                                unsigned long* pdwSendRtrn)
{
    m_byLastWrite = WriteRun(pData, dwLen, pdwSendRtrn);
    return m_byLastWrite;
}

ELinkResult CUsbLink::WriteRun(const unsigned char* pData, unsigned long dwLen,
                               unsigned long* pdwSendRtrn)
{
    ELinkResult byRet = RC_WRITE_OK;
    unsigned long dwSendRtrn = 0;
    unsigned long dwRemain = dwLen;
    if (pdwSendRtrn != nullptr)
        *pdwSendRtrn = 0;

    LOG_STRING(2, "CUsbLink::WriteData(), dwLen = %d,\n", static_cast<int>(dwLen));
    if (pData == nullptr && dwLen != 0)
        return RC_WRITE_NONE;
    if (m_bWriteStalled) {
        LOG_STRING(1, "[W0]: the printer stopped reading, nothing written,\n");
        return RC_WRITE_TIMEOUT;
    }
    if (m_bResync)
        Resync();

    while (dwRemain > 0) {
        unsigned long dwChunk = dwRemain < m_dwChunkSize ? dwRemain : m_dwChunkSize;

        // Wait until the printer can take bytes, then hand it the chunk
        // without blocking: the wait is the only place the link sleeps, so
        // 10 s per chunk holds even when the printer takes part of a chunk
        // and stops.
        if (m_pTransport == nullptr) {
            LOG_STRING(1, "[W0]: no transport,\n");
            return RC_WRITE_WAIT_FAIL;
        }
        const CPrinterTransport::Clock::time_point tDeadline = m_pTransport->Now() + kIoTimeout;
        unsigned long nWritten = 0;
        for (;;) {
            const CPrinterTransport::EWait eWait = m_pTransport->WaitWritable(tDeadline);
            const int nSel = eWait == CPrinterTransport::EWait::Ready      ? 1
                             : eWait == CPrinterTransport::EWait::TimedOut ? 0
                                                                           : -1;
            LOG_STRING(2, "[W0]: select() return = %d,\n", nSel);
            if (nSel < 0) {
                LOG_STRING(1, "[W0]: select() return = -1,\n");
                return RC_WRITE_WAIT_FAIL;
            }
            if (nSel == 0) {
                LOG_STRING(1, "[W0]: select() return = 0,\n");
                m_bWriteStalled = true;
                return RC_WRITE_TIMEOUT;
            }
            bool bRetry = false;
            nWritten = m_pTransport->WriteSome(pData, dwChunk, &bRetry);
            // Writable but nothing taken after all: keep waiting.
            if (nWritten == 0 && bRetry && m_pTransport->Now() < tDeadline)
                continue;
            break;
        }
        LOG_STRING(2, "CUsbLink::WriteData:: fwrite(), dwWriteLen = %d, dwBytesWritten = %d,\n",
                   static_cast<int>(dwChunk), static_cast<int>(nWritten));
        if (nWritten == dwChunk)
            byRet = RC_WRITE_OK;
        else if (nWritten == 0)
            byRet = RC_WRITE_NONE;

        pData += nWritten;
        dwRemain -= nWritten;
        dwSendRtrn += nWritten;
        if (pdwSendRtrn != nullptr)
            *pdwSendRtrn = dwSendRtrn;

        if (nWritten == 0)
            break;
        if (m_dwChunkDelay != 0)
            Pause(m_dwChunkDelay);
    }

    if (dwSendRtrn <= kMaxTransferDump)
        LOG_BUFFER(1, pData - dwSendRtrn, dwSendRtrn, 1);
    else
        LOG_STRING(1, "OUT> dwDataLen = %d, dwSendRtrn = %d,\n", static_cast<int>(dwLen),
                   static_cast<int>(dwSendRtrn));

    if (byRet == RC_WRITE_OK && dwLen > kLargeTransfer)
        Pause(1000);
    return byRet;
}

ELinkResult CUsbLink::ReadData(unsigned char* pBuffer, unsigned long dwSize,
                               unsigned long* pdwReadTotal)
{
    unsigned long dwReadTotal = 0;
    unsigned long dwRemain = dwSize;

    LOG_STRING(2, "CUsbLink::ReadData(), Length To Read = %d,\n", static_cast<int>(dwSize));
    while (pBuffer != nullptr && m_pTransport != nullptr && dwReadTotal < dwSize) {
        unsigned long dwReadLen = dwRemain < m_dwChunkSize ? dwRemain : m_dwChunkSize;
        const unsigned long nRead =
            m_pTransport->ReadSome(pBuffer + dwReadTotal, dwReadLen, m_pTransport->Now() + kIoTimeout);
        LOG_STRING(2, "[R]:: dwBytesRead = %d, dwReadLen = %d,\n", static_cast<int>(nRead),
                   static_cast<int>(dwReadLen));
        if (nRead == 0)
            break;
        dwReadTotal += nRead;
        dwRemain -= nRead;
        LOG_STRING(2, "[R]:: dwReadTotal = %d, dwSize = %d, dwBytesRead = %d,\n",
                   static_cast<int>(dwReadTotal), static_cast<int>(dwSize), static_cast<int>(nRead));
    }

    if (pdwReadTotal != nullptr)
        *pdwReadTotal = dwReadTotal;

    ELinkResult byRet = RC_READ_PARTIAL;
    if (dwReadTotal == dwSize)
        byRet = RC_READ_OK;
    else if (dwReadTotal == 0)
        byRet = RC_READ_NONE;

    LOG_BUFFER(1, pBuffer, dwReadTotal < kMaxTransferDump ? dwReadTotal : kMaxTransferDump, 2);
    return byRet;
}

void CUsbLink::Resync()
{
    m_bResync = false;
    if (m_pTransport == nullptr)
        return;
    unsigned char byScratch[512];
    unsigned long dwDropped = 0;
    const CPrinterTransport::Clock::time_point tLimit = m_pTransport->Now() + kResyncLimit;
    for (;;) {
        const CPrinterTransport::Clock::time_point tNow = m_pTransport->Now();
        if (tNow >= tLimit)
            break;
        const unsigned long nRead =
            m_pTransport->ReadSome(byScratch, sizeof(byScratch), std::min(tNow + kResyncQuiet, tLimit));
        if (nRead == 0)
            break;
        dwDropped += nRead;
    }
    LOG_STRING(1, "CUsbLink::Resync:: %d stray bytes dropped,\n", static_cast<int>(dwDropped));
}

unsigned long CUsbLink::OpenUsbPrinter()
{
    unsigned long dwIdentity = 0;
    (void)IdentifyPrinter(&dwIdentity);
    return dwIdentity;
}

ELinkResult CUsbLink::IdentifyPrinter(unsigned long* pdwIdentity)
{
    if (pdwIdentity != nullptr)
        *pdwIdentity = 0;
    unsigned char byIdentityRequest[kFrameHeaderLen];
    BuildCommandFrame(byIdentityRequest, 0x8009, nullptr, 0);
    unsigned long dwCount = 0;
    ELinkResult byRet = WriteData(byIdentityRequest, sizeof(byIdentityRequest), &dwCount);
    if (byRet != RC_WRITE_OK)
        return byRet;
    // The header is not examined; only the payload's first two bytes count.
    // A reply of another length leaves bytes behind (or takes some of the
    // next reply): the next exchange resyncs first.
    unsigned char byHeader[6] = {};
    byRet = ReadData(byHeader, sizeof(byHeader), &dwCount);
    if (byRet != RC_READ_OK) {
        MarkReplyBroken();
        return byRet;
    }
    if (byHeader[0] != kFrameStart || byHeader[1] != 0 || byHeader[2] != 6)
        MarkReplyBroken();
    unsigned char byPayload[3] = {};
    byRet = ReadData(byPayload, sizeof(byPayload), &dwCount);
    if (byRet != RC_READ_OK) {
        MarkReplyBroken();
        return byRet;
    }
    if (pdwIdentity != nullptr)
        *pdwIdentity = USB_IDENTITY_BASE + 256UL * byPayload[0] + byPayload[1];
    return RC_READ_OK;
}

bool CUsbLink::WaitIORight()
{
    return true;
}

bool CUsbLink::ReleaseIORight()
{
    return true;
}

void CUsbLink::SetLogEnable(unsigned long dwLevel, const char* pszName, bool /*bFlag*/)
{
    m_dwLogLevel = dwLevel;
    if (dwLevel == 0) {
        if (m_pLogFile != nullptr) {
            fclose(m_pLogFile);
            m_pLogFile = nullptr;
        }
        return;
    }

    bool bOpened = false;
    if (m_pLogFile == nullptr) {
        // The log lives directly under /tmp: a name that could lead
        // elsewhere is refused, an existing symbolic link is never followed
        // and only a regular file is written to.
        std::string strPath;
        if (pszName == nullptr)
            strPath = "/tmp/PrtCmd.log";
        else if (std::strchr(pszName, '/') == nullptr && std::strlen(pszName) < 200)
            strPath = std::string("/tmp/") + pszName + ".log";
        if (!strPath.empty()) {
            int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
            struct stat st{};
            if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                close(fd);
                fd = -1;
            }
            if (fd >= 0) {
                fcntl(fd, F_SETFL, O_APPEND);
                m_pLogFile = fdopen(fd, "a");
                if (m_pLogFile == nullptr)
                    close(fd);
                else
                    bOpened = true;
            }
        }
    }
    if (m_pLogFile != nullptr)
        fseek(m_pLogFile, 0, SEEK_END);
    if (bOpened)
        LOG_STRING(1, "========================== Start ========================\n\n");
}

void CUsbLink::SetDebug(CLinkDebug* pDebug, unsigned long dwLevel)
{
    m_pDebug = pDebug;
    m_dwDebugLevel = pDebug != nullptr ? dwLevel : 0;
}

void CUsbLink::DebugText(const char* pszText)
{
    // One line to the receiver for each line of the text; blank lines (the
    // log's spacing) carry nothing.
    const char* p = pszText;
    while (*p != '\0') {
        const char* pEnd = std::strchr(p, '\n');
        const size_t nLen = pEnd != nullptr ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        if (nLen > 0)
            m_pDebug->DebugLine(std::string(p, nLen).c_str());
        if (pEnd == nullptr)
            break;
        p = pEnd + 1;
    }
}

void CUsbLink::LOG_STRING(unsigned long dwLevel, const char* pszFormat, ...)
{
    const bool bFile = IsLogging(dwLevel);
    const bool bDebug = IsDebugging(dwLevel);
    if ((!bFile && !bDebug) || pszFormat == nullptr)
        return;
    // Longer messages are cut to the buffer; none of the link's or command
    // layer's messages comes near it.
    char szText[1024];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    if (bDebug)
        DebugText(szText);
    if (!bFile)
        return;
    fputs(szText, m_pLogFile);
    fflush(m_pLogFile);
}

void CUsbLink::LOG_BUFFER(unsigned long dwLevel, const unsigned char* pData, unsigned long dwLen,
                          int nKind)
{
    if (pData == nullptr)
        return;
    if (IsDebugging(dwLevel)) {
        // One line: the direction, the first bytes, and the count when
        // there were more.
        std::string strLine = nKind == 1 ? "OUT> " : (nKind == 2 ? "IN > " : "--> ");
        const unsigned long dwShown = dwLen < kDebugDumpBytes ? dwLen : kDebugDumpBytes;
        for (unsigned long i = 0; i < dwShown; ++i) {
            char szByte[4];
            snprintf(szByte, sizeof(szByte), "%02X ", pData[i]);
            strLine += szByte;
        }
        if (dwLen > dwShown || dwLen == 0)
            strLine += "(" + std::to_string(dwLen) + " bytes)";
        while (!strLine.empty() && strLine.back() == ' ')
            strLine.pop_back();
        m_pDebug->DebugLine(strLine.c_str());
    }
    if (!IsLogging(dwLevel))
        return;

    std::string strPrefix = nKind == 1 ? "OUT> " : (nKind == 2 ? "IN > " : "--> ");
    if (dwLen > kDumpBlock || dwLen == 0)
        strPrefix += '\n';
    fseek(m_pLogFile, 0, SEEK_END);
    fputs(strPrefix.c_str(), m_pLogFile);

    std::string strBlock;
    for (unsigned long dwStart = 0; dwStart < dwLen; dwStart += kDumpBlock) {
        unsigned long dwBlock = dwLen - dwStart < kDumpBlock ? dwLen - dwStart : kDumpBlock;
        strBlock.clear();
        for (unsigned long i = 0; i < dwBlock; ++i) {
            if (i != 0 && i % 16 == 0)
                strBlock += "\n     ";
            char szByte[4];
            snprintf(szByte, sizeof(szByte), "%02X ", pData[dwStart + i]);
            strBlock += szByte;
        }
        strBlock += '\n';
        fputs(strBlock.c_str(), m_pLogFile);
    }
    if (nKind == 0)
        fputs("\n", m_pLogFile);
    fflush(m_pLogFile);
}
