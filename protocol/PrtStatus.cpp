// The printer's status, alert, job and query commands of CPrtCmd.
#include <cstring>

#include "base/Util0.h"
#include "protocol/PrtCmd.h"

namespace {

// Which alert query tells more about an error bit of the status, in the
// order of precedence: the first set bit decides.
struct tagALERT_RULE {
    // Only 1 or 2 appear here, so S0 bits never select an alert query.
    unsigned char byStatusIndex;  // 1 = S1, 2 = S2
    unsigned char byMask;
    unsigned short wAlertCmd;
};
// S2 rules come before S1 rules, and within each byte the order is as listed. For example, S1 =
// 0x08 and S2 = 0x04 selects 0x0408, because S2 bit 0x02 is clear. The S2 masks 0x02|0x04|0x08
// make up STATUS_S2_ERROR (0x0E) and the S1 masks 0x02|0x08|0x01 make up STATUS_S1_ERROR (0x0B),
// so every error bit of S1 or S2 has a rule.
const tagALERT_RULE kAlertRules[] = {
    {2, 0x02, CMD_QUERY_ALERT_0407}, {2, 0x04, CMD_QUERY_ALERT_0408}, {2, 0x08, CMD_QUERY_ALERT_0406},
    {1, 0x02, CMD_QUERY_ALERT_0405}, {1, 0x08, CMD_QUERY_ALERT_0403}, {1, 0x01, CMD_QUERY_ALERT_040A},
};

// Work area for the job list of ResumeAllSuspendedJob: the count byte and
// at most 31 entries of 4 bytes.
constexpr unsigned long kJobListArea = 128;
constexpr unsigned long kJobEntrySize = 4;
// (128 - 1) / 4 = 31 entries. The last one ends at byte 1 + 31 * 4 = 125, inside the 128-byte
// area.
constexpr unsigned long kMaxJobEntries = (kJobListArea - 1) / kJobEntrySize;
// Compared with byte 3 of each job entry.
constexpr unsigned char kJobStateSuspended = 3;

// Work area of QueryFwVersion: version text of at most 23 characters.
constexpr unsigned long kFwVersionArea = 24;

// Sent as the serial query's parameter. QuerySerial writes these 14 characters plus a terminator
// at index 14, hence the 15-byte buffer.
constexpr unsigned long kSerialLen = 14;
// The entry type byte that marks the prints-left counter.
constexpr unsigned char kRibbonCounterPrintsLeft = 3;
// One type byte followed by a 4-byte big-endian count.
constexpr unsigned long kRibbonEntrySize = 5;

struct tagREGION_SUFFIX {
    unsigned char byRegion;
    const char* pszSuffix;
};
// Matched against payload byte 2 of CMD_QUERY_IDENTITY. The longest suffix, " CN2", is 4
// characters, so 23 version characters + 4 + terminator = 28 bytes.
const tagREGION_SUFFIX kRegionSuffixes[] = {
    {0x11, " GB"}, {0x12, " CN"}, {0x13, " NA"}, {0x14, " SA"},
    {0x15, " EU"}, {0x16, " IN"}, {0x17, " DB"}, {0x22, " CN2"},
};

// A failed status or alert query hands its exchange's result code on as
// the error state.
bool FailedForErrState(const tagQUERY_REPLY& Reply, unsigned long* pdwErrState)
{
    // On success *pdwErrState is left as the caller set it.
    if (Reply.Ok())
        return false;
    // The error state is a printer error state or, here, a link result:
    // the caller reports either as a job status.
    if (pdwErrState != nullptr)
        *pdwErrState = ToRaw(Reply.byRet);
    return true;
}

// Status bytes S0-S2 of a status reply.
struct tagSTATUS_BYTES {
    unsigned char by[3];
};
// Bytes the reply did not reach read as 0. A 1-byte reply gives S1 = S2 = 0, so it can only be
// judged on S0.
tagSTATUS_BYTES StatusBytes(const tagQUERY_REPLY& Reply)
{
    return {{Reply.At(0), Reply.At(1), Reply.At(2)}};
}

}  // namespace

// The payload pointer refers to the object's reply buffer, so any later exchange replaces the
// bytes it shows. The local non-const pointer is needed because GetRspData takes unsigned char**.
tagQUERY_REPLY CPrtCmd::LastReply(ELinkResult byRet)
{
    tagQUERY_REPLY Reply{byRet, nullptr, 0};
    unsigned char* pData = nullptr;
    GetRspData(&pData, &Reply.dwLen);
    Reply.pData = pData;
    return Reply;
}

