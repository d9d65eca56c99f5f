#include "filter/CupsReport.h"

#include <csignal>
#include <cstring>
#include <string>

#include "job/RibbonScale.h"

namespace {

// The token the SIGTERM handler sets; made by the first CupsCancelToken()
// call (InstallCancelHandler makes it before the handler is installed).
CCancelFlag* g_pCancelToken = nullptr;

void OnCancel(int)
{
    if (g_pCancelToken != nullptr)
        g_pCancelToken->Cancel();
}

} // namespace

CCancelFlag& CupsCancelToken()
{
    // Made on first use rather than before main: its wake-up descriptor
    // must come after the back channel's slot is taken.
    static CCancelFlag Token;
    g_pCancelToken = &Token;
    return Token;
}

void InstallCancelHandler()
{
    (void)CupsCancelToken();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnCancel;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: blocking calls return with EINTR
    sigaction(SIGTERM, &sa, nullptr);

    struct sigaction ign;
    std::memset(&ign, 0, sizeof(ign));
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
}

const char* CupsReasonKeyword(EPrinterReason eReason)
{
    switch (eReason) {
    case EPrinterReason::MediaEmpty: return "media-empty-error";
    case EPrinterReason::MediaNeeded: return "media-needed-error";
    case EPrinterReason::MarkerSupplyMissing: return "marker-supply-missing-error";
    case EPrinterReason::MarkerSupplyEmpty: return "marker-supply-empty-error";
    case EPrinterReason::DoorOpen: return "door-open-error";
    case EPrinterReason::CoverOpen: return "cover-open-error";
    case EPrinterReason::MediaJam: return "media-jam-error";
    case EPrinterReason::None: break;
    }
    return nullptr;
}

void CCupsStatusSink::Progress(const char* pszText)
{
    std::fprintf(m_pOut, "INFO: %s\n", pszText != nullptr ? pszText : "");
}

void CCupsStatusSink::PrinterProblem(EJobStatus dwStatus)
{
    const EPrinterReason eReason = ReasonForStatus(dwStatus);
    const char* pszKeyword = CupsReasonKeyword(eReason);
    if (pszKeyword == nullptr)
        return;
    bool& bRaised = m_bRaised[static_cast<unsigned>(eReason)];
    if (bRaised)
        return;
    bRaised = true;
    std::fprintf(m_pOut, "STATE: +%s\n", pszKeyword);
}

void CCupsStatusSink::PrinterReady()
{
    // cupsd keeps a reason on the printer after the job that raised it has
    // ended, so a reason from an earlier job would stay up for good if only
    // this run's reasons were cleared. Take back every reason this filter
    // can raise, in one line (cupsd accepts a comma-separated list).
    std::fputs("STATE: -", m_pOut);
    bool bFirst = true;
    for (EPrinterReason eReason : kAllPrinterReasons) {
        std::fprintf(m_pOut, "%s%s", bFirst ? "" : ",", CupsReasonKeyword(eReason));
        bFirst = false;
    }
    std::fputs("\n", m_pOut);
    for (bool& bRaised : m_bRaised)
        bRaised = false;
}

void CCupsStatusSink::RibbonLevel(unsigned long dwPrintsLeft)
{
    if (!m_bMarkerNamed) {
        std::fprintf(m_pOut,
                     "ATTR: marker-names=Ribbon marker-types=ink-ribbon marker-colors=#00FFFF#FF00FF#FFFF00"
                     " marker-low-levels=%d marker-high-levels=100\n",
                     kRibbonLowPercent);
        m_bMarkerNamed = true;
    }
    std::fprintf(m_pOut, "ATTR: marker-levels=%d marker-message=\"%lu print%s left on the ribbon\"\n",
                 RibbonLevelPercent(dwPrintsLeft),
                 dwPrintsLeft, dwPrintsLeft == 1 ? "" : "s");
}

void CCupsStatusSink::Warning(const char* pszText)
{
    std::fprintf(m_pOut, "WARNING: %s\n", pszText != nullptr ? pszText : "");
}

void CCupsStatusSink::Debug(const char* pszText)
{
    std::fprintf(m_pOut, "DEBUG: %s\n", pszText != nullptr ? pszText : "");
}

void CCupsStatusSink::Page(int nPage, int nCopies)
{
    std::fprintf(m_pOut, "PAGE: %d %d\n", nPage, nCopies);
}

void CCupsStatusSink::JobError(EJobStatus dwStatus)
{
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    std::fprintf(m_pOut, "ERROR: %s\n", szMessage);
    if (dwStatus == m_dwDetailStatus && !m_strDetail.empty())
        std::fprintf(m_pOut, "ERROR: %s\n", m_strDetail.c_str());
    m_dwDetailStatus = kStatusOk;
    m_strDetail.clear();
}

void CCupsStatusSink::ProblemDetail(EJobStatus dwStatus, const char* pszText)
{
    m_dwDetailStatus = dwStatus;
    m_strDetail = pszText != nullptr ? pszText : "";
    // One line: a line break would start a line of its own kind.
    for (char& ch : m_strDetail)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
}

void CCupsStatusSink::PrinterIdentity(const char* pszFirmware, const char* pszSerial)
{
    // The value is quoted for the scheduler's option parser: quotes and
    // backslashes in the printer's texts would end or escape it.
    std::string strText = std::string("Printer firmware ") + (pszFirmware != nullptr ? pszFirmware : "") +
                          ", serial number " + (pszSerial != nullptr ? pszSerial : "");
    for (char& ch : strText)
        if (ch == '"' || ch == '\\' || ch == '\'' || ch == '\n' || ch == '\r')
            ch = '?';
    std::fprintf(m_pOut, "ATTR: printer-alert-description=\"%s\"\n", strText.c_str());
}
