#include "job/CheckVerdicts.h"

#include "base/StatusCodes.h"

EJobStatus RibbonVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    const unsigned char byExpected = Paper.byRibbonClass;
    EJobStatus eResult = kStatusOk;
    if (byExpected == 4 && (byLoaded == 3 || byLoaded == 4))
        eResult = kStatusOk;
    else if (byLoaded == 0)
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
    if (byLoaded == 0)
        return kStatusRibbonMissing;
    if (dwPrintsLeft == 0)
        return kStatusRibbonEmpty;
    return kStatusOk;
}

EJobStatus PaperPresenceVerdict(unsigned char byLoaded)
{
    return byLoaded == 0 ? kStatusPaperMissing : kStatusOk;
}
