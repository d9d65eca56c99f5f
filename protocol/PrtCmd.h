#pragma once

#include "base/StatusCodes.h"
#include "protocol/UsbLink.h"

// The printer's command protocol over one CUsbLink: command frames, reply
// handling, and the printer's status, query and job commands.
//
// Command frame: A5, length (big-endian, bytes after byte 2), 50, command
// code (big-endian), parameters. Reply: A5, length, three unexamined bytes,
// then length - 3 payload bytes.

// Command codes.
constexpr unsigned short CMD_QUERY_FW_INFO = 0x0100;
constexpr unsigned short CMD_DEVICE_CONTROL = 0x0301;
constexpr unsigned short CMD_QUERY_STATUS = 0x0400;
constexpr unsigned short CMD_QUERY_PAPER = 0x0401;
constexpr unsigned short CMD_QUERY_ALERT_0403 = 0x0403;
constexpr unsigned short CMD_QUERY_ALERT_0405 = 0x0405;
constexpr unsigned short CMD_QUERY_ALERT_0406 = 0x0406;
constexpr unsigned short CMD_QUERY_ALERT_0407 = 0x0407;
constexpr unsigned short CMD_QUERY_ALERT_0408 = 0x0408;
constexpr unsigned short CMD_QUERY_ALERT_040A = 0x040A;
constexpr unsigned short CMD_QUERY_RIBBON_COUNTERS = 0x040B;
constexpr unsigned short CMD_QUERY_MEDIA = 0x040C;
constexpr unsigned short CMD_START_JOB = 0x0500;
constexpr unsigned short CMD_END_JOB = 0x0501;
constexpr unsigned short CMD_QUERY_JOB_COMPLETED = 0x0502;
constexpr unsigned short CMD_QUERY_JOB_QUEUED_ACTIVE = 0x0503;
constexpr unsigned short CMD_RESUME_JOB = 0x0510;
constexpr unsigned short CMD_GET_ERDC_DATA = 0x8000;
constexpr unsigned short CMD_QUERY_CALIBRATION = 0x8001;
constexpr unsigned short CMD_QUERY_SERIAL = 0x8007;
constexpr unsigned short CMD_QUERY_IDENTITY = 0x8009;
constexpr unsigned short CMD_QUERY_RIBBON_CODE = 0x800F;
constexpr unsigned short CMD_SUBLIMATION_FORMAT = 0x8100;
constexpr unsigned short CMD_HEATING_FALLBACK = 0x8101;
constexpr unsigned short CMD_PAGE_DATA_BEGIN = 0x8200;
constexpr unsigned short CMD_PAGE_DATA_END = 0x8201;
constexpr unsigned short CMD_PLANE1_BEGIN = 0x8202;
constexpr unsigned short CMD_PLANE2_BEGIN = 0x8204;
constexpr unsigned short CMD_PLANE3_BEGIN = 0x8206;
constexpr unsigned short CMD_HEATING_TABLE = 0x8304;
constexpr unsigned short CMD_DATA_8308 = 0x8308;  // reply before the data block
constexpr unsigned short CMD_PRINT_DATA = 0x8309;
constexpr unsigned short CMD_HEATING_DATA = 0x830B;
constexpr unsigned short CMD_DATA_830C = 0x830C;  // reply before the data block
constexpr unsigned short CMD_DATA_8403 = 0x8403;  // header and data in one write
constexpr unsigned short CMD_DATA_E002 = 0xE002;  // reply before the data block

// Results of the device status operations (CheckDeviceStatus,
// CheckDeviceAlert, WaitBusy): a domain of their own, 64 bits wide. The
// PRT_* names stay, as aliases of the enumerators.
enum class EDeviceStatus : unsigned long {
    Clean = 0,         // clean, or the alert decoded (its state in *pdwErrState)
    WaitDone = 1,      // WaitBusy: the printer is no longer busy (or stopped on error)
    QueryFailed = 63,  // '?': exchange failed or no status payload
    NoLink = 97,       // no link: nothing was sent (the value of the link's RC_NO_LINK)
    Attention = 3115,  // S0 bit 2 alone
};
constexpr EDeviceStatus PRT_STATUS_QUERY_FAILED = EDeviceStatus::QueryFailed;
constexpr EDeviceStatus PRT_STATUS_ATTENTION = EDeviceStatus::Attention;
constexpr EDeviceStatus PRT_WAIT_BUSY_DONE = EDeviceStatus::WaitDone;
constexpr ELinkResult PRT_RESUME_NOT_CLEAN = ELinkResult::NotClean;  // status not clean after device control

