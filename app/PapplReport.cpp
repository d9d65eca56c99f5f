#include "app/PapplReport.h"

#include <cstdio>

namespace {

// A ribbon holds a few hundred prints at most; the level is a share of this
// (the CUPS filter's scale).
constexpr unsigned long kFullRibbonPrints = 400;

} // namespace

pappl_preason_t PapplReasonBit(EPrinterReason eReason)
{
    switch (eReason) {
    case EPrinterReason::MediaEmpty: return PAPPL_PREASON_MEDIA_EMPTY;
    case EPrinterReason::MediaNeeded: return PAPPL_PREASON_MEDIA_NEEDED;
    case EPrinterReason::MarkerSupplyMissing: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    case EPrinterReason::MarkerSupplyEmpty: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    case EPrinterReason::DoorOpen: return PAPPL_PREASON_DOOR_OPEN;
    case EPrinterReason::CoverOpen: return PAPPL_PREASON_COVER_OPEN;
    case EPrinterReason::MediaJam: return PAPPL_PREASON_MEDIA_JAM;
    case EPrinterReason::None: break;
    }
    return PAPPL_PREASON_NONE;
}

pappl_preason_t PapplAllReasonBits()
{
    pappl_preason_t uBits = PAPPL_PREASON_NONE;
    for (EPrinterReason eReason : kAllPrinterReasons)
        uBits |= PapplReasonBit(eReason);
    return uBits;
}

int RibbonLevelPercent(unsigned long dwPrintsLeft)
{
    unsigned long dwLevel = dwPrintsLeft >= kFullRibbonPrints ? 100 : dwPrintsLeft * 100 / kFullRibbonPrints;
    // A ribbon with prints left never shows as empty.
    if (dwPrintsLeft > 0 && dwLevel == 0)
        dwLevel = 1;
    return static_cast<int>(dwLevel);
}

pappl_supply_t RibbonSupply(unsigned long dwPrintsLeft)
{
    pappl_supply_t Supply{};
    Supply.color = PAPPL_SUPPLY_COLOR_MULTIPLE;  // yellow, magenta and cyan panels
    std::snprintf(Supply.description, sizeof(Supply.description), "Ribbon (%lu print%s left)", dwPrintsLeft,
                  dwPrintsLeft == 1 ? "" : "s");
    Supply.is_consumed = true;
    Supply.level = RibbonLevelPercent(dwPrintsLeft);
    Supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    return Supply;
}

void CPapplStatusSink::Progress(const char* pszText)
{
    if (m_pJob != nullptr && pszText != nullptr)
        papplJobSetMessage(m_pJob, "%s", pszText);
}

void CPapplStatusSink::PrinterProblem(unsigned long dwStatus)
{
    const pappl_preason_t uBit = PapplReasonBit(ReasonForStatus(dwStatus));
    if (uBit != PAPPL_PREASON_NONE && m_pPrinter != nullptr)
        papplPrinterSetReasons(m_pPrinter, uBit, PAPPL_PREASON_NONE);
}

void CPapplStatusSink::PrinterReady()
{
    if (m_pPrinter != nullptr)
        papplPrinterSetReasons(m_pPrinter, PAPPL_PREASON_NONE, PapplAllReasonBits());
}

void CPapplStatusSink::RibbonLevel(unsigned long dwPrintsLeft)
{
    if (m_pPrinter == nullptr)
        return;
    pappl_supply_t Supply = RibbonSupply(dwPrintsLeft);
    papplPrinterSetSupplies(m_pPrinter, 1, &Supply);
}

void CPapplStatusSink::Page(int, int)
{
    // PAPPL counts the impressions itself as the pages end.
}

void CPapplStatusSink::JobError(unsigned long dwStatus)
{
    if (m_pJob == nullptr)
        return;
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    papplJobSetMessage(m_pJob, "%s", szMessage);
}
