// Checks made before a sheet is sent and after each of its planes, through
// the printer probe (job/PrinterProbe.h).
#include "job/OneJob.h"

#include <algorithm>

#include "base/PaperTable.h"
#include "job/PrinterProbe.h"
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

EJobStatus COneJob::CheckPrinterStatus()
{
    CPrinterProbe Probe(*m_pCmd, *m_pSink);
    bool bToldBusy = false;
    for (;;) {
        // A failed exchange or an error state ends the wait at once; the
        // printer is polled again only while it says it is busy.
        const tagSTATUS_READING Status = Probe.ReadStatus();
        if (!Status.bBusy)
            return StatusOfPrinterError(Status.dwErrState);
        if (!bToldBusy) {
            Progress("Waiting for the printer (busy)");
            bToldBusy = true;
        }
        if (!PausePoll())
            return kStatusCanceled;
    }
}

EJobStatus COneJob::CheckRealRibbon()
{
    CPrinterProbe Probe(*m_pCmd, *m_pSink);
    const tagRIBBON_READING Ribbon = Probe.ReadRibbon();
    // The level reported now; the prints made from here on are taken off
    // it when the job ends (ReportRibbonAfterJob).
    if (Ribbon.bHasCounters) {
        m_bCountersRead = true;
        m_dwCountedPrintsLeft = Ribbon.dwPrintsLeft;
        m_dwPrintsSinceCount = 0;
    }
    // A cancel can cut an exchange short: its broken reply is no news.
    if (IsCanceled())
        return kStatusCanceled;
    // The ribbon code picks the colour table and the heat file; it is
    // refreshed whatever the verdict.
    m_wRibbonCode = Probe.JudgeRibbonCode(Ribbon);
    return Probe.JudgeRibbon(Ribbon, &GetPaperCode(m_JobProperty.byPaperType));
}

EJobStatus COneJob::CheckRealPaper()
{
    CPrinterProbe Probe(*m_pCmd, *m_pSink);
    const tagPAPER_READING Paper = Probe.ReadPaper();
    if (IsCanceled())
        return kStatusCanceled;
    return Probe.JudgePaper(Paper, &GetPaperCode(m_JobProperty.byPaperType));
}

bool COneJob::QueryAlternateBit()
{
    return CPrinterProbe(*m_pCmd, *m_pSink).ReadAlternateBit();
}

void COneJob::ReportRibbonAfterJob()
{
    if (!m_bCountersRead || m_dwPrintsSinceCount == 0)
        return;
    // Each copy of a printer job that ran to its end takes one print off
    // the ribbon; the printer is not asked again.
    m_dwCountedPrintsLeft -= std::min(m_dwPrintsSinceCount, m_dwCountedPrintsLeft);
    m_dwPrintsSinceCount = 0;
    m_pSink->RibbonLevel(m_dwCountedPrintsLeft);
}