tagQUERY_REPLY CPrtCmd::Query(unsigned short wCmd)
{
    return LastReply(DoCommand0(wCmd));
}

// pbyStatus must hold 3 bytes. Busy is decided before the early return, so a clean reply still
// carries it: S0 = 0x81 is clean and busy. S0 = 0x04 with S1 = S2 = 0 is not clean, has no alert
// and sets attention. S0 = 0x20 alone is not clean, yet has neither alert nor attention.
tagSTATUS_VERDICT DecideStatus(const unsigned char* pbyStatus)
{
    tagSTATUS_VERDICT Verdict{};
    Verdict.bClean = (pbyStatus[2] & STATUS_S2_ERROR) == 0 && (pbyStatus[1] & STATUS_S1_ERROR) == 0 &&
                     (pbyStatus[0] & STATUS_S0_ATTENTION) == 0;
    Verdict.bBusy = (pbyStatus[0] & STATUS_S0_BUSY) != 0;
    if (Verdict.bClean)
        return Verdict;
    // Only reached when not clean. Any S1/S2 error bit matches a rule, so falling through means
    // only S0 bits 2, 5 or 6 were set.
    for (const tagALERT_RULE& rule : kAlertRules) {
        if (pbyStatus[rule.byStatusIndex] & rule.byMask) {
            Verdict.wAlert = rule.wAlertCmd;
            return Verdict;
        }
    }
    // No alert bit: bit 2 of S0 alone is the attention state; bits 5 and 6
    // alone are no error.
    Verdict.bAttention = (pbyStatus[0] & STATUS_S0_ATTENTION_ONLY) != 0;
    return Verdict;
}

// Example: 02 | 01 00 00 00 05 | 03 00 00 01 2C with dwLen 11. The first entry has type 1. The
// second starts at 6, and 6 + 5 = 11 fits, so it gives true and 300. With dwLen 10 the second
// entry is cut, so the result is false and 0. A later type-3 entry overrides an earlier one.
bool FindRibbonPrintsLeft(const unsigned char* pData, unsigned long dwLen, unsigned long* pdwCount)
{
    bool bFound = false;
    unsigned long dwCount = 0;
    // A null or empty reply yields zero entries: false and a count of 0.
    const unsigned long dwEntries = pData != nullptr && dwLen > 0 ? pData[0] : 0;
    for (unsigned long i = 0; i < dwEntries; ++i) {
        const unsigned long dwPos = 1 + i * kRibbonEntrySize;
        // Break rather than skip, since every later entry lies further out.
        if (dwPos + kRibbonEntrySize > dwLen)
            break;
        const unsigned char* p = pData + dwPos;
        if (p[0] == kRibbonCounterPrintsLeft) {
            bFound = true;
            dwCount = static_cast<unsigned long>(p[1]) << 24 | static_cast<unsigned long>(p[2]) << 16 |
                      static_cast<unsigned long>(p[3]) << 8 | p[4];
        }
    }
    if (pdwCount != nullptr)
        *pdwCount = dwCount;
    return bFound;
}

// Discards the found flag, so "no entry" and "a count of 0" both give 0.
unsigned long DecodeRibbonPrintsLeft(const unsigned char* pData, unsigned long dwLen)
{
    unsigned long dwCount = 0;
    (void)FindRibbonPrintsLeft(pData, dwLen, &dwCount);
    return dwCount;
}

bool CPrtCmd::IsStatusClean(const unsigned char* pStatus) const
{
    return DecideStatus(pStatus).bClean;
}

