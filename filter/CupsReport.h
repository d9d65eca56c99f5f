#pragma once

#include <cstdio>
#include <string>

#include "base/CancelToken.h"
#include "base/StatusCodes.h"
#include "job/StatusSink.h"

// What the filter tells the CUPS scheduler, in the line forms cupsd reads
// from a filter's standard error: "PAGE:", "ERROR:", "INFO:" progress,
// "STATE:" printer-state reasons and "ATTR:" ribbon supply levels.

// The filter's cancel token: set by SIGTERM. The filter's only global state,
// as a signal handler needs one.
CCancelFlag& CupsCancelToken();
// Catches SIGTERM (without SA_RESTART, so a blocking read or wait returns
// with EINTR) into CupsCancelToken(), and ignores SIGPIPE.
void InstallCancelHandler();
inline bool IsCancelRequested() { return CupsCancelToken().IsCanceled(); }

// The standard printer-state-reason keyword (with its "-error" severity
// suffix) of a reason, or null for None.
const char* CupsReasonKeyword(EPrinterReason eReason);

// The status sink of the CUPS filter: writes the scheduler's lines to a
// stream (standard error).
class CCupsStatusSink final : public CStatusSink {
public:
    explicit CCupsStatusSink(FILE* pOut = stderr) : m_pOut(pOut) {}

    // "INFO: text".
    void Progress(const char* pszText) override;
    // "STATE: +reason" for the reason that fits the status code (if any),
    // once while it stays raised.
    void PrinterProblem(EJobStatus dwStatus) override;
    // One "STATE: -reason,..." line taking back every reason the filter can
    // raise, including those an earlier job left on the printer.
    void PrinterReady() override;
    // Ribbon supply as marker attributes; the names and types are written
    // once, the level and message on every call.
    void RibbonLevel(unsigned long dwPrintsLeft) override;
    // "WARNING: text": the scheduler logs it at its warning level (seen
    // with the default LogLevel) and shows it as the printer's state
    // message until the next INFO line.
    void Warning(const char* pszText) override;
    // "DEBUG: text": in the scheduler's error_log at LogLevel debug.
    void Debug(const char* pszText) override;
    // "PAGE: page copies".
    void Page(int nPage, int nCopies) override;
    // "ERROR: message", then "ERROR: detail" when ProblemDetail gave one
    // for the status.
    void JobError(EJobStatus dwStatus) override;
    // Kept for JobError of the same status. The detail goes out as a second
    // ERROR line, after the status's own text: cupsd keeps a job's first
    // ERROR line as its job-printer-state-message (the written text stays
    // the job's message) and shows the last line that is not DEBUG as the
    // queue's printer-state-message, so the detail is what the queue shows
    // (lpstat -p, the desktop's printer status). An INFO line would do the
    // same there but misses the error_log at the default LogLevel (warn):
    // ERROR keeps the detail next to the error it explains.
    void ProblemDetail(EJobStatus dwStatus, const char* pszText) override;
    // "ATTR: printer-alert-description=..." naming both: the scheduler
    // keeps that printer attribute after the job (the INFO line of the
    // same report is cleared when the job ends).
    void PrinterIdentity(const char* pszFirmware, const char* pszSerial) override;

private:
    FILE* m_pOut;
    bool m_bRaised[sizeof(kAllPrinterReasons) / sizeof(kAllPrinterReasons[0]) + 1] = {};
    bool m_bMarkerNamed = false;
    EJobStatus m_dwDetailStatus = kStatusOk;
    std::string m_strDetail;
};
