/*
 * Reads the printer once through CPrinterProbe and returns false on an unreachable printer before
 * touching the sink. Otherwise it clears the sink's reasons and raises each problem that Judge
 * found.
 */
#include "app/StatusProbe.h"

#include "job/PrinterProbe.h"

bool ProbePrinterStatus(CPrtCmd& Cmd, CStatusSink& Sink, unsigned char* pbyRibbonClass)
{
    CPrinterProbe Probe(Cmd, Sink);
    const tagPRINTER_READINGS Readings = Probe.ReadAll();
    if (Readings.Status.Unreachable())
        return false;
    if (pbyRibbonClass != nullptr)
        *pbyRibbonClass = Readings.Ribbon.byClass;
    const tagPRINTER_FINDINGS Findings = Probe.Judge(Readings, nullptr);
    Sink.PrinterReady();
    for (EJobStatus dwStatus : Findings.Problems)
        Sink.PrinterProblem(dwStatus);
    return true;
}
