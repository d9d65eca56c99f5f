/*
 * Sends the printer's commands over a CUsbLink and reads their replies into the object's buffers.
 * Plain commands go through DoCommand, which builds a frame and calls Exchange: a write, then
 * GetResponse. Data and extended commands write a header and a block in one of three orders,
 * chosen by command code. ReadReply parses the 6-byte reply header and payload, and m_wRspLen with
 * m_dwRecvRtrn tell GetRspData what is held. A block write cut short records in m_dwBlockOwed how
 * many zero bytes FinishCutBlock must send. Commands return RC_NO_LINK until SetUsbLink gives them
 * a link.
 */
#include "protocol/PrtCmd.h"

#include <cstring>
#include <vector>

#include "protocol/Frame.h"

namespace {

constexpr unsigned long kHeaderLen = kFrameHeaderLen;
// Largest data block of a data command: its length field holds the data
// length + 3 in 16 bits.
constexpr unsigned long kMaxDataLen = 0xFFFC;
// The extended frames carry a 24-bit length.
constexpr unsigned long kMaxExtLen = 0xFFFFFF;
// A reply length field below 3 cannot be honoured: the payload length
// would be negative. (One above the payload buffer is read and dropped.)
constexpr unsigned long kMinReplyLenField = 3;

// These codes get a reply to their header before the block is sent; the block itself gets none.
bool IsReplyFirstCode(unsigned short wCmd)
{
    return wCmd == CMD_DATA_E002 || wCmd == CMD_DATA_8308 || wCmd == CMD_HEATING_DATA ||
           wCmd == CMD_DATA_830C;
}

}  // namespace

CPrtCmd::CPrtCmd() : m_pLink(nullptr), m_dwSendRtrn(0), m_dwRecvRtrn(0), m_byRspHeader{}, m_byRspData{}, m_wRspLen(0)
{
}

CPrtCmd::~CPrtCmd() = default;

void CPrtCmd::SetUsbLink(CUsbLink* pLink)
{
    m_pLink = pLink;
}

void CPrtCmd::SetLogEnable(unsigned long dwLevel, const char* pszName, bool bFlag)
{
    if (m_pLink != nullptr)
        m_pLink->SetLogEnable(dwLevel, pszName, bFlag);
}

// A failed Pause sets m_bPauseCut, which nothing here clears, so every later call returns false as
// well. With no link there is no wait, and the result is just the flag.
bool CPrtCmd::SleepMs(unsigned long dwMs)
{
    if (m_pLink != nullptr && !m_pLink->Pause(dwMs))
        m_bPauseCut = true;
    return !m_bPauseCut;
}

ELinkResult CPrtCmd::DoCommand(unsigned short wCmd, const unsigned char* pParams, unsigned long dwParams)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    unsigned char byFrame[kMaxCommandFrame];
    // BuildCommandFrame keeps a frame to 20 bytes, which is why the stack buffer is
    // kMaxCommandFrame long.
    const unsigned long dwLen = BuildCommandFrame(byFrame, wCmd, pParams, dwParams);
    return Exchange(byFrame, dwLen);
}

ELinkResult CPrtCmd::SendCommand(unsigned char* pFrame, unsigned long dwLen)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // The reply state is cleared before the write, so a failed write leaves no earlier reply for
    // GetRspData to hand out.
    m_wRspLen = 0;
    m_dwRecvRtrn = 0;
    ELinkResult byRet = m_pLink->WriteData(pFrame, dwLen, &m_dwSendRtrn);
    m_pLink->LOG_STRING(2, "CPrtCmd::SendCommand, byRet = 0x%02X, dwDataLen = %d, m_dwSendRtrn = %d,\n",
                        ToRaw(byRet), static_cast<int>(dwLen), static_cast<int>(m_dwSendRtrn));
    return byRet;
}

ELinkResult CPrtCmd::GetResponse()
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    const ELinkResult byRet = ReadReply();
    // A reply not read whole leaves its rest (or a late reply) on the back
    // channel; the next exchange must not take it for its own.
    if (byRet != RC_READ_OK)
        m_pLink->MarkReplyBroken();
    return byRet;
}

