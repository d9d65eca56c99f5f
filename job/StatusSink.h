#pragma once

#include "base/StatusCodes.h"

// Where the engine's reports go. Each front end has its own: the CUPS
// filter writes the scheduler's "INFO:", "STATE:", "ATTR:", "PAGE:" and
// "ERROR:" lines; a printer application sets its printer's state, state
// message and supplies; tests record the reports as values.
class CStatusSink {
public:
    // Progress for a person ("Sending plane 1 of 3").
    virtual void Progress(const char* pszText) = 0;
    // The printer has the problem the status code stands for (paper,
    // ribbon, cover, jam): raise the matching printer-state reason.
    virtual void PrinterProblem(EJobStatus dwStatus) = 0;
    // The printer passed its checks: take back every reason the engine can
    // raise, including those an earlier job left standing.
    virtual void PrinterReady() = 0;
    // Prints left on the ribbon, as the printer counts them.
    virtual void RibbonLevel(unsigned long dwPrintsLeft) = 0;
    // A page was read (1-based) with its copy count.
    virtual void Page(int nPage, int nCopies) = 0;
    // The job ends with this status (non-zero, not a cancel).
    virtual void JobError(EJobStatus dwStatus) = 0;
    // More for a person about a problem that may end the job (which ribbon
    // is loaded and what it prints, for a ribbon that does not fit): given
    // when the check finds it, before JobError of the same status. Front
    // ends show it with the job's error; sinks that show no error ignore it.
    virtual void ProblemDetail(EJobStatus dwStatus, const char* pszText)
    {
        (void)dwStatus;
        (void)pszText;
    }
    // Something went wrong that the job works around, for the log: a
    // printer exchange whose broken reply a judgement then reads as "none"
    // or "0" ("The ribbon code query (0x800F) failed: ..."). The job goes
    // on as the judgement says. Sinks without a log ignore it.
    virtual void Warning(const char* pszText) { (void)pszText; }
    // A line of the engine's debug channel: the printer link's log (each
    // exchange's outcome and first bytes) and the steps a sheet went on
    // after. Sinks without a debug log ignore it.
    virtual void Debug(const char* pszText) { (void)pszText; }
    // The printer's firmware version and serial number (printable ASCII),
    // as a maintenance report found them: a front end keeps them where
    // people can look them up after the job (the progress text is gone
    // once the job ends). Front ends without such a place ignore them.
    virtual void PrinterIdentity(const char* pszFirmware, const char* pszSerial)
    {
        (void)pszFirmware;
        (void)pszSerial;
    }

protected:
    CStatusSink() = default;
    ~CStatusSink() = default;
    CStatusSink(const CStatusSink&) = default;
    CStatusSink& operator=(const CStatusSink&) = default;
};

// Takes every report and keeps none.
class CNullStatusSink final : public CStatusSink {
public:
    void Progress(const char*) override {}
    void PrinterProblem(EJobStatus) override {}
    void PrinterReady() override {}
    void RibbonLevel(unsigned long) override {}
    void Page(int, int) override {}
    void JobError(EJobStatus) override {}
};
