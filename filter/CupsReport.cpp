#include "filter/CupsReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

volatile sig_atomic_t g_bCancelRequested = 0;

namespace {

void OnCancel(int)
{
    g_bCancelRequested = 1;
}

// Reasons currently raised by this filter, so they can be cleared again.
constexpr int kMaxReasons = 8;
const char* g_apszActive[kMaxReasons];
int g_nActive = 0;

bool g_bMarkerNamed = false;

// Every reason StateReasonForStatus can give.
constexpr const char* kAllReasons[] = {
    "media-empty-error",    "media-needed-error", "marker-supply-missing-error", "marker-supply-empty-error",
    "door-open-error",      "cover-open-error",   "media-jam-error",
};

// A ribbon holds a few hundred prints at most; the level is reported as a
// share of this so the scheduler shows a sensible gauge.
constexpr unsigned long kFullRibbonPrints = 400;

} // namespace

void InstallCancelHandler()
{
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

const char* StateReasonForStatus(unsigned long dwStatus)
{
    switch (dwStatus) {
    // Paper
    case 0x8008: case 0x8: case 0x8000: case 0x10008000:
    case 0x400: case 0x401: case 0x402:
        return "media-empty-error";
    case 0x8010: case 0x100FE: case 0x600:
        return "media-needed-error";
    // Ribbon
    case 0x80004: case 0x80204: case 0x80200:
    case 0x200: case 0x201: case 0x202: case 0x204: case 0x205:
        return "marker-supply-missing-error";
    case 0x80103: case 0x80104: case 0x80303: case 0x300: case 0x301:
        return "marker-supply-empty-error";
    // Cover and door
    case 0x50001: case 0x50101:
        return "door-open-error";
    case 0x100: case 0x101:
        return "cover-open-error";
    default:
        break;
    }
    // Paper jams: 0x30000, 0x3000F and 0x30100..0x30A00, and the four-digit
    // jam codes 0x500..0x504.
    if (dwStatus == 0x3000F || (dwStatus >= 0x30000 && dwStatus <= 0x30A00 && (dwStatus & 0xFF) == 0))
        return "media-jam-error";
    if (dwStatus >= 0x500 && dwStatus <= 0x504)
        return "media-jam-error";
    return nullptr;
}

void ReportPrinterProblem(unsigned long dwStatus)
{
    const char* pszReason = StateReasonForStatus(dwStatus);
    if (pszReason == nullptr)
        return;
    for (int i = 0; i < g_nActive; ++i)
        if (std::strcmp(g_apszActive[i], pszReason) == 0)
            return;
    if (g_nActive < kMaxReasons)
        g_apszActive[g_nActive++] = pszReason;
    std::fprintf(stderr, "STATE: +%s\n", pszReason);
}

void ClearPrinterState()
{
    // cupsd keeps a reason on the printer after the job that raised it has
    // ended, so a reason from an earlier job would stay up for good if only
    // this run's reasons were cleared. Take back every reason this filter
    // can raise, in one line (cupsd accepts a comma-separated list).
    std::fputs("STATE: -", stderr);
    for (size_t i = 0; i < sizeof(kAllReasons) / sizeof(kAllReasons[0]); ++i)
        std::fprintf(stderr, "%s%s", i == 0 ? "" : ",", kAllReasons[i]);
    std::fputs("\n", stderr);
    g_nActive = 0;
}

void ReportInfo(const char* pszFormat, ...)
{
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    std::fprintf(stderr, "INFO: %s\n", szText);
}

void ReportRibbonLevel(unsigned long dwPrintsLeft)
{
    if (!g_bMarkerNamed) {
        std::fputs("ATTR: marker-names=Ribbon marker-types=ink-ribbon marker-colors=#00FFFF#FF00FF#FFFF00"
                   " marker-low-levels=5 marker-high-levels=100\n",
                   stderr);
        g_bMarkerNamed = true;
    }
    unsigned long dwLevel = dwPrintsLeft >= kFullRibbonPrints ? 100 : dwPrintsLeft * 100 / kFullRibbonPrints;
    if (dwPrintsLeft > 0 && dwLevel == 0)
        dwLevel = 1;
    std::fprintf(stderr, "ATTR: marker-levels=%lu marker-message=\"%lu print%s left on the ribbon\"\n",
                 dwLevel, dwPrintsLeft, dwPrintsLeft == 1 ? "" : "s");
}
