#pragma once

#include <pappl/pappl.h>

#include "base/CancelToken.h"
#include "base/StatusCodes.h"
#include "job/RibbonScale.h"
#include "job/StatusSink.h"

#include <string>
#include <vector>

// The job's cancel token: asks PAPPL whether the job was cancelled.
class CPapplCancelToken final : public CCancelToken {
public:
    explicit CPapplCancelToken(pappl_job_t* pJob) : m_pJob(pJob) {}
    bool IsCanceled() const override { return m_pJob != nullptr && papplJobIsCanceled(m_pJob); }

private:
    pappl_job_t* m_pJob;  // not owned
};

// The printer-state-reasons bit of a status code of the checks or of a
// printer error state: the nearest IPP keyword PAPPL 1.3.1 can report.
//   - paper out or missing: media-empty; paper of another kind: media-needed;
//   - ribbon used up, or none loaded: marker-supply-empty (PAPPL has no
//     marker-supply-missing);
//   - a ribbon of another kind (the loaded one is usable, just not for this
//     layout): media-needed, a media kit to change, never "Out of ink";
//   - door or cover open: cover-open (see PapplReportableBit);
//   - a jam: media-jam; anything else: none.
// The printer's own text for the status goes with it as the message (the
// job's, and the printer's on the V93m page).
pappl_preason_t PapplReasonBitForStatus(EJobStatus dwStatus);

// PAPPL 1.3.1 reports printer-state-reasons only for the bits up to
// toner-low: a later bit (door-open) makes the attribute vanish from
// Get-Printer-Attributes and the web page. This is the one place that
// works around it: a later bit becomes the nearest reportable one
// (door-open is reported as cover-open).
pappl_preason_t PapplReportableBit(pappl_preason_t uBit);

// Every bit the sink raises for a problem (marker-supply-low aside, which
// follows the ribbon count alone).
pappl_preason_t PapplAllReasonBits();


// The printer's own texts of the problems the last check found, newest
// last, for the V93m page; empty when the printer was ready.
std::vector<std::string> LastPrinterProblems(pappl_printer_t* pPrinter);

// The ribbon as a PAPPL supply, its level on the ribbon scale
// (job/RibbonScale.h).
pappl_supply_t RibbonSupply(unsigned long dwPrintsLeft);

// The status sink of the printer application: printer-state-reasons and
// supplies on the printer, progress and failure texts as the job's state
// message. pJob is null for the status queries between jobs.
class CPapplStatusSink final : public CStatusSink {
public:
    CPapplStatusSink(pappl_printer_t* pPrinter, pappl_job_t* pJob) : m_pPrinter(pPrinter), m_pJob(pJob) {}

    void Progress(const char* pszText) override;
    void PrinterProblem(EJobStatus dwStatus) override;
    void PrinterReady() override;
    void RibbonLevel(unsigned long dwPrintsLeft) override;
    // To the job's log (or the printer's between jobs) at warning level.
    void Warning(const char* pszText) override;
    // To the job's log (or the printer's) at debug level.
    void Debug(const char* pszText) override;
    void Page(int nPage, int nCopies) override;
    // The status's text as the job's message, followed by the detail
    // ProblemDetail gave for that status (as the CUPS filter's two ERROR
    // lines), so both front ends word a ribbon that does not fit alike.
    void JobError(EJobStatus dwStatus) override;
    void ProblemDetail(EJobStatus dwStatus, const char* pszText) override;

private:
    pappl_printer_t* m_pPrinter;  // not owned
    pappl_job_t* m_pJob;          // not owned, may be null
    EJobStatus m_dwDetailStatus = kStatusOk;
    std::string m_strDetail;
};
