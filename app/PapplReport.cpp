#include "app/PapplReport.h"

#include "app/PrinterState.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

pappl_preason_t PapplReasonBitForStatus(EJobStatus dwStatus)
{
    switch (ReasonForStatus(dwStatus)) {
    case EPrinterReason::MediaEmpty: return PAPPL_PREASON_MEDIA_EMPTY;
    case EPrinterReason::MediaNeeded: return PAPPL_PREASON_MEDIA_NEEDED;
    case EPrinterReason::MarkerSupplyMissing: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    case EPrinterReason::MarkerSupplyEmpty: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    case EPrinterReason::DoorOpen: return PapplReportableBit(PAPPL_PREASON_DOOR_OPEN);
    case EPrinterReason::CoverOpen: return PAPPL_PREASON_COVER_OPEN;
    case EPrinterReason::MediaJam: return PAPPL_PREASON_MEDIA_JAM;
    case EPrinterReason::None: break;
    }
    return PAPPL_PREASON_NONE;
}

pappl_preason_t PapplReportableBit(pappl_preason_t uBit)
{
    if (uBit <= PAPPL_PREASON_TONER_LOW)
        return uBit;
    // door-open (and identify-printer-requested, which the driver never
    // raises) lie past toner-low.
    return uBit == PAPPL_PREASON_DOOR_OPEN ? PAPPL_PREASON_COVER_OPEN : PAPPL_PREASON_OTHER;
}

pappl_preason_t PapplAllReasonBits()
{
    return PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_MARKER_SUPPLY_EMPTY |
           PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_OTHER;
}

// The printer texts of the last check live in the printer's state
// (app/PrinterState.h): the V93m page reads them; the status sinks of jobs
// and of the checks between jobs write.
std::vector<std::string> LastPrinterProblems(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState)
        return {};
    std::lock_guard<std::mutex> Lock(pState->ReportMutex);
    return pState->Problems;
}

pappl_supply_t RibbonSupply(unsigned long dwPrintsLeft)
{
    pappl_supply_t Supply{};
    // The ribbon has yellow, magenta and cyan panels, but PAPPL 1.3.1's
    // supplies page has a bar colour for the single colours only (it reads
    // past its table for "multiple", and the bar vanishes): no-color draws
    // a patterned bar, and marker-colors says "none" rather than a wrong
    // single colour.
    Supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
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

void CPapplStatusSink::PrinterProblem(EJobStatus dwStatus)
{
    if (m_pPrinter == nullptr)
        return;
    const pappl_preason_t uBit = PapplReasonBitForStatus(dwStatus);
    if (uBit != PAPPL_PREASON_NONE)
        papplPrinterSetReasons(m_pPrinter, uBit, PAPPL_PREASON_NONE);
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    std::shared_ptr<CPrinterState> pState = PrinterState(m_pPrinter);
    if (!pState)
        return;
    std::lock_guard<std::mutex> Lock(pState->ReportMutex);
    std::vector<std::string>& Texts = pState->Problems;
    if (std::find(Texts.begin(), Texts.end(), szMessage) == Texts.end())
        Texts.push_back(szMessage);
}

void CPapplStatusSink::PrinterReady()
{
    if (m_pPrinter == nullptr)
        return;
    papplPrinterSetReasons(m_pPrinter, PAPPL_PREASON_NONE, PapplAllReasonBits());
    if (std::shared_ptr<CPrinterState> pState = PrinterState(m_pPrinter)) {
        std::lock_guard<std::mutex> Lock(pState->ReportMutex);
        pState->Problems.clear();
    }
}

void CPapplStatusSink::RibbonLevel(unsigned long dwPrintsLeft)
{
    if (m_pPrinter == nullptr)
        return;
    pappl_supply_t Supply = RibbonSupply(dwPrintsLeft);
    papplPrinterSetSupplies(m_pPrinter, 1, &Supply);
    if (RibbonIsLow(dwPrintsLeft))
        papplPrinterSetReasons(m_pPrinter, PAPPL_PREASON_MARKER_SUPPLY_LOW, PAPPL_PREASON_NONE);
    else
        papplPrinterSetReasons(m_pPrinter, PAPPL_PREASON_NONE, PAPPL_PREASON_MARKER_SUPPLY_LOW);
}

void CPapplStatusSink::Warning(const char* pszText)
{
    if (pszText == nullptr)
        return;
    if (m_pJob != nullptr) {
        papplLogJob(m_pJob, PAPPL_LOGLEVEL_WARN, "%s", pszText);
        // And as the job's message, where the user sees it, until the next
        // progress text.
        papplJobSetMessage(m_pJob, "%s", pszText);
    }
    else if (m_pPrinter != nullptr)
        papplLogPrinter(m_pPrinter, PAPPL_LOGLEVEL_WARN, "%s", pszText);
}

void CPapplStatusSink::Debug(const char* pszText)
{
    if (pszText == nullptr)
        return;
    if (m_pJob != nullptr)
        papplLogJob(m_pJob, PAPPL_LOGLEVEL_DEBUG, "%s", pszText);
    else if (m_pPrinter != nullptr)
        papplLogPrinter(m_pPrinter, PAPPL_LOGLEVEL_DEBUG, "%s", pszText);
}

void CPapplStatusSink::Page(int, int)
{
    // PAPPL counts the impressions itself as the pages end.
}

void CPapplStatusSink::JobError(EJobStatus dwStatus)
{
    if (m_pJob == nullptr)
        return;
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    if (dwStatus == m_dwDetailStatus && !m_strDetail.empty())
        papplJobSetMessage(m_pJob, "%s %s", szMessage, m_strDetail.c_str());
    else
        papplJobSetMessage(m_pJob, "%s", szMessage);
}

void CPapplStatusSink::ProblemDetail(EJobStatus dwStatus, const char* pszText)
{
    m_dwDetailStatus = dwStatus;
    m_strDetail = pszText != nullptr ? pszText : "";
}