// *pdwErrState is zeroed first, so the clean and S0-only paths report 0. A failed exchange reports
// its link code and returns 63; a missing payload returns 63 with state 0. Otherwise the result is
// CheckDeviceAlert's result for the chosen alert, 3115 for attention alone, or Clean when only S0
// bits 5/6 are set.
EDeviceStatus CPrtCmd::CheckDeviceStatus(unsigned long* pdwErrState)
{
    if (m_pLink == nullptr)
        return EDeviceStatus::NoLink;
    m_pLink->LOG_STRING(1, "==>Begin CheckDeviceStatus()\n");
    if (pdwErrState != nullptr)
        *pdwErrState = 0;

    const tagQUERY_REPLY Reply = Query(CMD_QUERY_STATUS);
    if (FailedForErrState(Reply, pdwErrState) || Reply.pData == nullptr)
        return PRT_STATUS_QUERY_FAILED;

    // Copied: the alert query below replaces the reply buffer.
    const tagSTATUS_BYTES Status = StatusBytes(Reply);
    // Returns before the end log line.
    if (IsStatusClean(Status.by))
        return EDeviceStatus::Clean;

    // Stays Clean when the error came only from S0 bits 5 or 6.
    EDeviceStatus dwReturn = EDeviceStatus::Clean;
    const tagSTATUS_VERDICT Verdict = DecideStatus(Status.by);
    if (Verdict.wAlert != 0)
        dwReturn = CheckDeviceAlert(Verdict.wAlert, pdwErrState);
    else if (Verdict.bAttention)
        dwReturn = PRT_STATUS_ATTENTION;
    m_pLink->LOG_STRING(1, "==>End CheckDeviceStatus(), dwReturn = %d,\n\n", static_cast<int>(dwReturn));
    return dwReturn;
}

// When the query fails, the link code goes to *pdwErrState and 63 is returned. On success the
// result is Clean and *pdwErrState is always set, with 0 meaning the printer reported no alert.
EDeviceStatus CPrtCmd::CheckDeviceAlert(unsigned short wAlertCmd, unsigned long* pdwErrState)
{
    if (m_pLink == nullptr)
        return EDeviceStatus::NoLink;
    m_pLink->LOG_STRING(1, "==>In CheckDeviceAlert()\n");

    const tagQUERY_REPLY Reply = Query(wAlertCmd);
    if (FailedForErrState(Reply, pdwErrState))
        return PRT_STATUS_QUERY_FAILED;
    unsigned long dwErrState = 0;
    if (Reply.pData == nullptr) {
        if (pdwErrState != nullptr)
            *pdwErrState = 0;
        m_pLink->LOG_STRING(1, "==>End CheckDeviceAlert(), dwErrState = 0x%08X,\n\n", 0u);
        return EDeviceStatus::Clean;
    }
    // Payload byte 0 of zero means no alert is active, so bytes 1 and beyond are not decoded.
    if (Reply.At(0) == 0) {
        if (pdwErrState != nullptr)
            *pdwErrState = 0;
        return EDeviceStatus::Clean;
    }

    // Bytes 1-3 form a 24-bit big-endian state: 00 12 34 gives 0x001234. Missing bytes count as 0.
    dwErrState = Reply.At(1) * 65536UL + Reply.At(2) * 256UL + Reply.At(3);
    // More than 8 bytes means byte 8 arrived, so the four characters are real payload rather than
    // At's zeros.
    if (Reply.dwLen > 8) {
        // Four hex digits at bytes 5-8 carry a 16-bit code that replaces the
        // 24-bit state when they make exactly two bytes.
        char szDigits[5] = {static_cast<char>(Reply.At(5)), static_cast<char>(Reply.At(6)),
                            static_cast<char>(Reply.At(7)), static_cast<char>(Reply.At(8)), '\0'};
        unsigned char byValue[8] = {};
        if (HexToValue(szDigits, byValue) == 2)
            dwErrState = byValue[0] * 256UL + byValue[1];
    }
    if (pdwErrState != nullptr)
        *pdwErrState = dwErrState;
    m_pLink->LOG_STRING(1, "==>End CheckDeviceAlert(), dwErrState = 0x%08X,\n\n",
                        static_cast<unsigned int>(dwErrState));
    return EDeviceStatus::Clean;
}

// The flag is ignored. A missing link, a failed exchange or a missing payload all read as "not
// busy", so callers cannot tell failure from idle.
bool CPrtCmd::IsBusy(bool /*bFlag*/)
{
    if (m_pLink == nullptr)
        return false;
    m_pLink->LOG_STRING(1, "==>In IsBusy()\n");
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_STATUS);
    if (!Reply.Ok() || Reply.pData == nullptr)
        return false;
    return (Reply.At(0) & STATUS_S0_BUSY) != 0;
}

