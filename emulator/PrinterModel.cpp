/*
 * Builds the reply the emulated printer sends for each frame. Answer first updates sheet, plane
 * and print state from the command. Payload then chooses the reply body: a raw scenario payload if
 * one exists, otherwise status rules and the status sequence, alert data, or a fixed layout per
 * code. Answer wraps that body in a 6-byte header and, when FindFault matches this occurrence of
 * the command, alters or withholds the reply. OnPrintData adds the byte count that decides whether
 * an end-of-job takes a print off the ribbon.
 */
#include "emulator/PrinterModel.h"

#include <algorithm>

namespace {

struct tagCMD_NAME {
    unsigned short wCode;
    const char* pszName;
};

// Searched linearly by CommandName, so the order of entries does not matter.
const tagCMD_NAME COMMAND_NAMES[] = {
    {0x0100, "CMD_QUERY_FW_INFO"},
    {0x0301, "CMD_DEVICE_CONTROL"},
    {0x0400, "CMD_QUERY_STATUS"},
    {0x0401, "CMD_QUERY_PAPER"},
    {0x0403, "CMD_QUERY_ALERT_0403"},
    {0x0405, "CMD_QUERY_ALERT_0405"},
    {0x0406, "CMD_QUERY_ALERT_0406"},
    {0x0407, "CMD_QUERY_ALERT_0407"},
    {0x0408, "CMD_QUERY_ALERT_0408"},
    {0x040A, "CMD_QUERY_ALERT_040A"},
    {0x040B, "CMD_QUERY_RIBBON_COUNTERS"},
    {0x040C, "CMD_QUERY_MEDIA"},
    {0x0500, "CMD_START_JOB"},
    {0x0501, "CMD_END_JOB"},
    {0x0502, "CMD_QUERY_JOB_COMPLETED"},
    {0x0503, "CMD_QUERY_JOB_QUEUED_ACTIVE"},
    {0x0510, "CMD_RESUME_JOB"},
    {0x8000, "CMD_GET_ERDC_DATA"},
    {0x8001, "CMD_QUERY_CALIBRATION"},
    {0x8007, "CMD_QUERY_SERIAL"},
    {0x8009, "CMD_QUERY_IDENTITY"},
    {0x800F, "CMD_QUERY_RIBBON_CODE"},
    {0x8100, "CMD_SUBLIMATION_FORMAT"},
    {0x8101, "CMD_HEATING_FALLBACK"},
    {0x8200, "CMD_PAGE_DATA_BEGIN"},
    {0x8201, "CMD_PAGE_DATA_END"},
    {0x8202, "CMD_PLANE1_BEGIN"},
    {0x8204, "CMD_PLANE2_BEGIN"},
    {0x8206, "CMD_PLANE3_BEGIN"},
    {0x8304, "CMD_HEATING_TABLE"},
    {0x8309, "CMD_PRINT_DATA"},
    {0x830B, "CMD_HEATING_DATA"},
};

// These codes are answered from the scenario's alerts map.
bool IsAlertQuery(unsigned short wCode)
{
    return wCode == 0x0403 || (wCode >= 0x0405 && wCode <= 0x0408) || wCode == 0x040A;
}

// Writes the low 16 bits of dw big-endian; a 32-bit value needs two calls, high word first.
void PushWord(std::vector<unsigned char>* p, unsigned long dw)
{
    p->push_back(static_cast<unsigned char>(dw >> 8));
    p->push_back(static_cast<unsigned char>(dw));
}

}  // namespace

const char* CommandName(unsigned short wCode)
{
    for (const tagCMD_NAME& c : COMMAND_NAMES)
        if (c.wCode == wCode)
            return c.pszName;
    // An unknown code gives an empty string, never null.
    return "";
}

CPrinterModel::CPrinterModel(const tagEMU_SCENARIO& scenario)
    : m_Scenario(scenario), m_vecRuleUsed(scenario.statusAfterPlane.size(), 0),
      m_State(FreshPrinterState(scenario))
{
}

