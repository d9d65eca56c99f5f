#pragma once

#include <pappl/pappl.h>

#include <string>

#include "app/AppMedia.h"

// A job whose media the loaded ribbon cannot print (5 x 7 in on a 6 x 8 in
// ribbon) is refused when it is submitted or validated, with the reason,
// rather than accepted and then aborted: a client that is refused shows
// the reason (a CUPS queue cancels the job and a phone asks again), while
// an aborted job's message reaches few clients. The check uses the ribbon
// the printer last reported (at a status query, which every client's
// Get-Printer-Attributes before printing makes, or at a job's start); a
// printer that has reported none since the server started is not checked
// here, and its jobs are checked when they start, as before.

// Records the ribbon a printer reported; None when it could not be read.
// Kept in the printer's state (app/PrinterState.h), so it goes with the
// printer.
void NoteReportedRibbon(pappl_printer_t* pPrinter, ERibbonKind eRibbon);

// The ribbon the printer last reported, or None (also for a printer that
// was deleted).
ERibbonKind ReportedRibbon(pappl_printer_t* pPrinter);

// The reason a job request's media (its "media" or "media-col") cannot be
// printed on eRibbon, or empty when it can, when the request names no
// media (the loaded one prints), or when eRibbon is None.
std::string MediaRefusal(ERibbonKind eRibbon, ipp_t* pRequest);