ELinkResult CPrtCmd::ReadReply()
{
    m_pLink->LOG_STRING(2, "Begin CPrtCmd::GetResponse\n");
    m_wRspLen = 0;
    // The header is zeroed so that a short read cannot leave bytes of the previous reply in place.
    std::memset(m_byRspHeader, 0, kHeaderLen);

    ELinkResult byRet = m_pLink->ReadData(m_byRspHeader, kHeaderLen, &m_dwRecvRtrn);
    m_pLink->LOG_STRING(2, "CPrtCmd::GetResponse(1)::return 0x%02X, BytesToRead = 6, m_dwRecvRtrn = %d,\n",
                        ToRaw(byRet), static_cast<int>(m_dwRecvRtrn));
    if (byRet != RC_READ_OK)
        return byRet;
    // Only the start byte is checked; the reply's mark and command code are not compared with the
    // request.
    if (m_byRspHeader[0] != kFrameStart)
        return RC_BAD_HEADER;

    // The length is big-endian: 00 0B gives 11, which is 8 payload bytes after the mark and code.
    const unsigned long dwLenField = m_byRspHeader[1] * 256UL + m_byRspHeader[2];
    // A length field below 3 has no payload length at all: nothing more is
    // read, so no bytes of a following reply are taken for this one.
    if (dwLenField < kMinReplyLenField) {
        m_dwRecvRtrn = 0;
        m_pLink->LOG_STRING(1, "CPrtCmd::GetResponse:: bad length field %d,\n", static_cast<int>(dwLenField));
        return RC_BAD_LENGTH;
    }
    const unsigned long dwAnnounced = dwLenField - 3;
    m_pLink->LOG_STRING(2, "CPrtCmd::GetResponse(2):: m_wRspLen = %d,\n", static_cast<int>(dwAnnounced));
    // A length of exactly 3 carries no payload. m_wRspLen stays 0, so GetRspData reports no data.
    if (dwAnnounced == 0)
        return RC_READ_OK;

    // The read is capped at the payload buffer; any longer announcement is handled below.
    const unsigned long dwWanted = dwAnnounced < PRT_RSP_DATA_SIZE ? dwAnnounced : PRT_RSP_DATA_SIZE;
    byRet = m_pLink->ReadData(m_byRspData, dwWanted, &m_dwRecvRtrn);
    m_pLink->LOG_STRING(2, "CPrtCmd::GetResponse(3)::return 0x%02X, need RspLen = %d, m_dwRecvRtrn = %d,\n",
                        ToRaw(byRet), static_cast<int>(dwAnnounced), static_cast<int>(m_dwRecvRtrn));
    // A short payload counts as a length error even when ReadData itself reports success.
    if (m_dwRecvRtrn < dwWanted)
        byRet = RC_BAD_LENGTH;

    if (dwAnnounced > dwWanted) {
        // More than the payload buffer holds: the reply is refused, but its
        // excess is read and dropped so that the next reply starts where it
        // should. The bytes kept are the ones that arrived.
        byRet = RC_BAD_LENGTH;
        // The excess is drained only if the buffered part came whole. A short read already shows
        // the reply ended early, so nothing more is asked for.
        if (m_dwRecvRtrn == dwWanted) {
            unsigned char byScratch[4096];
            unsigned long dwExcess = dwAnnounced - dwWanted;
            while (dwExcess > 0) {
                // Drains in chunks: an excess of 5000 reads 4096, then 904, and stops at the first
                // chunk that comes short.
                unsigned long dwPart = dwExcess < sizeof(byScratch) ? dwExcess : sizeof(byScratch);
                unsigned long dwGot = 0;
                m_pLink->ReadData(byScratch, dwPart, &dwGot);
                if (dwGot < dwPart)
                    break;
                dwExcess -= dwPart;
            }
        }
        m_pLink->LOG_STRING(1, "CPrtCmd::GetResponse:: bad length field %d,\n", static_cast<int>(dwLenField));
    }
    // The bytes that arrived are recorded even on error, so GetRspData still exposes a partial
    // payload.
    m_wRspLen = static_cast<unsigned short>(m_dwRecvRtrn);
    return byRet;
}