// The raw value of a device status, for log lines and the tests' records.
constexpr unsigned long ToRaw(EDeviceStatus eStatus)
{
    return static_cast<unsigned long>(eStatus);
}

// Where WaitBusy reports a failed status exchange as its device status:
// the link's code (0x21, 0x27...) is kept, widened to 64 bits. A failed
// exchange never returns a value the named device statuses use.
constexpr EDeviceStatus DeviceStatusOfExchange(ELinkResult eResult)
{
    return static_cast<EDeviceStatus>(ToRaw(eResult));
}

// Status reply bits (payload bytes 0-2 of CMD_QUERY_STATUS).
constexpr unsigned char STATUS_S0_BUSY = 0x81;
constexpr unsigned char STATUS_S0_ATTENTION = 0x64;
constexpr unsigned char STATUS_S0_ATTENTION_ONLY = 0x04;
constexpr unsigned char STATUS_S1_ERROR = 0x0B;
constexpr unsigned char STATUS_S2_ERROR = 0x0E;

// Size of the reply payload buffer.
constexpr unsigned long PRT_RSP_DATA_SIZE = 8192;

// The print format record, sent with CMD_SUBLIMATION_FORMAT.
struct tagSUBL_FORMAT {
    unsigned short wXResolution;
    unsigned short wYResolution;
    unsigned short wWidth;
    unsigned short wHeight;
    unsigned char byPrintSize;
    signed char byCalibOffset1;
    signed char byCalibOffset2;
    unsigned char byPlaneFlags;
    unsigned char byCopies;
    unsigned char byPrintMode;
};

// The 40-byte record decoded from the reply of CMD_GET_ERDC_DATA.
// 16-bit values arrive big-endian and are stored as plain numbers.
struct tagERDC_DATA {
    unsigned char byByte0;        // 0: payload byte 0
    unsigned char byReserved1[3]; // 1-3: 0
    unsigned short wWords[6];     // 4-15: payload bytes 1-12
    unsigned char byBytes[8];     // 16-23: payload bytes 13-20 (position 22 = payload byte 19)
    unsigned short wExtWords[2];  // 24-27: payload bytes 22-25 (26 bytes or more, else 0)
    unsigned char byByte21;       // 28: payload byte 21
    unsigned char byExt26;        // 29: payload byte 26 (27 bytes or more, else 0)
    unsigned char byExt27;        // 30: payload byte 27 (28 bytes or more, else byte 17)
    unsigned char byExt28;        // 31: payload byte 28 (29 bytes or more, else byte 17)
    unsigned char byReserved2[8]; // 32-39: 0
};
static_assert(sizeof(tagERDC_DATA) == 40, "the record is 40 bytes");

// Byte position and bit of the alternate-table flag within the record.
constexpr unsigned long ERDC_ALT_TABLE_POS = 22;
constexpr unsigned char ERDC_ALT_TABLE_BIT = 0x80;
inline bool ErdcHasAlternateTables(const unsigned char* pRecord)
{
    return (pRecord[ERDC_ALT_TABLE_POS] & ERDC_ALT_TABLE_BIT) != 0;
}

// The media state (reply to CMD_QUERY_MEDIA): payload byte 2 holds the
// loaded ribbon class in its low seven bits, bytes 3-4 the state word.
struct tagMEDIA_STATE {
    bool bHasClass;              // the reply reached byte 2
    unsigned char byRibbonClass; // 0 without it
    bool bHasState;              // the reply reached byte 4
    unsigned short wState;       // 0 without it
};
// State word bit: the printer wants the next print to start on a fresh sheet.
constexpr unsigned short MEDIA_STATE_REWIND = 0x0008;

// Ribbon counter entries (reply to CMD_QUERY_RIBBON_COUNTERS): a count
// byte, then 5-byte entries of a type byte and a 32-bit big-endian count.
// Only whole entries are read: an entry the reply cuts short is ignored.
// Returns the count of the last entry of type 3 (prints left), 0 without
// one.
unsigned long DecodeRibbonPrintsLeft(const unsigned char* pData, unsigned long dwLen);
// The same walk, telling whether the reply held a whole type-3 entry at
// all: false when it did not (*pdwCount, may be null, is then 0), so a
// count of 0 the printer sent is told apart from no count.
bool FindRibbonPrintsLeft(const unsigned char* pData, unsigned long dwLen, unsigned long* pdwCount);

