#include "job/CheckVerdicts.h"

#include "base/StatusCodes.h"

unsigned long RibbonVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    const unsigned char byExpected = Paper.byRibbonClass;
    unsigned long dwResult = kStatusOk;
    if (byExpected == 4 && (byLoaded == 3 || byLoaded == 4))
        dwResult = kStatusOk;
    else if (byLoaded == 0)
        dwResult = kStatusRibbonMissing;
    else if (byLoaded != byExpected)
        dwResult = kStatusRibbonMismatch;
    // A ribbon of the right kind with no prints left is used up.
    if (dwResult == kStatusOk && dwPrintsLeft == 0)
        dwResult = kStatusRibbonEmpty;
    return dwResult;
}

unsigned long PaperVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded)
{
    if (byLoaded == 0)
        return kStatusPaperMissing;
    if (byLoaded != Paper.byPaperClass)
        return kStatusPaperMismatch;
    return kStatusOk;
}

unsigned long RibbonPresenceVerdict(unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    if (byLoaded == 0)
        return kStatusRibbonMissing;
    if (dwPrintsLeft == 0)
        return kStatusRibbonEmpty;
    return kStatusOk;
}

unsigned long PaperPresenceVerdict(unsigned char byLoaded)
{
    return byLoaded == 0 ? kStatusPaperMissing : kStatusOk;
}