void CPrtCmd::GetRspData(unsigned char** ppData, unsigned long* pdwLen)
{
    // With no payload held, callers get a null pointer and length 0 rather than stale bytes.
    if (m_wRspLen == 0) {
        if (ppData != nullptr)
            *ppData = nullptr;
        if (pdwLen != nullptr)
            *pdwLen = 0;
        return;
    }
    if (ppData != nullptr)
        *ppData = m_byRspData;
    if (pdwLen != nullptr)
        *pdwLen = m_dwRecvRtrn;
}

ELinkResult CPrtCmd::Exchange(unsigned char* pFrame, unsigned long dwLen)
{
    ELinkResult byRet = SendCommand(pFrame, dwLen);
    // The reply is read only after a complete write, so one command yields at most one reply.
    if (byRet == RC_WRITE_OK)
        byRet = GetResponse();
    return byRet;
}

ELinkResult CPrtCmd::SendHeaderThenBlock(const unsigned char* pHeader, unsigned long dwHeaderLen,
                                         const unsigned char* pData, unsigned long dwDataLen)
{
    unsigned long dwCount = 0;
    // The header's reply decides whether the block goes out. Both pauses run whatever the result,
    // and a successful block write is reported as RC_READ_OK, the same success code Exchange
    // gives.
    ELinkResult byRet = m_pLink->WriteData(pHeader, dwHeaderLen, &dwCount);
    if (byRet == RC_WRITE_OK)
        byRet = GetResponse();
    SleepMs(10);
    if (byRet == RC_READ_OK) {
        byRet = m_pLink->WriteData(pData, dwDataLen, &dwCount);
        NoteBlockWrite(byRet, dwDataLen, dwCount);
    }
    SleepMs(200);
    if (byRet == RC_WRITE_OK)
        byRet = RC_READ_OK;
    return byRet;
}

ELinkResult CPrtCmd::DoCommand0(unsigned short wCmd)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // A command with no parameters: the frame is the 6-byte header alone.
    ELinkResult byRet = DoCommand(wCmd, nullptr, 0);
    m_pLink->LOG_STRING(1, "==>DoCommand0(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", wCmd, ToRaw(byRet),
                        m_wRspLen);
    return byRet;
}

ELinkResult CPrtCmd::DoCommand1(unsigned short wCmd, unsigned char byPara1)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    ELinkResult byRet = DoCommand(wCmd, &byPara1, 1);
    // The printer needs time to carry out a device control command.
    if (wCmd == CMD_DEVICE_CONTROL && byRet == RC_READ_OK)
        SleepMs(5000);
    m_pLink->LOG_STRING(1, "==>DoCommand1(0x%04X):: return = 0x%02X, byPara1 = %d, m_wRspLen = %d,\n\n", wCmd,
                        ToRaw(byRet), byPara1, m_wRspLen);
    return byRet;
}

ELinkResult CPrtCmd::DoCommand2(unsigned short wCmd, unsigned char byPara1, unsigned char byPara2)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    const unsigned char byParams[2] = {byPara1, byPara2};
    ELinkResult byRet = DoCommand(wCmd, byParams, sizeof(byParams));
    m_pLink->LOG_STRING(1, "==>DoCommand2(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, m_wRspLen = %d,\n\n",
                        wCmd, ToRaw(byRet), byPara1, byPara2, m_wRspLen);
    return byRet;
}

ELinkResult CPrtCmd::DoCommand3(unsigned short wCmd, unsigned char byPara1, unsigned char byPara2,
                                unsigned char byPara3)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    const unsigned char byParams[3] = {byPara1, byPara2, byPara3};
    ELinkResult byRet = DoCommand(wCmd, byParams, sizeof(byParams));
    m_pLink->LOG_STRING(1,
                        "==>DoCommand3(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, byPara3 = %d, "
                        "m_wRspLen = %d,\n\n",
                        wCmd, ToRaw(byRet), byPara1, byPara2, byPara3, m_wRspLen);
    return byRet;
}

