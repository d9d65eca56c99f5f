#pragma once

#include <csignal>

// What the filter tells the CUPS scheduler besides the "PAGE:" and "ERROR:"
// lines: cancel handling, printer-state reasons, progress and supply levels.
// Every line goes to standard error, which cupsd reads line by line.

// Set by the SIGTERM handler; the only global state the filter has.
extern volatile sig_atomic_t g_bCancelRequested;

// Catches SIGTERM (without SA_RESTART, so a blocking read or wait returns
// with EINTR) and ignores SIGPIPE.
void InstallCancelHandler();
inline bool IsCancelRequested() { return g_bCancelRequested != 0; }

// The standard printer-state-reason keyword (with its "-error" severity
// suffix) that fits a status code of the checks, or null when none fits.
const char* StateReasonForStatus(unsigned long dwStatus);

// Writes "STATE: +reason" for the reason that fits the status code (if
// any) and remembers it, so that ClearPrinterState can take it back.
void ReportPrinterProblem(unsigned long dwStatus);
// Writes one "STATE: -reason,..." line taking back every reason the filter
// can raise, including those an earlier job left on the printer.
void ClearPrinterState();

// "INFO: ..." progress line for a person.
void ReportInfo(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Ribbon supply as CUPS marker attributes; the names and types are written
// once per run, the level and message on every call.
void ReportRibbonLevel(unsigned long dwPrintsLeft);
