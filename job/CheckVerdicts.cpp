/*
 * Judges whether the loaded ribbon and paper suit a chosen paper code, and builds the message
 * shown when the ribbon does not fit. RibbonVerdict and PaperVerdict compare the loaded classes
 * with the paper code. The presence verdicts only check that something is loaded and that the
 * ribbon has prints left. RibbonPrintsText runs RibbonVerdict over the paper-code table to list
 * the sizes a ribbon can print, and RibbonMismatchText joins that list with RibbonClassText into
 * one sentence.
 */
#include "job/CheckVerdicts.h"

#include <vector>

#include "base/PrinterCodes.h"
#include "base/StatusCodes.h"

EJobStatus RibbonVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded, unsigned long dwPrintsLeft)
{
    const unsigned char byExpected = Paper.byRibbonClass;
    EJobStatus eResult = kStatusOk;
    // Any class IsRibbon6x8 accepts suits a 6 x 8 paper code, even when it differs from
    // byRibbonClass. A missing ribbon is reported before a mismatch, and every other kind must
    // match exactly.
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

std::string RibbonClassText(unsigned char byLoaded)
{
    if (IsRibbon6x8(byLoaded))
        return "6 x 8 in ribbon";
    switch (byLoaded) {
    case kRibbonNone: return "no ribbon";
    case kRibbon6x4: return "6 x 4 in ribbon";
    case kRibbon5x7: return "5 x 7 in ribbon";
    default: break;
    }
    return "unknown ribbon (class " + std::to_string(byLoaded) + ")";
}

std::string RibbonPrintsText(unsigned char byLoaded)
{
    // A layout's size is its text up to the first comma: "6 x 8 in, cut in
    // two" is a 6 x 8 in print.
    std::vector<std::string> Sizes;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        // Passing one print left keeps an empty ribbon from failing every code, so only the
        // ribbon's kind decides.
        if (RibbonVerdict(Paper, byLoaded, 1) != kStatusOk)
            continue;
        const std::string strText = Paper.pszText;
        const std::string strSize = strText.substr(0, strText.find(','));
        bool bSeen = false;
        // Sizes keep the table's first-seen order, and each size appears once.
        for (const std::string& str : Sizes)
            bSeen = bSeen || str == strSize;
        if (!bSeen)
            Sizes.push_back(strSize);
    }
    std::string strList;
    for (std::size_t i = 0; i < Sizes.size(); ++i) {
        // Two or more sizes are joined with commas and a final "and", as in "A, B and C".
        if (i > 0)
            strList += i + 1 == Sizes.size() ? " and " : ", ";
        strList += Sizes[i];
    }
    return strList;
}

std::string RibbonMismatchText(unsigned char byLoaded, const char* pszAsked)
{
    const std::string strPrints = RibbonPrintsText(byLoaded);
    // An absent or empty pszAsked reads as "the size asked for".
    return "The " + RibbonClassText(byLoaded) + " loaded cannot print " +
           (pszAsked != nullptr && pszAsked[0] != '\0' ? pszAsked : "the size asked for") + ". " +
           (strPrints.empty() ? std::string("It prints none of the sizes offered.") : "It prints " + strPrints + ".");
}