// Holds the I/O right across header, block and reply. Bad arguments also return RC_NO_LINK.
// Lengths above 0xFFFC are refused because length + 3 must fit 16 bits: 0xFFFD + 3 would wrap to
// 0.
ELinkResult CPrtCmd::DoCmdSendData(unsigned short wCmd, unsigned char* pData, unsigned short wDataLen,
                                   bool /*bFlag*/)
{
    if (m_pLink == nullptr || wDataLen > kMaxDataLen || (pData == nullptr && wDataLen != 0))
        return RC_NO_LINK;
    unsigned char byHeader[kHeaderLen];
    BuildDataHeader(byHeader, wCmd, wDataLen);

    // Once the right is held, every path below reaches ReleaseIORight; returns before this point
    // do not take it.
    if (!m_pLink->WaitIORight())
        return RC_NO_LINK;

    unsigned long dwCount = 0;
    ELinkResult byRet;
    // Here the header and data go out as one contiguous write, followed by one reply.
    if (wCmd == CMD_DATA_8403) {
        // Header and data in one write, one reply after it.
        std::vector<unsigned char> vecFrame(kHeaderLen + wDataLen);
        std::memcpy(vecFrame.data(), byHeader, kHeaderLen);
        if (wDataLen != 0)
            std::memcpy(vecFrame.data() + kHeaderLen, pData, wDataLen);
        byRet = m_pLink->WriteData(vecFrame.data(), vecFrame.size(), &dwCount);
        if (byRet == RC_WRITE_OK)
            byRet = GetResponse();
    } else if (IsReplyFirstCode(wCmd)) {
        // The printer answers the header; the block follows without a reply.
        byRet = SendHeaderThenBlock(byHeader, kHeaderLen, pData, wDataLen);
    } else {
        // Header and block back to back, one reply after the block.
        byRet = m_pLink->WriteData(byHeader, kHeaderLen, &dwCount);
        if (byRet == RC_WRITE_OK) {
            // A zero-length block with a null pointer is allowed through the argument check above.
            byRet = m_pLink->WriteData(pData, wDataLen, &dwCount);
            NoteBlockWrite(byRet, wDataLen, dwCount);
        }
        if (byRet == RC_WRITE_OK)
            byRet = GetResponse();
    }

    m_pLink->ReleaseIORight();
    return byRet;
}

// Always uses the header-then-block order whatever the code, and takes no I/O right.
ELinkResult CPrtCmd::DoCmdSendData(unsigned short wCmd, unsigned char* pData, unsigned short wDataLen)
{
    if (m_pLink == nullptr || wDataLen > kMaxDataLen || (pData == nullptr && wDataLen != 0))
        return RC_NO_LINK;
    unsigned char byHeader[kHeaderLen];
    BuildDataHeader(byHeader, wCmd, wDataLen);

    const ELinkResult byRet = SendHeaderThenBlock(byHeader, kHeaderLen, pData, wDataLen);
    m_pLink->LOG_STRING(1, "==>DoCmdSendData(0x%04X):: return = 0x%02X, wDataLen = %d,\n\n", wCmd, ToRaw(byRet),
                        wDataLen);
    return byRet;
}

