#pragma once

#include <pappl/pappl.h>

#include "base/CancelToken.h"
#include "base/StatusCodes.h"
#include "job/StatusSink.h"

// The job's cancel token: asks PAPPL whether the job was cancelled.
class CPapplCancelToken final : public CCancelToken {
public:
    explicit CPapplCancelToken(pappl_job_t* pJob) : m_pJob(pJob) {}
    bool IsCanceled() const override { return m_pJob != nullptr && papplJobIsCanceled(m_pJob); }

private:
    pappl_job_t* m_pJob;  // not owned
};

// The printer-state-reasons bit of a reason. PAPPL has no
// marker-supply-missing bit: a missing or mismatched ribbon is reported as
// marker-supply-empty, the state that also stops the printer for want of a
// usable ribbon, and the job's state message says exactly what is wrong.
pappl_preason_t PapplReasonBit(EPrinterReason eReason);
// Every bit the sink raises.
pappl_preason_t PapplAllReasonBits();

// The ribbon's level in percent, from the prints left on it, as the CUPS
// filter reports it in marker-levels.
int RibbonLevelPercent(unsigned long dwPrintsLeft);
// The ribbon as a PAPPL supply.
pappl_supply_t RibbonSupply(unsigned long dwPrintsLeft);

// The status sink of the printer application: printer-state-reasons and
// supplies on the printer, progress and failure texts as the job's state
// message. pJob is null for the status queries between jobs.
class CPapplStatusSink final : public CStatusSink {
public:
    CPapplStatusSink(pappl_printer_t* pPrinter, pappl_job_t* pJob) : m_pPrinter(pPrinter), m_pJob(pJob) {}

    void Progress(const char* pszText) override;
    void PrinterProblem(unsigned long dwStatus) override;
    void PrinterReady() override;
    void RibbonLevel(unsigned long dwPrintsLeft) override;
    void Page(int nPage, int nCopies) override;
    void JobError(unsigned long dwStatus) override;

private:
    pappl_printer_t* m_pPrinter;  // not owned
    pappl_job_t* m_pJob;          // not owned, may be null
};
