#include "job/CheckVerdicts.h"

#include "base/PrinterCodes.h"
#include "base/StatusCodes.h"

EJobStatus RibbonVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    const unsigned char byExpected = Paper.byRibbonClass;
    EJobStatus eResult = kStatusOk;
    if (byExpected == kRibbon6x8 && IsRibbon6x8(byLoaded))
        eResult = kStatusOk;
    else if (byLoaded == kRibbonNone)
        eResult = kStatusRibbonMissing;
    else if (byLoaded != byExpected)
        eResult = kStatusRibbonMismatch;
    // A ribbon of the right kind with no prints left is used up.
    if (eResult == kStatusOk && dwPrintsLeft == 0)
        eResult = kStatusRibbonEmpty;
    return eResult;
}

EJobStatus PaperVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded)
{
    if (byLoaded == 0)
        return kStatusPaperMissing;
    if (byLoaded != Paper.byPaperClass)
        return kStatusPaperMismatch;
    return kStatusOk;
}

EJobStatus RibbonPresenceVerdict(unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    if (byLoaded == kRibbonNone)
        return kStatusRibbonMissing;
    if (dwPrintsLeft == 0)
        return kStatusRibbonEmpty;
    return kStatusOk;
}

EJobStatus PaperPresenceVerdict(unsigned char byLoaded)
{
    return byLoaded == 0 ? kStatusPaperMissing : kStatusOk;
}
