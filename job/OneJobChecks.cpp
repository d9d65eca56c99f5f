// Checks made before a sheet is sent and after each of its planes.
#include "job/OneJob.h"

#include <unistd.h>

#include "filter/CupsReport.h"
#include "protocol/PrtCmd.h"

namespace {

// Ribbon class the paper layout needs; 0 for codes no ribbon serves.
unsigned char ExpectedRibbonClass(unsigned char byPaperType)
{
    switch (byPaperType) {
    case 9: case 10: case 11: case 14: case 15: case 27:
        return 4;
    case 3: case 4: case 17: case 21:
        return 1;
    case 6: case 20:
        return 2;
    default:
        return 0;
    }
}

// The pause between status polls, taken in short slices so that a cancel
// ends the wait at once. False when the job was cancelled.
bool PausePoll()
{
    constexpr int kSlices = 20;  // 20 x 50 ms = 1 s
    for (int i = 0; i < kSlices; ++i) {
        if (IsCancelRequested())
            return false;
        usleep(50 * 1000);
    }
    return !IsCancelRequested();
}

} // namespace

unsigned long COneJob::CheckPrinterStatus()
{
    unsigned long dwStatus = 0;
    bool bToldBusy = false;
    for (;;) {
        if (m_pCmd->CheckDeviceStatus(&dwStatus) != 0)
            return dwStatus;
        if (!m_pCmd->IsBusy(false))
            return dwStatus;
        if (!bToldBusy) {
            ReportInfo("Waiting for the printer (busy)");
            bToldBusy = true;
        }
        if (!PausePoll())
            return kStatusCanceled;
    }
}

unsigned long COneJob::CheckRealRibbon()
{
    const unsigned char byExpected = ExpectedRibbonClass(m_JobProperty.byPaperType);
    unsigned char* pData = nullptr;
    unsigned long dwLen = 0;

    // A reply too short to hold the class byte counts as no ribbon.
    unsigned char byLoaded = 0;
    if (m_pCmd->DoCommand0(CMD_QUERY_MEDIA) == RC_READ_OK) {
        m_pCmd->GetRspData(&pData, &dwLen);
        if (pData != nullptr && dwLen > 2)
            byLoaded = pData[2] & 0x7F;
    }

    unsigned long dwResult = 0;
    if (byExpected == 4 && (byLoaded == 3 || byLoaded == 4))
        dwResult = 0;
    else if (byLoaded == 0)
        dwResult = 0x80004;
    else if (byLoaded != byExpected)
        dwResult = 0x80200;

    m_wRibbonCode = 0;
    if (m_pCmd->DoCommand0(CMD_QUERY_RIBBON_CODE) == RC_READ_OK) {
        m_pCmd->GetRspData(&pData, &dwLen);
        if (pData != nullptr && dwLen == 2)
            m_wRibbonCode = static_cast<unsigned short>(pData[0] << 8 | pData[1]);
    }

    // Counter entries are read as far as the reply holds whole entries.
    unsigned long dwRemaining = 0;
    if (m_pCmd->DoCommand0(CMD_QUERY_RIBBON_COUNTERS) == RC_READ_OK) {
        m_pCmd->GetRspData(&pData, &dwLen);
        if (pData != nullptr && dwLen > 0) {
            const unsigned long dwEntries = pData[0];
            for (unsigned long k = 0; k < dwEntries && 1 + 5 * (k + 1) <= dwLen; ++k) {
                const unsigned char* p = pData + 1 + 5 * k;
                if (p[0] == 3)
                    dwRemaining = static_cast<unsigned long>(p[1]) << 24 | static_cast<unsigned long>(p[2]) << 16 |
                                  static_cast<unsigned long>(p[3]) << 8 | p[4];
            }
            ReportRibbonLevel(dwRemaining);
        }
    }

    if (dwResult == 0 && dwRemaining == 0)
        dwResult = 0x80103;
    return dwResult;
}

unsigned long COneJob::CheckRealPaper()
{
    const unsigned char byExpected =
        (m_JobProperty.byPaperType == 6 || m_JobProperty.byPaperType == 20) ? 2 : 1;
    // A reply cut short still counts by the bytes that did arrive.
    m_pCmd->DoCommand0(CMD_QUERY_PAPER);
    unsigned char* pData = nullptr;
    unsigned long dwLen = 0;
    m_pCmd->GetRspData(&pData, &dwLen);
    const unsigned char byLoaded = (pData != nullptr && dwLen > 1) ? pData[1] : 0;
    if (byLoaded == 0)
        return 0x8008;
    if (byLoaded != byExpected)
        return 0x8010;
    return 0;
}
