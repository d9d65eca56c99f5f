#pragma once

#include "job/StatusSink.h"

class CPrtCmd;

// The printer application's status query between jobs, on the engine's
// printer probe (job/PrinterProbe.h): the status, the ribbon (its class,
// code and prints left) and the paper, asked and judged as the CUPS
// filter's ReportLevels asks and judges them. Outside a job no layout is
// asked for, so only what stops every print counts: no ribbon, a used-up
// ribbon, no paper (a healthy printer shows no supply state, whatever it
// has loaded). The printer's reasons are first all taken back
// (PrinterReady), then every problem found is raised, so a reason that no
// longer holds goes. The ribbon class found (0: none or unreadable) goes to
// *pbyRibbonClass, so the caller can tell clients what is loaded. A
// printer that could not be asked is left as it was: false.
bool ProbePrinterStatus(CPrtCmd& Cmd, CStatusSink& Sink, unsigned char* pbyRibbonClass);
