#include "app/StatusProbe.h"

#include <vector>

#include "job/CheckVerdicts.h"
#include "protocol/PrtCmd.h"

unsigned char QueryLoadedRibbonClass(CPrtCmd& Cmd)
{
    tagMEDIA_STATE Media{};
    return Cmd.QueryMediaState(&Media) == RC_READ_OK ? Media.byRibbonClass : 0;
}

bool ProbePrinterStatus(CPrtCmd& Cmd, CStatusSink& Sink, unsigned char* pbyRibbonClass)
{
    unsigned long dwErrState = 0;
    // The attention bit alone is no error the job would stop for.
    const unsigned long dwResult = Cmd.CheckDeviceStatus(&dwErrState);
    if (dwResult != 0 && dwResult != PRT_STATUS_ATTENTION)
        return false;
    std::vector<unsigned long> Problems;
    if (dwErrState != 0)
        Problems.push_back(dwErrState);

    const unsigned char byRibbon = QueryLoadedRibbonClass(Cmd);
    if (pbyRibbonClass != nullptr)
        *pbyRibbonClass = byRibbon;
    unsigned long dwPrintsLeft = 0;
    bool bHasCounters = false;
    if (Cmd.QueryRibbonPrintsLeft(&dwPrintsLeft, &bHasCounters) != RC_READ_OK)
        dwPrintsLeft = 0;
    else if (bHasCounters)
        Sink.RibbonLevel(dwPrintsLeft);
    if (unsigned long dwRibbon = RibbonPresenceVerdict(byRibbon, dwPrintsLeft); dwRibbon != 0)
        Problems.push_back(dwRibbon);

    unsigned char byPaper = 0;
    (void)Cmd.QueryPaperClass(&byPaper);
    if (unsigned long dwPaper = PaperPresenceVerdict(byPaper); dwPaper != 0)
        Problems.push_back(dwPaper);

    // Reasons that no longer hold go; those that do are raised again.
    Sink.PrinterReady();
    for (unsigned long dwStatus : Problems)
        Sink.PrinterProblem(dwStatus);
    return true;
}
