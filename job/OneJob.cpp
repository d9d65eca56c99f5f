// The job object: construction, the rewind query and page composition.
#include "job/OneJob.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "job/SheetImaging.h"
#include "job/SheetLayout.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

// The link's log lines as the sink's debug lines.
class CSinkLinkDebug final : public CLinkDebug {
public:
    explicit CSinkLinkDebug(CStatusSink& Sink) : m_Sink(Sink) {}
    void DebugLine(const char* pszLine) override { m_Sink.Debug(pszLine); }

private:
    CStatusSink& m_Sink;
};

COneJob::COneJob(CPrinterTransport* pTransport, const CCancelToken* pCancel, CStatusSink* pSink)
    : m_pCancel(pCancel != nullptr ? pCancel : &m_NeverCanceled), m_pSink(pSink != nullptr ? pSink : &m_NullSink)
{
    std::memset(&m_JobProperty, 0, sizeof(m_JobProperty));
    std::memset(&m_PageBitmap, 0, sizeof(m_PageBitmap));
    std::memset(&m_SheetBitmap, 0, sizeof(m_SheetBitmap));
    m_pUsbLink = std::make_unique<CUsbLink>();
    m_pUsbLink->SetTransport(pTransport);
    // Level 1: each exchange's outcome and first bytes, the failures.
    m_pLinkDebug = std::make_unique<CSinkLinkDebug>(*m_pSink);
    m_pUsbLink->SetDebug(m_pLinkDebug.get(), 1);
    m_dwDeviceCode = 93;
    m_pCmd = std::make_unique<CPrtCmd>();
    m_pCmd->SetUsbLink(m_pUsbLink.get());
    m_wPageCount = 0;
    m_wRibbonCode = 0;
    m_bSheetAllocated = false;
    m_bSecondHalf = false;
    m_nCopies = 0;
    m_bNeedRewind = false;
}

EJobStatus COneJob::Begin()
{
    if (m_bBegun)
        return m_dwBeginStatus;
    m_bBegun = true;
    // The identity is not used: the device code stays 93.
    const ELinkResult byRet = m_pUsbLink->IdentifyPrinter(nullptr);
    m_dwBeginStatus = StatusOfExchange(byRet);
    m_bNeedRewind = CheckNeedRewind();
    return m_dwBeginStatus;
}

COneJob::~COneJob()
{
    // The command object first, so that it never points at a freed link,
    // then the link; nothing goes to the printer. The canvas goes with the
    // object.
    m_pCmd.reset();
    m_pUsbLink.reset();
}

void tagSHEET_IMAGING_DELETE::operator()(tagSHEET_IMAGING* pImaging) const
{
    if (bOwned)
        delete pImaging;
}

void COneJob::ShareImaging(tagSHEET_IMAGING* pImaging)
{
    // With none given, the job goes back to making and owning its own.
    m_pImaging = std::unique_ptr<tagSHEET_IMAGING, tagSHEET_IMAGING_DELETE>(
        pImaging, tagSHEET_IMAGING_DELETE{pImaging == nullptr});
}

void COneJob::Progress(const char* pszFormat, ...)
{
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    m_pSink->Progress(szText);
}

void COneJob::Warn(const char* pszFormat, ...)
{
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    // A fallback taken for every sheet is said once.
    for (const std::string& strWarned : m_Warned)
        if (strWarned == szText)
            return;
    m_Warned.emplace_back(szText);
    m_pSink->Warning(szText);
}

std::string COneJob::StatusText(EJobStatus dwStatus)
{
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    char szText[kStatusMessageSize + 32];
    std::snprintf(szText, sizeof(szText), "%s (0x%lX)", szMessage[0] != '\0' ? szMessage : "no message",
                  static_cast<unsigned long>(ToRaw(dwStatus)));
    return szText;
}

bool COneJob::CheckNeedRewind()
{
    tagMEDIA_STATE State{};
    if (m_pCmd->QueryMediaState(&State) != RC_READ_OK || !State.bHasState)
        return false;
    return (State.wState & MEDIA_STATE_REWIND) != 0;
}