// The loop only ends through a return. A failed exchange returns the link's code, widened.
// Otherwise the result is 1: when the busy bits 0x81 of S0 clear, when bStopOnError is set and the
// status is not clean, or when a cancel cuts the pause. A reply without payload just waits and
// polls again.
EDeviceStatus CPrtCmd::WaitBusy(unsigned long dwInterval, bool bStopOnError)
{
    if (m_pLink == nullptr)
        return PRT_WAIT_BUSY_DONE;
    m_pLink->LOG_STRING(1, "==>In WaitBusy()\n");
    for (;;) {
        const tagQUERY_REPLY Reply = Query(CMD_QUERY_STATUS);
        if (!Reply.Ok())
            return DeviceStatusOfExchange(Reply.byRet);
        if (Reply.pData != nullptr) {
            const tagSTATUS_BYTES Status = StatusBytes(Reply);
            // Checked before the busy bits, so an error ends the wait even while the printer is
            // still busy.
            if (bStopOnError && !IsStatusClean(Status.by))
                return PRT_WAIT_BUSY_DONE;
            if ((Status.by[0] & STATUS_S0_BUSY) == 0)
                return PRT_WAIT_BUSY_DONE;
        }
        // Cancelled: the caller's token tells it so.
        if (!SleepMs(dwInterval))
            return PRT_WAIT_BUSY_DONE;
    }
}

// The job id is payload bytes 1-2, big-endian: 00 01 2C gives 0x012C. It stays 0 when the exchange
// fails.
ELinkResult CPrtCmd::StartJob(unsigned short* pwJobId)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    ELinkResult byRet = DoCommand(CMD_START_JOB, nullptr, 3);
    unsigned short wJobId = 0;
    const tagQUERY_REPLY Reply = LastReply(byRet);
    if (Reply.Ok())
        wJobId = static_cast<unsigned short>(Reply.At(1) * 256 + Reply.At(2));
    if (pwJobId != nullptr)
        *pwJobId = wJobId;
    m_pLink->LOG_STRING(1, "==>StartJob:: return = 0x%02X, JobId = 0x%04X,\n\n", ToRaw(byRet), wJobId);
    return byRet;
}

ELinkResult CPrtCmd::EndJob(unsigned short wJobId)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // Example: job 0x012C goes out as 00 01 2C.
    const unsigned char byParams[3] = {0x00, static_cast<unsigned char>(wJobId >> 8),
                                       static_cast<unsigned char>(wJobId & 0xFF)};
    ELinkResult byRet = DoCommand(CMD_END_JOB, byParams, sizeof(byParams));
    m_pLink->LOG_STRING(1, "==>EndJob:: return = 0x%02X, JobID = 0x%04X,\n\n", ToRaw(byRet), wJobId);
    return byRet;
}

// Job 0x012C sends 00 01 2C 00 01; job 0 sends 00 00 00 00 00.
ELinkResult CPrtCmd::QueryJobCompleted(unsigned short wJobId)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // Job id 0 asks about no job in particular: the trailing 00 01 is left out.
    const unsigned char byParams[5] = {0x00, static_cast<unsigned char>(wJobId >> 8),
                                       static_cast<unsigned char>(wJobId & 0xFF), 0x00,
                                       static_cast<unsigned char>(wJobId != 0 ? 0x01 : 0x00)};
    ELinkResult byRet = DoCommand(CMD_QUERY_JOB_COMPLETED, byParams, sizeof(byParams));
    m_pLink->LOG_STRING(1, "==>QueryJobCompleted:: return = 0x%02X,\n\n", ToRaw(byRet));
    return byRet;
}

// The count is payload byte 0 (0-255) and is read whenever a payload exists, whatever byRet is.
// Without a payload, *plJobCount is left untouched.
ELinkResult CPrtCmd::QueryJobQueuedActive(unsigned short wJobId, long* plJobCount)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    const unsigned char byParams[3] = {0x00, static_cast<unsigned char>(wJobId >> 8),
                                       static_cast<unsigned char>(wJobId & 0xFF)};
    ELinkResult byRet = DoCommand(CMD_QUERY_JOB_QUEUED_ACTIVE, byParams, sizeof(byParams));
    if (m_wRspLen != 0 && plJobCount != nullptr)
        *plJobCount = m_byRspData[0];
    m_pLink->LOG_STRING(1, "==>QueryJobQueuedActive:: return = 0x%02X,\n\n", ToRaw(byRet));
    return byRet;
}

