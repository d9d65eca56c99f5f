#pragma once

#include "job/StatusSink.h"

class CPrtCmd;

// Asks an idle printer how it is and reports it to the sink: the status
// command (busy, error states through the alert queries), the ribbon (its
// class and prints left) and the paper. Outside a job no layout is asked
// for, so only what stops every print counts: no ribbon, a used-up ribbon,
// no paper (a healthy printer shows no supply state, whatever it has
// loaded). Every problem found is raised; with none, the sink hears
// PrinterReady. The ribbon class found (0: none or unreadable) goes to
// *pbyRibbonClass, so the caller can tell clients what is loaded. A
// printer that does not answer the status command is left as it was:
// false.
bool ProbePrinterStatus(CPrtCmd& Cmd, CStatusSink& Sink, unsigned char* pbyRibbonClass);

// The class of the ribbon the printer has loaded; 0 for none or no answer.
unsigned char QueryLoadedRibbonClass(CPrtCmd& Cmd);