bool COneJob::PrepareCanvas(long lWidth, long lHeight)
{
    m_SheetBitmap.bmType = kBitmapType;
    m_SheetBitmap.bmWidth = lWidth;
    m_SheetBitmap.bmHeight = lHeight;
    m_SheetBitmap.bmWidthBytes = 3 * lWidth;
    m_SheetBitmap.bmPlanes = 1;
    m_SheetBitmap.bmBitsPixel = 24;
    const size_t nSize = static_cast<size_t>(3 * lWidth * lHeight);
    // The layout never changes within a job, so this allocates once; the
    // canvas starts white, so what composition leaves alone prints white.
    if (!m_bSheetAllocated || m_SheetPixels.size() < nSize) {
        try {
            m_SheetPixels.assign(nSize, 255);
        } catch (const std::bad_alloc&) {
            std::vector<unsigned char>().swap(m_SheetPixels);
            m_bSheetAllocated = false;
            m_SheetBitmap.bmBits = nullptr;
            return false;
        }
        m_bSheetAllocated = true;
    }
    m_SheetBitmap.bmBits = m_SheetPixels.data();
    return true;
}

EJobStatus COneJob::SendOnePageData(tagORBA_JOB_PROPERTY_RT* pJobProperty, tagBITMAP* pPage, int nCopies,
                                    int /*nPageNumber*/)
try {
    (void)Begin();
    ++m_wPageCount;
    if (pJobProperty != nullptr)
        m_JobProperty = *pJobProperty;
    if (pPage != nullptr)
        m_PageBitmap = *pPage;
    if (pJobProperty == nullptr || pPage == nullptr || !IsUsablePage(m_PageBitmap))
        return kStatusBadPage;
    // The scheduler's own ceiling: more copies than this are a mistake,
    // not a night of printing.
    if (nCopies > kMaxCopies)
        return kStatusTooManyCopies;
    m_JobProperty.wCopies = static_cast<int16_t>(nCopies);
    m_nCopies = nCopies;

    const tagSHEET_LAYOUT& Layout = GetSheetLayout(m_JobProperty.byPaperType);
    if (Layout.eKind == ESheetKind::Single && IsSheetSized(m_PageBitmap, Layout)) {
        // A page of the sheet's exact geometry is the sheet: it is adjusted,
        // sharpened and converted where it lies, without a copy onto the
        // canvas (so the page's pixels change). The canvas stays as it was.
        const tagBITMAP Canvas = m_SheetBitmap;
        m_SheetBitmap = m_PageBitmap;
        const EJobStatus eStatus = PrintOnePage(nCopies);
        m_SheetBitmap = Canvas;
        return eStatus;
    }
    if (!PrepareCanvas(Layout.lWidth, Layout.lHeight))
        return kStatusNoMemory;
    const bool bOdd = (m_wPageCount & 1) != 0;

    switch (Layout.eKind) {
    case ESheetKind::Split:
    case ESheetKind::TwoUp: {
        // The first page of a sheet goes into the lower slot, its partner
        // into the top one.
        bool bLower = bOdd;
        if (Layout.eKind == ESheetKind::Split) {
            if (m_bNeedRewind) {
                // The printer asked to start on a fresh sheet: the first
                // page goes out alone, in the lower half.
                m_bNeedRewind = false;
                m_wPageCount = 0;
                bLower = true;
            }
            m_bSecondHalf = bLower;
        }
        if (bLower) {
            // A new sheet: the top slot and the lines between the slots
            // print white until the partner page arrives.
            FillCanvasWhite(m_SheetBitmap, 0, m_SheetBitmap.bmHeight);
            PlacePageCentred(m_SheetBitmap, Layout.wLowerSlotLine, Layout.wPageSlotLines, m_PageBitmap);
        } else {
            FillCanvasWhite(m_SheetBitmap, 0, Layout.wPageSlotLines);
            PlacePageCentred(m_SheetBitmap, 0, Layout.wPageSlotLines, m_PageBitmap);
        }
        // An odd page waits for its partner (a page after a rewind counts
        // as even and goes out alone).
        if (m_wPageCount & 1)
            return kStatusOk;
        return PrintOnePage(nCopies);
    }
    case ESheetKind::Single:
    default:
        FillCanvasWhite(m_SheetBitmap, 0, m_SheetBitmap.bmHeight);
        PlacePageCentred(m_SheetBitmap, 0, m_SheetBitmap.bmHeight, m_PageBitmap);
        return PrintOnePage(nCopies);
    }
} catch (const std::bad_alloc&) {
    // The sheet's work buffers (tables, curves, planes) could not be had.
    return kStatusNoMemory;
}

EJobStatus COneJob::EndJob()
try {
    (void)Begin();
    const tagSHEET_LAYOUT& Layout = GetSheetLayout(m_JobProperty.byPaperType);
    if (Layout.eKind == ESheetKind::Single || !(m_wPageCount & 1) || !m_bSheetAllocated)
        return kStatusOk;
    return PrintOnePage(m_nCopies);
} catch (const std::bad_alloc&) {
    return kStatusNoMemory;
}