// Rules are tried in order before the sequence. A rule applies only to its sheet (0 for any), only
// once its plane bit is set, and at most dwPolls times (0 for unlimited). Otherwise one poll is
// taken from the current step; e.g. steps of 2 and 1 polls answer polls 1-2 and then poll 3, and
// the default answers every poll after that.
std::vector<unsigned char> CPrinterModel::StatusPayload()
{
    // a rule tied to a plane already received wins
    for (size_t i = 0; i < m_Scenario.statusAfterPlane.size(); ++i) {
        const tagEMU_PLANE_RULE& rule = m_Scenario.statusAfterPlane[i];
        if (rule.dwSheet != 0 && rule.dwSheet != m_dwSheet)
            continue;
        if (!(m_uPlanesSeen & (1u << rule.nPlane)))
            continue;
        if (rule.dwPolls != 0 && m_vecRuleUsed[i] >= rule.dwPolls)
            continue;
        ++m_vecRuleUsed[i];
        return rule.byStatus;
    }
    while (m_nSeqStep < m_Scenario.statusSequence.size()) {
        const tagEMU_STATUS_STEP& step = m_Scenario.statusSequence[m_nSeqStep];
        if (m_dwSeqUsed < step.dwPolls) {
            if (++m_dwSeqUsed == step.dwPolls) {
                ++m_nSeqStep;
                m_dwSeqUsed = 0;
            }
            return step.byStatus;
        }
        // A step of 0 polls is passed over without using up a poll.
        ++m_nSeqStep;  // a step of 0 polls
        m_dwSeqUsed = 0;
    }
    return m_Scenario.byStatusDefault;
}

std::vector<unsigned char> CPrinterModel::Payload(unsigned short wCode)
{
    // A raw payload overrides every built answer, including status. It then takes no sequence step
    // and no job id.
    auto itRaw = m_Scenario.payloads.find(wCode);
    if (itRaw != m_Scenario.payloads.end())
        return itRaw->second;

    const tagEMU_SCENARIO& s = m_Scenario;
    std::vector<unsigned char> by;
    if (wCode == 0x0400)
        return StatusPayload();
    if (IsAlertQuery(wCode)) {
        tagEMU_ALERT alert;
        auto it = s.alerts.find(wCode);
        // An alert code missing from the map is answered with default tagEMU_ALERT values.
        if (it != s.alerts.end())
            alert = it->second;
        by = {alert.byCount, static_cast<unsigned char>(alert.dwState >> 16),
              static_cast<unsigned char>(alert.dwState >> 8), static_cast<unsigned char>(alert.dwState), 0};
        if (alert.bHasCode)
            by.insert(by.end(), alert.strCode.begin(), alert.strCode.end());
        return by;
    }
    switch (wCode) {
    case 0x0100:  // 33 bytes, a skipped text, then the version text, each after its length byte
        by.assign(33, 0);
        by.push_back(static_cast<unsigned char>(s.strFwFirst.size()));
        by.insert(by.end(), s.strFwFirst.begin(), s.strFwFirst.end());
        by.push_back(static_cast<unsigned char>(s.strFwVersion.size()));
        by.insert(by.end(), s.strFwVersion.begin(), s.strFwVersion.end());
        break;
    case 0x0401:
        by = {0, s.byPaperClass};
        break;
    case 0x040B:
        by.push_back(static_cast<unsigned char>(m_State.ribbonCounters.size()));
        for (const tagEMU_COUNTER& c : m_State.ribbonCounters) {
            by.push_back(c.byType);
            PushWord(&by, c.dwCount >> 16);
            PushWord(&by, c.dwCount);
        }
        break;
    case 0x040C:
        by = {0, 0, m_State.byRibbonClass};
        PushWord(&by, s.wRewindWord);
        break;
    case 0x0500:
        by.push_back(0);
        PushWord(&by, m_State.dwNextJobId);
        // The job id moves on by dwJobIdStep and wraps at 16 bits; e.g. 0xFFFF with step 1 becomes
        // 0.
        m_State.dwNextJobId = (m_State.dwNextJobId + s.dwJobIdStep) & 0xFFFF;
        break;
    case 0x0503:
        by.push_back(static_cast<unsigned char>(s.jobList.size()));
        for (const tagEMU_JOB_ENTRY& e : s.jobList) {
            by.push_back(0);
            PushWord(&by, e.wId);
            by.push_back(e.byState);
        }
        break;
    case 0x8000:
        if (s.bErdcPayload)
            by = s.byErdcPayload;
        else
            by.assign(s.dwErdcLength, 0);
        // Bit 7 of byte 19 is set only when the payload reaches that byte.
        if (s.bErdcAlternate && by.size() > 19)
            by[19] |= 0x80;
        break;
    case 0x8001:
        by = {s.byCalib1, s.byCalib2};
        break;
    case 0x8007:
        by.assign(s.strSerial.begin(), s.strSerial.end());
        by.resize(14, 0);
        break;
    case 0x8009:
        PushWord(&by, s.wIdentity);
        by.push_back(s.byRegion);
        break;
    case 0x800F:
        PushWord(&by, m_State.wRibbonCode);
        break;
    // Other codes get an empty payload, so the reply is the header alone.
    default:
        break;
    }
    return by;
}