// The sequence is: list the queued/active jobs (id 0), keep that list, send device control with
// parameter 2, then require a clean status. After that, each suspended entry is resumed with a 500
// ms pause. An empty list returns 32 without device control. The result is the last resume's, or
// 32 when none was suspended.
ELinkResult CPrtCmd::ResumeAllSuspendedJob()
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    m_pLink->LOG_STRING(1, "==>In ResumeAllSuspendedJob(),\n");

    ELinkResult byRet = QueryJobQueuedActive(0, nullptr);
    if (byRet != RC_READ_OK)
        return byRet;
    unsigned char* pData = nullptr;
    unsigned long dwLen = 0;
    GetRspData(&pData, &dwLen);
    if (pData == nullptr || pData[0] == 0)
        return RC_READ_OK;

    // The job list is kept while the next commands replace the reply
    // buffer. Only the bytes that came are copied; a list that claims more
    // entries than came, or than the work area holds, is cut.
    unsigned char byJobList[kJobListArea] = {};
    // Example: dwLen 9 carrying a count byte of 3 holds two whole entries. The third reads as
    // zeros, and state 0 is not 3, so it is skipped.
    std::memcpy(byJobList, pData, dwLen < kJobListArea ? dwLen : kJobListArea);
    unsigned long dwEntries = byJobList[0];
    if (dwEntries > kMaxJobEntries)
        dwEntries = kMaxJobEntries;

    byRet = DoCommand1(CMD_DEVICE_CONTROL, 2);
    // A cancel in the device control's pause: no job is resumed.
    if (byRet != RC_READ_OK || m_bPauseCut)
        return byRet;
    // The status is asked for afresh, after the device control and its pause.
    const tagQUERY_REPLY Status = Query(CMD_QUERY_STATUS);
    if (!Status.Ok())
        return Status.byRet;
    if (!IsStatusClean(StatusBytes(Status).by))
        return PRT_RESUME_NOT_CLEAN;

    ELinkResult byResult = RC_READ_OK;
    for (unsigned long i = 0; i < dwEntries; ++i) {
        // Entry layout: byte 0 is unexamined, bytes 1-2 are the job id (sent as the resume
        // parameters), byte 3 is the state.
        const unsigned char* pEntry = byJobList + 1 + i * kJobEntrySize;
        if (pEntry[3] != kJobStateSuspended)
            continue;
        // Each call overwrites byResult, so only the last resume's code is returned.
        byResult = DoCommand3(CMD_RESUME_JOB, 0, pEntry[1], pEntry[2]);
        // A cancel ends the pause and the loop: no further job is resumed.
        if (!SleepMs(500))
            break;
    }
    m_pLink->LOG_STRING(1, "==>ResumeAllSuspendedJob:: return = 0x%02X,\n", ToRaw(byResult));
    return byResult;
}

// The values are payload bytes 0 and 1, 0 where the reply stopped short. On failure both outputs
// are left untouched.
ELinkResult CPrtCmd::QueryCalibrationValue(unsigned char* pbyValue1, unsigned char* pbyValue2)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_CALIBRATION);
    if (!Reply.Ok())
        return Reply.byRet;
    if (pbyValue1 != nullptr)
        *pbyValue1 = Reply.At(0);
    if (pbyValue2 != nullptr)
        *pbyValue2 = Reply.At(1);
    return RC_READ_OK;
}

// Outputs are cleared first, so any failure leaves a count of 0 and false. A payload without a
// type-3 entry still gives true with count 0; FindRibbonPrintsLeft separates that case.
ELinkResult CPrtCmd::QueryRibbonPrintsLeft(unsigned long* pdwCount, bool* pHasPayload)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    if (pdwCount != nullptr)
        *pdwCount = 0;
    if (pHasPayload != nullptr)
        *pHasPayload = false;
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_RIBBON_COUNTERS);
    if (!Reply.Ok())
        return Reply.byRet;
    if (pHasPayload != nullptr)
        *pHasPayload = Reply.HasPayload();
    if (pdwCount != nullptr)
        *pdwCount = DecodeRibbonPrintsLeft(Reply.pData, Reply.dwLen);
    return RC_READ_OK;
}

ELinkResult CPrtCmd::QueryRibbonCount(unsigned long* pdwCount)
{
    return QueryRibbonPrintsLeft(pdwCount, nullptr);
}

