// The maintenance operations of the command filter: the printer's state and
// ribbon level, its firmware and serial number, and resuming the printer
// jobs it holds suspended. None of them prints.
#include "job/OneJob.h"

#include <cstring>

#include "base/PaperTable.h"
#include "job/CheckVerdicts.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

namespace {

// Room for the firmware text of QueryFwVersion (23 characters and a region
// suffix of up to 4) and for the 14-character serial number.
constexpr std::size_t kFirmwareTextSize = 28;
constexpr std::size_t kSerialTextSize = 15;

// Makes a text from the printer safe to show on one status line: every byte
// that is not printable ASCII becomes '?' (a line break would start a
// status line of the printer's choosing), trailing blanks go. An empty text
// becomes "unknown".
void MakePrintable(char* pszText)
{
    std::size_t nLen = std::strlen(pszText);
    for (std::size_t i = 0; i < nLen; ++i) {
        const unsigned char ch = static_cast<unsigned char>(pszText[i]);
        if (ch < 0x20 || ch > 0x7E)
            pszText[i] = '?';
    }
    while (nLen > 0 && pszText[nLen - 1] == ' ')
        pszText[--nLen] = '\0';
    if (nLen == 0)
        std::strcpy(pszText, "unknown");
}

} // namespace

unsigned long COneJob::ReportPrinterState(const tagPAPER_CODE* pPaper)
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    Progress("Asking the printer for its state");

    // A failed exchange sets the error state to the exchange's code: the
    // printer could not be asked. A status without payload, or the
    // attention state, leaves it 0 and counts as no error, as in a print.
    unsigned long dwErrState = 0;
    const unsigned long dwResult = m_pCmd->CheckDeviceStatus(&dwErrState);
    if ((dwResult == PRT_STATUS_QUERY_FAILED || dwResult == RC_NO_LINK) && dwErrState != 0)
        return IsCanceled() ? kStatusCanceled : dwErrState;

    // The ribbon level is the point of the report: the ribbon and the paper
    // are asked whatever the status said.
    unsigned char byRibbon = 0;
    unsigned long dwPrintsLeft = 0;
    ReadRibbon(&byRibbon, &dwPrintsLeft);
    unsigned char byPaper = 0;
    // A reply cut short still counts by the bytes that did arrive.
    (void)m_pCmd->QueryPaperClass(&byPaper);
    if (IsCanceled())
        return kStatusCanceled;

    const unsigned long dwFound[] = {
        dwErrState,
        pPaper != nullptr ? RibbonVerdict(*pPaper, byRibbon, dwPrintsLeft)
                          : RibbonPresenceVerdict(byRibbon, dwPrintsLeft),
        pPaper != nullptr ? PaperVerdict(*pPaper, byPaper) : PaperPresenceVerdict(byPaper),
    };
    bool bProblem = false;
    for (unsigned long dwStatus : dwFound) {
        if (dwStatus == 0)
            continue;
        bProblem = true;
        m_pSink->PrinterProblem(dwStatus);
        char szMessage[kStatusMessageSize] = {};
        GetStatusMessage(dwStatus, szMessage);
        Progress("%s", szMessage);
    }
    if (!bProblem) {
        m_pSink->PrinterReady();
        Progress("The printer is ready");
    }
    return 0;
}

unsigned long COneJob::ReportFirmware()
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    char szVersion[kFirmwareTextSize] = {};
    const unsigned char byVersion = m_pCmd->QueryFwVersion(szVersion);
    char szSerial[kSerialTextSize] = {};
    unsigned long dwSerialLen = 0;
    const unsigned char bySerial = m_pCmd->QuerySerial(szSerial, &dwSerialLen);
    if (IsCanceled())
        return kStatusCanceled;
    // The version query ends with the identity query (its region); the
    // version text may have come although that one failed.
    if (szVersion[0] == '\0' && szSerial[0] == '\0' && byVersion != RC_READ_OK)
        return byVersion;
    if (szVersion[0] == '\0' && szSerial[0] == '\0' && bySerial != RC_READ_OK)
        return bySerial;
    MakePrintable(szVersion);
    MakePrintable(szSerial);
    Progress("Printer firmware %s, serial number %s", szVersion, szSerial);
    m_pSink->PrinterIdentity(szVersion, szSerial);
    return 0;
}

unsigned long COneJob::ResumeSuspendedJobs()
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    Progress("Resuming the printer's suspended jobs");
    const unsigned char byResult = m_pCmd->ResumeAllSuspendedJob();
    if (IsCanceled())
        return kStatusCanceled;
    if (byResult == PRT_RESUME_NOT_CLEAN) {
        Progress("The printer reports a problem: its suspended jobs stay suspended");
        return ReportPrinterState(nullptr);
    }
    if (byResult != RC_READ_OK)
        return byResult;
    Progress("No printer job is left suspended");
    return 0;
}