// What a status reply (payload bytes 0-2 of CMD_QUERY_STATUS) asks for.
struct tagSTATUS_VERDICT {
    bool bClean;            // no error or attention bit
    bool bBusy;             // a busy bit of S0 is set
    unsigned short wAlert;  // the alert query that explains an error bit, or 0
    bool bAttention;        // S0 bit 2 alone, no alert bit
};
tagSTATUS_VERDICT DecideStatus(const unsigned char* pbyStatus);

// A query's result: the exchange's result code and the reply's payload
// (valid until the next exchange). Payload bytes are read through At(): a
// position the reply did not reach counts as 0, so no reply, however short,
// makes a decoder read stale or foreign memory.
struct tagQUERY_REPLY {
    ELinkResult byRet;           // the exchange's result code (RC_READ_OK: a whole reply)
    const unsigned char* pData;  // null when the reply carried no payload
    unsigned long dwLen;

    bool Ok() const { return byRet == RC_READ_OK; }
    bool HasPayload() const { return pData != nullptr && dwLen > 0; }
    unsigned char At(unsigned long i) const { return (pData != nullptr && i < dwLen) ? pData[i] : 0; }
};

class CPrtCmd {
public:
    CPrtCmd();
    ~CPrtCmd();
    CPrtCmd(const CPrtCmd&) = delete;
    CPrtCmd& operator=(const CPrtCmd&) = delete;

    // --- Exchange operations --------------------------------------------
    void SetUsbLink(CUsbLink* pLink);
    void SetLogEnable(unsigned long dwLevel, const char* pszName, bool bFlag);

    // Writes a frame; 97 without a link, else the link's write result.
    ELinkResult SendCommand(unsigned char* pFrame, unsigned long dwLen);
    // Reads one reply: 32, 33, 34, 39 or 40 (97 without a link).
    ELinkResult GetResponse();
    // The payload of the last reply (null and 0 when there is none). The
    // pointer stays valid until the next exchange.
    void GetRspData(unsigned char** ppData, unsigned long* pdwLen);

    ELinkResult DoCommand0(unsigned short wCmd);
    // After CMD_DEVICE_CONTROL answered with 32 it waits 5 seconds.
    ELinkResult DoCommand1(unsigned short wCmd, unsigned char byPara1);
    ELinkResult DoCommand2(unsigned short wCmd, unsigned char byPara1, unsigned char byPara2);
    ELinkResult DoCommand3(unsigned short wCmd, unsigned char byPara1, unsigned char byPara2,
                           unsigned char byPara3);

    // A data command: 6-byte header, then the data block, in the order the
    // command code asks for. At most 0xFFFC data bytes. The flag has no
    // effect.
    ELinkResult DoCmdSendData(unsigned short wCmd, unsigned char* pData,
                              unsigned short wDataLen, bool bFlag);
    // Header, reply, then the data block for every command code.
    ELinkResult DoCmdSendData(unsigned short wCmd, unsigned char* pData,
                              unsigned short wDataLen);
    // A query whose reply to CMD_GET_ERDC_DATA is decoded into the 40-byte
    // record (tagERDC_DATA); wRecordSize is not looked at.
    ELinkResult DoCmdGetDataOnlyForERDC_RS(unsigned short wCmd, unsigned char* pRecord,
                                           unsigned short wRecordSize);
    // CMD_PRINT_DATA: 11-byte extended frame, reply, then the data block.
    ELinkResult ExtSendExtPrintData(unsigned short wStartLineNum, unsigned short wTotalLines,
                                    unsigned char* pData, unsigned long dwDataLen);
    // CMD_HEATING_TABLE: 8-byte extended frame, reply, then the table.
    ELinkResult ExtSendHeatingTable(unsigned char byColor, unsigned char* pTable,
                                    unsigned long dwTblLen);
    // CMD_SUBLIMATION_FORMAT: the 20-byte print format frame.
    ELinkResult ExtSublimationFormat(tagSUBL_FORMAT* pFormat);

    // Bytes of a data block the printer still waits for: the block's
    // header went out (and was answered, where the printer answers it
    // first) but the block itself did not go out whole, because a wait
    // for the printer failed (a cancel ends every wait). 0 when none.
    unsigned long BlockOwed() const { return m_dwBlockOwed; }
    // Ends such a block with blank bytes (0: no dye), so that the printer
    // is out of the block and takes the next frame as a frame again. The
    // link's result of the writes (16 when done; a printer that stopped
    // reading gives 22 within the link's wait).
    ELinkResult FinishCutBlock();

