// The maintenance operations of the command filter: the printer's state and
// ribbon level, its firmware and serial number, and resuming the printer
// jobs it holds suspended. None of them prints.
#include "job/OneJob.h"

#include <cstring>

#include "base/PaperTable.h"
#include "job/PrinterProbe.h"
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

EJobStatus COneJob::ReportPrinterState(const tagPAPER_CODE* pPaper)
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    Progress("Asking the printer for its state");

    // The ribbon level is the point of the report: the ribbon and the paper
    // are asked whatever the status said, unless the printer could not be
    // asked at all (the failed exchange's code is the result).
    CPrinterProbe Probe(*m_pCmd, *m_pSink);
    const tagPRINTER_READINGS Readings = Probe.ReadAll();
    if (IsCanceled())
        return kStatusCanceled;
    if (Readings.Status.Unreachable())
        return StatusOfPrinterError(Readings.Status.dwErrState);
    Probe.Report(Probe.Judge(Readings, pPaper));
    return kStatusOk;
}

EJobStatus COneJob::ReportFirmware()
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    char szVersion[kFirmwareTextSize] = {};
    const ELinkResult byVersion = m_pCmd->QueryFwVersion(szVersion);
    char szSerial[kSerialTextSize] = {};
    unsigned long dwSerialLen = 0;
    const ELinkResult bySerial = m_pCmd->QuerySerial(szSerial, &dwSerialLen);
    if (IsCanceled())
        return kStatusCanceled;
    // The version query ends with the identity query (its region); the
    // version text may have come although that one failed.
    if (szVersion[0] == '\0' && szSerial[0] == '\0' && byVersion != RC_READ_OK)
        return StatusOfExchange(byVersion);
    if (szVersion[0] == '\0' && szSerial[0] == '\0' && bySerial != RC_READ_OK)
        return StatusOfExchange(bySerial);
    MakePrintable(szVersion);
    MakePrintable(szSerial);
    Progress("Printer firmware %s, serial number %s", szVersion, szSerial);
    m_pSink->PrinterIdentity(szVersion, szSerial);
    return kStatusOk;
}

EJobStatus COneJob::ResumeSuspendedJobs()
{
    (void)Begin();
    if (IsCanceled())
        return kStatusCanceled;
    Progress("Resuming the printer's suspended jobs");
    const ELinkResult byResult = m_pCmd->ResumeAllSuspendedJob();
    if (IsCanceled())
        return kStatusCanceled;
    if (byResult == PRT_RESUME_NOT_CLEAN) {
        Progress("The printer reports a problem: its suspended jobs stay suspended");
        return ReportPrinterState(nullptr);
    }
    if (byResult != RC_READ_OK)
        return StatusOfExchange(byResult);
    Progress("No printer job is left suspended");
    return kStatusOk;
}