ELinkResult CPrtCmd::DoCmdGetDataOnlyForERDC_RS(unsigned short wCmd, unsigned char* pRecord,
                                                unsigned short /*wRecordSize*/)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // The media query takes one parameter byte, 0.
    const unsigned char byZero = 0;
    // Only the media query sends its parameter; every other code goes out with no parameters, so
    // byZero is not sent.
    ELinkResult byRet = DoCommand(wCmd, &byZero, wCmd == CMD_QUERY_MEDIA ? 1 : 0);

    // Unpacks the big-endian reply into the record. Words are stored in the host's byte order
    // through memcpy, and reads past the reply's length yield 0.
    if (byRet == RC_READ_OK && m_wRspLen != 0 && wCmd == CMD_GET_ERDC_DATA && pRecord != nullptr) {
        // The printer sends 22 to 29 bytes. Bytes a shorter reply does not
        // carry count as 0; nothing beyond the received bytes is read.
        const unsigned long dwLen = m_wRspLen;
        auto P = [&](unsigned long i) -> unsigned char { return i < dwLen ? m_byRspData[i] : 0; };
        auto Word = [&](unsigned long i) -> unsigned short {
            return static_cast<unsigned short>(P(i) * 256 + P(i + 1));
        };
        auto StoreWord = [&](unsigned long dwPos, unsigned short w) { std::memcpy(pRecord + dwPos, &w, sizeof(w)); };

        // The caller's buffer must hold a whole tagERDC_DATA; wRecordSize is not checked. Bytes
        // 1-3 stay zero.
        std::memset(pRecord, 0, sizeof(tagERDC_DATA));
        pRecord[0] = P(0);
        for (unsigned long i = 0; i < 6; ++i)
            StoreWord(4 + 2 * i, Word(1 + 2 * i));
        for (unsigned long i = 0; i < 8; ++i)
            pRecord[16 + i] = P(13 + i);
        // For a 22-byte reply, the words at 24 and 26 stay 0, byte 29 is 0, and bytes 30 and 31
        // both copy reply byte 17.
        if (dwLen >= 26) {
            StoreWord(24, Word(22));
            StoreWord(26, Word(24));
        }
        pRecord[28] = P(21);
        pRecord[29] = dwLen >= 27 ? P(26) : 0;
        pRecord[30] = dwLen >= 28 ? P(27) : P(17);
        pRecord[31] = dwLen >= 29 ? P(28) : P(17);
    }
    m_pLink->LOG_STRING(1, "==>DoCmdGetData(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n", wCmd, ToRaw(byRet),
                        m_wRspLen);
    return byRet;
}

ELinkResult CPrtCmd::ExtSendExtPrintData(unsigned short wStartLineNum, unsigned short wTotalLines,
                                         unsigned char* pData, unsigned long dwDataLen)
{
    // The frame's length (data + 8) must fit its 24 bits.
    if (m_pLink == nullptr || dwDataLen > kMaxExtLen - 8 || (pData == nullptr && dwDataLen != 0))
        return RC_NO_LINK;
    unsigned char byLines[4];
    PutBigEndian16(byLines, wStartLineNum);
    PutBigEndian16(byLines + 2, wTotalLines);
    // The 11 bytes are the 7-byte extended header and the four line bytes. The length data + 8
    // counts the mark, the code, byte 6 and the line bytes, which are all the bytes after byte 2.
    unsigned char byFrame[11];
    BuildExtendedFrame(byFrame, CMD_PRINT_DATA, dwDataLen + 8, byLines, sizeof(byLines));

    unsigned long dwSendRtrn = 0;
    ELinkResult byRet = m_pLink->WriteData(byFrame, sizeof(byFrame), &dwSendRtrn);
    if (byRet == RC_WRITE_OK) {
        // Unlike SendHeaderThenBlock, the 10 ms pause here comes between the header write and its
        // reply.
        SleepMs(10);
        byRet = GetResponse();
    }
    if (byRet == RC_READ_OK) {
        byRet = m_pLink->WriteData(pData, dwDataLen, &dwSendRtrn);
        NoteBlockWrite(byRet, dwDataLen, dwSendRtrn);
        SleepMs(200);
    }
    // A block written whole is reported as RC_READ_OK, matching the other senders.
    if (byRet == RC_WRITE_OK)
        byRet = RC_READ_OK;
    m_pLink->LOG_STRING(1,
                        "==>ExtSendExtPrintData:: return = 0x%02X, wStartLineNum = %d, wTotalLines = %d, "
                        "dwDataLen = %d, dwSendRtrn = %d,\n\n",
                        ToRaw(byRet), wStartLineNum, wTotalLines, static_cast<int>(dwDataLen),
                        static_cast<int>(dwSendRtrn));
    return byRet;
}