// dwNth 0 counts as 1, and the first matching fault in scenario order wins. E.g. dwNth 3 with
// dwTimes 2 matches occurrences 3 and 4; dwTimes 0 matches every later occurrence too.
const tagEMU_FAULT* CPrinterModel::FindFault(unsigned short wCode, unsigned long dwOccurrence) const
{
    for (const tagEMU_FAULT& f : m_Scenario.faults) {
        if (f.wCommand != wCode)
            continue;
        unsigned long dwFirst = f.dwNth ? f.dwNth : 1;
        if (dwOccurrence < dwFirst)
            continue;
        if (f.dwTimes != 0 && dwOccurrence - dwFirst >= f.dwTimes)
            continue;
        return &f;
    }
    return nullptr;
}

void CPrinterModel::Answer(const tagEMU_FRAME& frame, tagEMU_REPLY* pReply)
{
    unsigned short wCode = frame.wCode;
    // Counted from 1 per code, before the fault lookup, including frames that end up with no
    // reply.
    unsigned long dwOccurrence = ++m_mapOccurrences[wCode];

    // state changes the frame brings, before the answer is made
    switch (wCode) {
    case 0x8100:
        ++m_dwSheet;
        m_uPlanesSeen = 0;
        m_nPlane = 0;
        m_dwPrintBytes = 0;
        break;
    case 0x8202:
    case 0x8204:
    case 0x8206:
        // 0x8202, 0x8204 and 0x8206 give planes 1, 2 and 3; StatusPayload tests the matching bit.
        m_nPlane = (wCode - 0x8200) / 2;
        m_uPlanesSeen |= 1u << m_nPlane;
        break;
    case 0x0501:
        // a finished sheet takes one print off the ribbon
        if (m_dwPrintBytes > 0) {
            m_State.dwSheetsPrinted = (m_State.dwSheetsPrinted + 1) & 0xFFFFFFFFul;
            if (m_Scenario.bConsumePrints)
                for (tagEMU_COUNTER& c : m_State.ribbonCounters)
                    if (c.byType == 3 && c.dwCount > 0)
                        --c.dwCount;
        }
        m_dwPrintBytes = 0;
        break;
    default:
        break;
    }

    std::vector<unsigned char> byPayload = Payload(wCode);
    if (byPayload.size() > EMU_MAX_PAYLOAD)
        byPayload.resize(EMU_MAX_PAYLOAD);
    // The length counts from byte 3: status byte, two code bytes and the payload; e.g. a 2-byte
    // payload gives 5.
    unsigned long dwLen = byPayload.size() + 3;
    std::vector<unsigned char>& by = pReply->byReply;
    // One allocation for the whole reply: header and payload.
    by.clear();
    by.reserve(6 + byPayload.size());
    const unsigned char byHeader[6] = {0xA5, static_cast<unsigned char>(dwLen >> 8), static_cast<unsigned char>(dwLen),
                                       0x00, static_cast<unsigned char>(wCode >> 8), static_cast<unsigned char>(wCode)};
    by.assign(byHeader, byHeader + 6);
    by.insert(by.end(), byPayload.begin(), byPayload.end());
    pReply->bSend = true;
    pReply->bWellFormed = true;
    pReply->pszFault = nullptr;

    const tagEMU_FAULT* pFault = FindFault(wCode, dwOccurrence);
    if (!pFault)
        return;
    // Faults change the built reply. bSend says whether any bytes go out, and bWellFormed whether
    // the host would read a valid reply.
    pReply->pszFault = FaultKindName(pFault->nKind);
    switch (pFault->nKind) {
    case EMU_FAULT_NO_REPLY:
        by.clear();
        pReply->bSend = false;
        pReply->bWellFormed = false;
        break;
    case EMU_FAULT_SHORT:
        // A dwSend at or above the reply length leaves the reply whole and well formed; a dwSend
        // of 0 sends nothing.
        if (pFault->dwSend < by.size()) {
            by.resize(pFault->dwSend);
            pReply->bWellFormed = false;
        }
        pReply->bSend = !by.empty();
        break;
    case EMU_FAULT_BAD_START:
        by[0] = pFault->byStart;
        pReply->bWellFormed = pFault->byStart == 0xA5;
        break;
    case EMU_FAULT_BAD_LENGTH:
        by[1] = static_cast<unsigned char>(pFault->dwLengthField >> 8);
        by[2] = static_cast<unsigned char>(pFault->dwLengthField);
        // The reply counts as well formed only when the forced value equals the real length.
        pReply->bWellFormed = pFault->dwLengthField == dwLen;
        break;
    case EMU_FAULT_ERROR_STATUS:
        // A whole reply whose status byte (0 in every normal reply) says
        // something went wrong.
        by[3] = pFault->byStatus;
        break;
    }
}

// Added up per sheet; reset at 0x8100 and 0x0501.
void CPrinterModel::OnPrintData(unsigned long dwBytes)
{
    m_dwPrintBytes += dwBytes;
}