    // --- Printer status and job commands ---------------------------------
    // 0 (clean or alert decoded), 63, 97 or 3115; *pdwErrState (may be null)
    // gets the printer error state or the failed exchange's code.
    EDeviceStatus CheckDeviceStatus(unsigned long* pdwErrState);
    // 0, 63 or 97.
    EDeviceStatus CheckDeviceAlert(unsigned short wAlertCmd, unsigned long* pdwErrState);
    bool IsBusy(bool bFlag);
    // Polls the status every dwInterval ms while the printer is busy: 1
    // when done, else the failing exchange result.
    EDeviceStatus WaitBusy(unsigned long dwInterval, bool bStopOnError);
    ELinkResult StartJob(unsigned short* pwJobId);
    ELinkResult EndJob(unsigned short wJobId);
    ELinkResult QueryJobCompleted(unsigned short wJobId);
    ELinkResult QueryJobQueuedActive(unsigned short wJobId, long* plJobCount);
    // Exchange result, or 255 when the status after device control is not clean.
    ELinkResult ResumeAllSuspendedJob();
    ELinkResult QueryCalibrationValue(unsigned char* pbyValue1, unsigned char* pbyValue2);
    ELinkResult QueryRibbonCount(unsigned long* pdwCount);
    // The version text (cut to 23 characters) and its region suffix (up to
    // 4 characters): the buffer must hold 28 bytes.
    ELinkResult QueryFwVersion(char* pszVersion);
    // The buffer must hold at least 15 bytes.
    ELinkResult QuerySerial(char* pszSerial, unsigned long* pdwLen);

    // --- Typed queries: each reply layout decoded in one place -----------
    // CMD_QUERY_MEDIA: the loaded ribbon class and the media state word.
    ELinkResult QueryMediaState(tagMEDIA_STATE* pState);
    // CMD_QUERY_RIBBON_CODE: the ribbon code; 0 unless the exchange
    // succeeded with exactly two payload bytes.
    ELinkResult QueryRibbonCode(unsigned short* pwCode);
    // CMD_QUERY_RIBBON_COUNTERS: prints left on the ribbon (the last
    // type-3 entry; 0 without one). *pbHasPayload (may be null) tells
    // whether the reply carried counters at all.
    ELinkResult QueryRibbonPrintsLeft(unsigned long* pdwCount, bool* pbHasPayload);
    // CMD_QUERY_PAPER: the loaded paper class, 0 when the reply does not
    // carry it. A reply cut short still counts by the bytes that arrived.
    ELinkResult QueryPaperClass(unsigned char* pbyClass);

private:
    // One command frame (protocol/Frame.h) and its reply.
    ELinkResult DoCommand(unsigned short wCmd, const unsigned char* pParams, unsigned long dwParams);
    // GetResponse's read of one reply.
    ELinkResult ReadReply();
    // A pause the printer needs, on the link's transport. False when a
    // cancel ended it early (then m_bPauseCut stays set).
    bool SleepMs(unsigned long dwMs);
    // SendCommand, then GetResponse when the frame went out.
    ELinkResult Exchange(unsigned char* pFrame, unsigned long dwLen);
    // The reply-first discipline: the header, the printer's reply to it,
    // then the block, which gets no reply of its own, with the printer's
    // pauses of 10 ms before and 200 ms after the block. 32 when the block
    // went out whole.
    ELinkResult SendHeaderThenBlock(const unsigned char* pHeader, unsigned long dwHeaderLen,
                                    const unsigned char* pData, unsigned long dwDataLen);
    bool IsStatusClean(const unsigned char* pStatus) const;
    // A query without parameters (DoCommand0) and the payload of its reply,
    // kept whatever the result: a reply cut short still carries the bytes
    // that arrived.
    tagQUERY_REPLY Query(unsigned short wCmd);
    // The last reply's payload with the exchange's result code byRet.
    tagQUERY_REPLY LastReply(ELinkResult byRet);

    CUsbLink* m_pLink;
    unsigned long m_dwSendRtrn;
    unsigned long m_dwRecvRtrn;
    unsigned char m_byRspHeader[10];
    unsigned char m_byRspData[PRT_RSP_DATA_SIZE];
    unsigned short m_wRspLen;
    bool m_bPauseCut = false;  // a cancel ended a pause: the job is ending
    unsigned long m_dwBlockOwed = 0;  // see BlockOwed
    // Notes what a block's write left owed: its unsent bytes after a
    // failed wait (RC_WRITE_WAIT_FAIL), else nothing.
    void NoteBlockWrite(ELinkResult byRet, unsigned long dwLen, unsigned long dwSent);
};
