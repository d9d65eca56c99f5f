#pragma once

#include "base/PaperTable.h"
#include "job/StatusSink.h"

class CPrtCmd;

// Asks an idle printer how it is and reports it to the sink with the same
// decisions the job makes before a sheet: the status command (busy,
// error states through the alert queries), the ribbon (class and prints
// left, checked against the layout of Paper) and the paper class. Every
// problem found is raised; with none, the sink hears PrinterReady. A
// printer that does not answer the status command is left as it was:
// false.
bool ProbePrinterStatus(CPrtCmd& Cmd, const tagPAPER_CODE& Paper, CStatusSink& Sink);
