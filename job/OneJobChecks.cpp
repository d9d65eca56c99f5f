// Checks made before a sheet is sent and after each of its planes.
#include "job/OneJob.h"

#include "base/PaperTable.h"
#include "job/CheckVerdicts.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

bool COneJob::PausePoll()
{
    constexpr int kSlices = 20;  // 20 x 50 ms = 1 s
    for (int i = 0; i < kSlices; ++i) {
        if (IsCanceled())
            return false;
        m_pUsbLink->Pause(50);
    }
    return !IsCanceled();
}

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
            Progress("Waiting for the printer (busy)");
            bToldBusy = true;
        }
        if (!PausePoll())
            return kStatusCanceled;
    }
}

void COneJob::ReadRibbon(unsigned char* pbyLoaded, unsigned long* pdwPrintsLeft)
{
    // A reply too short to hold the class byte counts as no ribbon.
    tagMEDIA_STATE Media{};
    *pbyLoaded = m_pCmd->QueryMediaState(&Media) == RC_READ_OK ? Media.byRibbonClass : 0;

    // The ribbon code decides the colour table and the heat file.
    (void)m_pCmd->QueryRibbonCode(&m_wRibbonCode);

    // The counters are asked whatever the class said; a failed exchange
    // leaves the count at 0.
    unsigned long dwPrintsLeft = 0;
    bool bHasCounters = false;
    if (m_pCmd->QueryRibbonPrintsLeft(&dwPrintsLeft, &bHasCounters) != RC_READ_OK)
        dwPrintsLeft = 0;
    else if (bHasCounters)
        m_pSink->RibbonLevel(dwPrintsLeft);
    *pdwPrintsLeft = dwPrintsLeft;
}

unsigned long COneJob::CheckRealRibbon()
{
    const tagPAPER_CODE& Paper = GetPaperCode(m_JobProperty.byPaperType);
    unsigned char byLoaded = 0;
    unsigned long dwPrintsLeft = 0;
    ReadRibbon(&byLoaded, &dwPrintsLeft);
    return RibbonVerdict(Paper, byLoaded, dwPrintsLeft);
}

unsigned long COneJob::CheckRealPaper()
{
    unsigned char byLoaded = 0;
    // A reply cut short still counts by the bytes that did arrive, so the
    // exchange's result is not looked at.
    (void)m_pCmd->QueryPaperClass(&byLoaded);
    return PaperVerdict(GetPaperCode(m_JobProperty.byPaperType), byLoaded);
}