ELinkResult CPrtCmd::ExtSendHeatingTable(unsigned char byColor, unsigned char* pTable, unsigned long dwTblLen)
{
    // The frame's length (table + 5) must fit its 24 bits.
    if (m_pLink == nullptr || dwTblLen > kMaxExtLen - 5 || (pTable == nullptr && dwTblLen != 0))
        return RC_NO_LINK;
    // The 8 bytes are the 7-byte extended header and the colour byte, so the length is table + 5.
    unsigned char byFrame[8];
    BuildExtendedFrame(byFrame, CMD_HEATING_TABLE, dwTblLen + 5, &byColor, 1);

    const ELinkResult byRet = SendHeaderThenBlock(byFrame, sizeof(byFrame), pTable, dwTblLen);
    m_pLink->LOG_STRING(1, "==>ExtSendHeatingTable:: return = 0x%02X, byColor = %d, dwTblLen = %d,\n\n", ToRaw(byRet),
                        byColor, static_cast<int>(dwTblLen));
    return byRet;
}

ELinkResult CPrtCmd::ExtSublimationFormat(tagSUBL_FORMAT* pFormat)
{
    if (m_pLink == nullptr || pFormat == nullptr)
        return RC_NO_LINK;
    // The print size goes first on the wire, ahead of the 16-bit fields.
    unsigned char byParams[14];
    byParams[0] = pFormat->byPrintSize;
    PutBigEndian16(byParams + 1, pFormat->wXResolution);
    PutBigEndian16(byParams + 3, pFormat->wYResolution);
    PutBigEndian16(byParams + 5, pFormat->wWidth);
    PutBigEndian16(byParams + 7, pFormat->wHeight);
    byParams[9] = static_cast<unsigned char>(pFormat->byCalibOffset1);
    byParams[10] = static_cast<unsigned char>(pFormat->byCalibOffset2);
    byParams[11] = pFormat->byPlaneFlags;
    byParams[12] = pFormat->byCopies;
    byParams[13] = pFormat->byPrintMode;

    // With 14 parameters this is the longest frame, exactly kMaxCommandFrame.
    ELinkResult byRet = DoCommand(CMD_SUBLIMATION_FORMAT, byParams, sizeof(byParams));
    m_pLink->LOG_STRING(1, "==>ExtSublimationFormat:: return = 0x%02X,\n\n", ToRaw(byRet));
    return byRet;
}

void CPrtCmd::NoteBlockWrite(ELinkResult byRet, unsigned long dwLen, unsigned long dwSent)
{
    // Only a wait failure that left part of the block unsent owes bytes; any other result clears
    // the debt. Sending 600 of 1000 bytes owes 400.
    m_dwBlockOwed = byRet == RC_WRITE_WAIT_FAIL && dwSent < dwLen ? dwLen - dwSent : 0;
}

ELinkResult CPrtCmd::FinishCutBlock()
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // Padding goes out in zero chunks of up to 64 KiB: 70000 owed is sent as 65536 then 4464.
    static const unsigned char kBlank[65536] = {};
    ELinkResult byRet = RC_WRITE_OK;
    m_pLink->LOG_STRING(1, "Finishing a data block cut short: %lu blank bytes,\n", m_dwBlockOwed);
    while (m_dwBlockOwed > 0) {
        const unsigned long dwPart = m_dwBlockOwed < sizeof(kBlank) ? m_dwBlockOwed : sizeof(kBlank);
        unsigned long dwSent = 0;
        byRet = m_pLink->WriteData(kBlank, dwPart, &dwSent);
        // The debt shrinks by what was actually sent even on failure, so a later call resumes with
        // the remainder.
        m_dwBlockOwed -= dwSent;
        if (byRet != RC_WRITE_OK)
            break;
    }
    if (byRet != RC_WRITE_OK)
        m_pLink->LOG_STRING(1, "The data block could not be finished: 0x%02X, %lu bytes left,\n", ToRaw(byRet),
                            m_dwBlockOwed);
    return byRet;
}