// State starts zeroed, so a failed exchange hands back false/0. Example: payload 05 00 83 00 08
// gives class 0x03 (high bit masked off) and state 0x0008, with MEDIA_STATE_REWIND set.
ELinkResult CPrtCmd::QueryMediaState(tagMEDIA_STATE* pState)
{
    tagMEDIA_STATE State{};
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_MEDIA);
    if (Reply.Ok()) {
        // More than 2 bytes means byte 2 arrived; more than 4 means bytes 3-4 did.
        if (Reply.pData != nullptr && Reply.dwLen > 2) {
            State.bHasClass = true;
            State.byRibbonClass = Reply.At(2) & 0x7F;
        }
        if (Reply.pData != nullptr && Reply.dwLen > 4) {
            State.bHasState = true;
            State.wState = static_cast<unsigned short>(Reply.At(3) << 8 | Reply.At(4));
        }
    }
    if (pState != nullptr)
        *pState = State;
    return Reply.byRet;
}

ELinkResult CPrtCmd::QueryRibbonCode(unsigned short* pwCode)
{
    unsigned short wCode = 0;
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_RIBBON_CODE);
    // Example: 12 34 gives 0x1234. A 3-byte reply gives 0.
    if (Reply.Ok() && Reply.pData != nullptr && Reply.dwLen == 2)
        wCode = static_cast<unsigned short>(Reply.At(0) << 8 | Reply.At(1));
    if (pwCode != nullptr)
        *pwCode = wCode;
    return Reply.byRet;
}

ELinkResult CPrtCmd::QueryPaperClass(unsigned char* pbyClass)
{
    // Whatever the result: the bytes of a reply cut short stay available.
    const tagQUERY_REPLY Reply = Query(CMD_QUERY_PAPER);
    // The class is payload byte 1; it is 0 when the reply ended before it.
    if (pbyClass != nullptr)
        *pbyClass = Reply.At(1);
    return Reply.byRet;
}

// Example: if byte 33 = 4, bytes 34-37 are skipped, byte 38 is the version length, and the text
// starts at byte 39. The version is written once the first query succeeds, but the returned code
// is the identity query's.
ELinkResult CPrtCmd::QueryFwVersion(char* pszVersion)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    // Returns before any exchange takes place.
    if (pszVersion == nullptr)
        return ELinkResult::Nothing;
    const tagQUERY_REPLY Info = Query(CMD_QUERY_FW_INFO);
    if (!Info.Ok())
        return Info.byRet;

    // Byte 33 is the length of a text that is skipped; the byte after that
    // text is the length of the version text, which follows it. The text is
    // cut to the work area; positions the reply did not reach count as 0.
    const unsigned long dwFirstLen = Info.At(33);
    unsigned long dwVersionLen = Info.At(34 + dwFirstLen);
    if (dwVersionLen > kFwVersionArea - 1)
        dwVersionLen = kFwVersionArea - 1;
    // Zero-filled with at most 23 characters written, so it is always terminated.
    char szVersion[kFwVersionArea] = {};
    for (unsigned long i = 0; i < dwVersionLen; ++i)
        szVersion[i] = static_cast<char>(Info.At(35 + dwFirstLen + i));
    std::strcpy(pszVersion, szVersion);

    const tagQUERY_REPLY Identity = Query(CMD_QUERY_IDENTITY);
    const unsigned char byRegion = Identity.At(2);
    for (const tagREGION_SUFFIX& region : kRegionSuffixes) {
        if (region.byRegion == byRegion) {
            std::strcat(pszVersion, region.pszSuffix);
            break;
        }
    }
    return Identity.byRet;
}

ELinkResult CPrtCmd::QuerySerial(char* pszSerial, unsigned long* pdwLen)
{
    if (m_pLink == nullptr)
        return RC_NO_LINK;
    ELinkResult byRet = DoCommand1(CMD_QUERY_SERIAL, static_cast<unsigned char>(kSerialLen));
    if (pszSerial != nullptr) {
        if (byRet == RC_READ_OK) {
            const tagQUERY_REPLY Reply = LastReply(byRet);
            // Bytes that did not arrive become 0, and *pdwLen is then strlen. Serial bytes "AB12"
            // followed by a zero byte report 4.
            for (unsigned long i = 0; i < kSerialLen; ++i)
                pszSerial[i] = static_cast<char>(Reply.At(i));
        }
        pszSerial[kSerialLen] = '\0';
    }
    if (pdwLen != nullptr)
        *pdwLen = pszSerial != nullptr ? std::strlen(pszSerial) : 0;
    return byRet;
}
