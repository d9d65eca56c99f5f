#pragma once

#include <pappl/pappl.h>

#include <string>

// A document in a format the printer does not take (plain text,
// PostScript, bytes of no known format). PAPPL 1.3.1 takes such a job (it
// checks document-format against an attribute its printers never carry) and
// its job thread then aborts it with a line in the log only; the driver
// never hears of it. This gives such a job a message that says why.

// The message for an aborted job of this format, or empty when the format
// is one of pszSupported's (document-format-supported's values, as
// ippAttributeString writes them: comma separated). application/octet-stream
// counts as unprintable here: PAPPL keeps that name only for bytes it could
// not type.
std::string UnprintableFormatMessage(const char* pszFormat, const char* pszSupported);

// Gives every aborted job of the printer without a message whose format the
// printer does not take the message above. Call it where no PAPPL lock is
// held (the once-a-second timer).
void ExplainUnprintableJobs(pappl_printer_t* pPrinter);
