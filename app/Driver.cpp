#include "app/Driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/AppMedia.h"
#include "app/ImageFilter.h"
#include "app/BoxReducer.h"
#include "app/DevicePolicy.h"
#include "app/EmuDevice.h"
#include "app/IppSettings.h"
#include "app/JobGate.h"
#include "app/PapplReport.h"
#include "app/PapplTransport.h"
#include "app/PrinterState.h"
#include "app/RibbonCheck.h"
#include "app/StatusProbe.h"
#include "app/TestPage.h"
#include "app/VendorOptions.h"
#include "base/Bitmap.h"
#include "base/ModelIdentity.h"
#include "base/StatusCodes.h"
#include "imaging/PageFit.h"
#include "job/OneJob.h"
#include "job/PageHeader.h"
#include "job/PrinterProbe.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

namespace {

pappl_pr_driver_t g_Drivers[] = {
    // The device ID to match is filled in by AppDrivers.
    {kDriverName, kModelIdentity.pszMakeAndModel, nullptr, nullptr},
};

void FillMediaCol(const tagAPP_MEDIA& Media, pappl_media_col_t* pCol)
{
    std::memset(pCol, 0, sizeof(*pCol));
    std::snprintf(pCol->size_name, sizeof(pCol->size_name), "%s", Media.pszName);
    pCol->size_width = Media.nWidth;
    pCol->size_length = Media.nLength;
    std::snprintf(pCol->source, sizeof(pCol->source), "main");
    std::snprintf(pCol->type, sizeof(pCol->type), "%s", kMediaTypes[0]);
}

// Tells clients what the printer has loaded: the whole sheet of the ribbon
// as the ready media, and so the default.
void ShowLoadedMedia(pappl_printer_t* pPrinter, ERibbonKind eRibbon)
{
    // Job requests are checked against it (app/RibbonCheck.h).
    if (pPrinter != nullptr)
        NoteReportedRibbon(pPrinter, eRibbon);
    const tagAPP_MEDIA* pLoaded = LoadedMedia(eRibbon);
    if (pPrinter == nullptr || pLoaded == nullptr)
        return;  // no ribbon: what was shown stays
    pappl_pr_driver_data_t DriverData;
    papplPrinterGetDriverData(pPrinter, &DriverData);
    if (std::strcmp(DriverData.media_ready[0].size_name, pLoaded->pszName) == 0)
        return;
    // The ready media keeps the loaded paper's type; the default follows
    // the ready media of its source (PAPPL copies it over).
    pappl_media_col_t Ready = DriverData.media_ready[0];
    const std::string strType = Ready.type[0] != '\0' ? Ready.type : kMediaTypes[0];
    FillMediaCol(*pLoaded, &Ready);
    std::snprintf(Ready.type, sizeof(Ready.type), "%s", strType.c_str());
    papplPrinterSetReadyMedia(pPrinter, 1, &Ready);
}

// One job: the engine with its three seams, the paper layout chosen for
// the job's media on the loaded ribbon, and the page buffer the raster lines
// are gathered in. A page of the layout's pixels is filled exactly as the
// CUPS filter fills it from a raster stream; a page of another size (PWG
// raster made for a standard size, such as a 1200 x 1800 portrait 4 x 6 in
// page) is gathered as it comes and then turned and scaled onto the
// layout's pixels, as the CUPS filter fits them (imaging/PageFit.h).
class CAppJob {
public:
    CAppJob(pappl_job_t* pJob, pappl_pr_options_t* pOptions, pappl_device_t* pDevice)
        : m_Transport(pDevice),
          m_Cancel(pJob),
          m_Sink(papplJobGetPrinter(pJob), pJob)
    {
        std::memset(&m_Settings, 0, sizeof(m_Settings));
        std::memset(&m_PageBitmap, 0, sizeof(m_PageBitmap));
        BuildJobSettings(*pOptions, &m_Settings);
        // The printer makes the copies: every page goes to the engine once,
        // with the job's copy count, which splits it into printer jobs of
        // at most 255 copies as it does for the CUPS filter.
        m_nCopies = pOptions->copies > 0 ? pOptions->copies : 1;
        m_bMonochrome = pOptions->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
        ChooseJobLayout(pJob, *pOptions);
        if (m_pLayout != nullptr)
            m_pEngine = std::make_unique<COneJob>(&m_Transport, &m_Cancel, &m_Sink);
    }

    // How the picture filter's page goes onto the layout (decided for the
    // picture's own size, not the decoded one's).
    void SetPictureScaling(EPageScaling eScaling)
    {
        m_bPictureScaling = true;
        m_ePictureScaling = eScaling;
    }

    // Null when the job can be printed; else why not.
    const char* Refusal() const { return m_pLayout == nullptr ? m_szRefusal : nullptr; }
    const tagAPP_PAGE_GEOMETRY& Page() const { return m_Page; }
    void SetSourceProfile(const std::vector<unsigned char>& Profile)
    {
        if (m_pEngine)
            m_pEngine->SetSourceProfile(Profile);
    }

    bool StartPage(const cups_page_header2_t& Header, unsigned uPage)
    {
        if (Failed())
            return false;
        // PAPPL prints a picture once per copy, each time as page 1; the
        // printer already makes the copies of the first one.
        m_bSkipPage = static_cast<int>(uPage) <= m_nLastPage;
        if (m_bSkipPage)
            return true;
        m_nLastPage = static_cast<int>(uPage);
        ++m_nPageNumber;

        uint64_t qwSize = 0;
        if (EJobStatus dwStatus = CheckPageHeader(Header, &qwSize); dwStatus != kStatusOk)
            return Fail(dwStatus);
        // A monochrome job may come as 8-bit grey lines: the engine takes
        // RGB, so each grey line is widened to it (R = G = B). Every other
        // page goes to the engine as it came, as in the CUPS filter.
        cups_page_header2_t Source = Header;
        // PAPPL renders monochrome pictures as device black (0 white, 255
        // black); sgray and W are 255 white.
        m_bGrayLines = Header.cupsBitsPerPixel == 8 &&
                       (Header.cupsColorSpace == CUPS_CSPACE_SW || Header.cupsColorSpace == CUPS_CSPACE_W ||
                        Header.cupsColorSpace == CUPS_CSPACE_K);
        m_byGrayXor = Header.cupsColorSpace == CUPS_CSPACE_K ? 0xFF : 0x00;
        if (m_bGrayLines) {
            Source.cupsBitsPerPixel = 24;
            Source.cupsBytesPerLine = 3 * Header.cupsWidth;
            if (EJobStatus dwStatus = CheckPageHeader(Source, &qwSize); dwStatus != kStatusOk)
                return Fail(dwStatus);
        }
        m_dwSourceLineBytes = Header.cupsBytesPerLine;

        // A page made for another paper is fitted onto the layout's page;
        // one within 1 % of it goes to the engine as it is, as in the filter.
        cups_page_header2_t Page = Source;
        m_Fit = tagPAGE_FIT{static_cast<long>(Source.cupsWidth), static_cast<long>(Source.cupsHeight), m_Page.lWidth,
                            m_Page.lHeight};
        // print-scaling (auto fills: raster pages a client made for a
        // photo size, and pictures, decided by the picture filter).
        m_Fit.eScaling = m_bPictureScaling
                             ? m_ePictureScaling
                             : ResolvePageScaling(static_cast<EPrintScaling>(m_Settings.byPrintScaling), true, m_Fit);
        m_bFitPage = PageNeedsFit(m_Fit);
        if (m_bFitPage) {
            if (Source.cupsBitsPerPixel != 24)
                return Fail(kStatusBadPage);
            SetLayoutPageHeader(m_Page, &Page);
            if (EJobStatus dwStatus = CheckPageHeader(Page, &qwSize); dwStatus != kStatusOk)
                return Fail(dwStatus);
        }
        // The buffer and its descriptor are kept while the page geometry
        // stays the same.
        if (!m_PageBuffer.empty() &&
            (m_PageBitmap.bmWidth != Page.cupsWidth || m_PageBitmap.bmHeight != Page.cupsHeight ||
             m_PageBitmap.bmWidthBytes != Page.cupsBytesPerLine ||
             m_PageBitmap.bmBitsPixel != static_cast<int16_t>(Page.cupsBitsPerPixel))) {
            std::vector<unsigned char>().swap(m_PageBuffer);
            std::memset(&m_PageBitmap, 0, sizeof(m_PageBitmap));
        }
        try {
            if (m_PageBuffer.empty()) {
                m_PageBuffer.resize(qwSize);
                m_PageBitmap = DescribePage(Page, m_PageBuffer.data());
            }
            if (m_bFitPage) {
                m_SourceBuffer.resize(static_cast<std::size_t>(Source.cupsBytesPerLine) * Source.cupsHeight);
                m_Lines = tagRGB_IMAGE{m_SourceBuffer.data(), static_cast<long>(Source.cupsWidth),
                                       static_cast<long>(Source.cupsHeight), Source.cupsBytesPerLine};
            } else {
                std::vector<unsigned char>().swap(m_SourceBuffer);
                m_Lines = tagRGB_IMAGE{m_PageBuffer.data(), static_cast<long>(m_PageBitmap.bmWidth),
                                       static_cast<long>(m_PageBitmap.bmHeight),
                                       static_cast<std::size_t>(m_PageBitmap.bmWidthBytes)};
            }
        } catch (const std::bad_alloc&) {
            return Fail(kStatusNoMemory);
        }
        // Lines that never arrive stay blank.
        std::memset(const_cast<unsigned char*>(m_Lines.pPixels), 0, m_Lines.nStride * static_cast<std::size_t>(m_Lines.lHeight));
        m_Sink.Page(m_nPageNumber, m_nCopies);
        return true;
    }

    bool WriteLine(unsigned uLine, const unsigned char* pLine)
    {
        if (m_bSkipPage || m_Lines.pPixels == nullptr || pLine == nullptr)
            return !Failed();
        if (static_cast<long>(uLine) >= m_Lines.lHeight)
            return true;
        unsigned char* pOut = const_cast<unsigned char*>(m_Lines.pPixels) + uLine * m_Lines.nStride;
        const int64_t nWidth = m_Lines.lWidth;
        if (m_bGrayLines) {
            for (int64_t x = 0; x < nWidth; ++x)
                pOut[3 * x] = pOut[3 * x + 1] = pOut[3 * x + 2] = static_cast<unsigned char>(pLine[x] ^ m_byGrayXor);
        } else if (m_bMonochrome && m_PageBitmap.bmBitsPixel == 24) {
            // Rec. 601 luma in 8-bit fixed point (weights sum to 256),
            // rounded to nearest.
            for (int64_t x = 0; x < nWidth; ++x) {
                const unsigned char* p = pLine + 3 * x;
                const unsigned char byGray = static_cast<unsigned char>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
                pOut[3 * x] = pOut[3 * x + 1] = pOut[3 * x + 2] = byGray;
            }
        } else {
            std::memcpy(pOut, pLine, m_dwSourceLineBytes < m_Lines.nStride ? m_dwSourceLineBytes : m_Lines.nStride);
        }
        return true;
    }

    bool EndPage()
    {
        if (Failed())
            return false;
        if (m_bSkipPage)
            return true;
        if (m_bFitPage) {
            tagBITMAP Source{};
            Source.bmType = kBitmapType;
            Source.bmWidth = m_Lines.lWidth;
            Source.bmHeight = m_Lines.lHeight;
            Source.bmWidthBytes = static_cast<int64_t>(m_Lines.nStride);
            Source.bmPlanes = 1;
            Source.bmBitsPixel = 24;
            Source.bmBits = m_SourceBuffer.data();
            // The page buffer's lines are packed (SetLayoutPageHeader).
            if (!FitPage(Source, m_Fit, m_PageBuffer.data()))
                return Fail(kStatusBadPage);
        }
        EJobStatus dwStatus = m_pEngine->SendOnePageData(&m_Settings, &m_PageBitmap, m_nCopies, m_nPageNumber);
        if (dwStatus != kStatusOk)
            return Fail(dwStatus);
        return !m_Cancel.IsCanceled();
    }

    bool EndJob()
    {
        // A cancelled job is left as it is: no half-filled sheet is printed
        // (a printer job the cancel cut short was closed by the engine).
        if (m_dwStatus == kStatusOk && !m_Cancel.IsCanceled()) {
            if (EJobStatus dwStatus = m_pEngine->EndJob(); dwStatus != kStatusOk)
                Fail(dwStatus);
        }
        // The ribbon supply after the job's prints, not before them.
        if (m_pEngine)
            m_pEngine->ReportRibbonAfterJob();
        // PAPPL counts a job whose callback failed as cancelled too: only a
        // job without a failure of its own ends as cancelled.
        if (m_Cancel.IsCanceled() && !m_bErrorReported) {
            m_Sink.Progress("Job canceled.");
            return true;
        }
        return m_dwStatus == kStatusOk;
    }

private:
    // The layout that prints the job's media on the ribbon the printer has
    // loaded (asked now: the ribbon may have changed since the last status
    // query). A job that names no media prints what is loaded.
    void ChooseJobLayout(pappl_job_t* pJob, const pappl_pr_options_t& Options)
    {
        CUsbLink Link;
        Link.SetTransport(&m_Transport);
        CPrtCmd Cmd;
        Cmd.SetUsbLink(&Link);
        const ERibbonKind eRibbon = RibbonKindForClass(CPrinterProbe(Cmd, m_Sink).ReadRibbonClass());
        ShowLoadedMedia(papplJobGetPrinter(pJob), eRibbon);

        const bool bNamed = papplJobGetAttribute(pJob, "media") != nullptr ||
                            papplJobGetAttribute(pJob, "media-col") != nullptr;
        m_pLayout = bNamed ? ChooseLayout(Options.media.size_name, Options.media.size_width,
                                          Options.media.size_length, eRibbon, m_szRefusal, sizeof(m_szRefusal))
                           : ChooseLayout(nullptr, 0, 0, eRibbon, m_szRefusal, sizeof(m_szRefusal));
        if (m_pLayout == nullptr)
            return;
        ApplyLayout(*m_pLayout, &m_Settings);
        m_Page.lWidth = m_pLayout->wPageWidth;
        m_Page.lHeight = m_pLayout->wPageHeight;
        papplLogJob(pJob, PAPPL_LOGLEVEL_INFO, "Media %s on the %s: layout %s (%ld x %ld).",
                    bNamed ? Options.media.size_name : "(none named)", RibbonKindText(eRibbon).c_str(), m_pLayout->pszName,
                    m_Page.lWidth, m_Page.lHeight);
    }

    bool IsCancelStatus(EJobStatus dwStatus) const
    {
        return dwStatus == kStatusCanceled || (dwStatus != kStatusOk && m_Cancel.IsCanceled());
    }
    bool Failed() const { return m_dwStatus != kStatusOk; }
    // Ends the job with a status; its text becomes the job's message
    // unless the job was cancelled.
    bool Fail(EJobStatus dwStatus)
    {
        m_dwStatus = dwStatus;
        if (!IsCancelStatus(dwStatus)) {
            m_Sink.JobError(dwStatus);
            m_bErrorReported = true;
        }
        return false;
    }

    CPapplTransport m_Transport;
    CPapplCancelToken m_Cancel;
    CPapplStatusSink m_Sink;
    std::unique_ptr<COneJob> m_pEngine;
    const tagPAPER_CODE* m_pLayout = nullptr;
    char m_szRefusal[256] = {};
    tagAPP_PAGE_GEOMETRY m_Page;
    tagORBA_JOB_PROPERTY_RT m_Settings;
    tagBITMAP m_PageBitmap;
    std::vector<unsigned char> m_PageBuffer;
    std::vector<unsigned char> m_SourceBuffer;  // a page to fit, as it came
    tagRGB_IMAGE m_Lines{};  // where the page's lines go: the page or the source buffer
    bool m_bFitPage = false;
    tagPAGE_FIT m_Fit{};  // the page's paper onto the layout
    bool m_bPictureScaling = false;
    EPageScaling m_ePictureScaling = EPageScaling::Fill;
    int m_nCopies = 1;
    int m_nPageNumber = 0;  // pages handed to the engine
    int m_nLastPage = 0;    // PAPPL's number of the last page taken
    bool m_bSkipPage = false;
    bool m_bMonochrome = false;  // print-color-mode=monochrome
    bool m_bGrayLines = false;   // the page comes as 8-bit grey
    unsigned char m_byGrayXor = 0;  // 0xFF for device black lines
    uint64_t m_dwSourceLineBytes = 0;
    bool m_bErrorReported = false;
    EJobStatus m_dwStatus = kStatusOk;
};

CAppJob* JobOf(pappl_job_t* pJob)
{
    return static_cast<CAppJob*>(papplJobGetData(pJob));
}

bool StartJobCb(pappl_job_t* pJob, pappl_pr_options_t* pOptions, pappl_device_t* pDevice)
{
    EmuDeviceSetJob(pDevice, papplPrinterGetDeviceURI(papplJobGetPrinter(pJob)), papplJobGetID(pJob));
    // The printer's vendor defaults for what the job does not name, and
    // no value outside -supported.
    if (std::string strWhy; !CompleteJobVendorOptions(papplJobGetPrinter(pJob), pOptions, &strWhy)) {
        papplJobSetMessage(pJob, "%s", strWhy.c_str());
        return false;
    }
    std::unique_ptr<CAppJob> pAppJob;
    try {
        pAppJob = std::make_unique<CAppJob>(pJob, pOptions, pDevice);
    } catch (const std::bad_alloc&) {
        papplJobSetMessage(pJob, "Out of memory.");
        return false;
    }
    // Media the loaded ribbon cannot print is refused, with the reason.
    if (const char* pszWhy = pAppJob->Refusal()) {
        papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "%s", pszWhy);
        papplJobSetMessage(pJob, "%s", pszWhy);
        papplJobSetReasons(pJob, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    // The job holds it until EndJobCb takes it back.
    papplJobSetData(pJob, pAppJob.release());
    return true;
}

bool StartPageCb(pappl_job_t* pJob, pappl_pr_options_t* pOptions, pappl_device_t*, unsigned uPage)
{
    CAppJob* pAppJob = JobOf(pJob);
    return pAppJob != nullptr && pAppJob->StartPage(pOptions->header, uPage);
}

bool WriteLineCb(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*, unsigned uLine, const unsigned char* pLine)
{
    CAppJob* pAppJob = JobOf(pJob);
    return pAppJob != nullptr && pAppJob->WriteLine(uLine, pLine);
}

bool EndPageCb(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*, unsigned)
{
    CAppJob* pAppJob = JobOf(pJob);
    return pAppJob != nullptr && pAppJob->EndPage();
}

bool EndJobCb(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*)
{
    std::unique_ptr<CAppJob> pAppJob(JobOf(pJob));
    papplJobSetData(pJob, nullptr);
    // The next job starts when this one's thread has left PAPPL's job code
    // (app/JobGate.h).
    return pAppJob != nullptr && pAppJob->EndJob();
}

// Between jobs: the printer's state, its ribbon and its paper, and the
// media it has loaded.
//
// A printer that did not answer is not asked again for kStatusBackoff:
// PAPPL calls this inside Get-Printer-Attributes, so every client's request
// would wait for the USB reads to time out (10 s each) again and again.
// Five minutes, as LPrint waits: the cost of a long wait is only a printer
// state shown late, since every job asks the printer itself when it starts,
// while a short one lets a silent printer stall a client's every few
// requests.
constexpr time_t kStatusBackoff = 300;

bool StatusCb(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (pState) {
        std::lock_guard<std::mutex> Lock(pState->ReportMutex);
        if (pState->tStatusFailed != 0 && std::time(nullptr) - pState->tStatusFailed < kStatusBackoff)
            return true;
    }
    // The device is the gate's to give (app/JobGate.h): never while a job
    // has the printer, which then reports for itself, and no job starts
    // while the query has it.
    if (!BeginStatusQuery(pPrinter))
        return true;
    pappl_device_t* pDevice = papplPrinterOpenDevice(pPrinter);
    if (pDevice == nullptr) {
        EndStatusQuery(pPrinter);
        return true;
    }
    bool bAnswered = false;
    {
        CPapplTransport Transport(pDevice);
        CPapplStatusSink Sink(pPrinter, nullptr);
        CUsbLink Link;
        Link.SetTransport(&Transport);
        CPrtCmd Cmd;
        Cmd.SetUsbLink(&Link);
        unsigned char byRibbonClass = 0;
        bAnswered = ProbePrinterStatus(Cmd, Sink, &byRibbonClass);
        if (!bAnswered)
            papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_WARN,
                            "The printer did not answer the status query; not asked again for %d minutes.",
                            static_cast<int>(kStatusBackoff / 60));
        else
            ShowLoadedMedia(pPrinter, RibbonKindForClass(byRibbonClass));
    }
    if (pState) {
        std::lock_guard<std::mutex> Lock(pState->ReportMutex);
        pState->tStatusFailed = bAnswered ? 0 : std::time(nullptr);
    }
    papplPrinterCloseDevice(pPrinter);
    EndStatusQuery(pPrinter);
    return true;
}

void IdentifyCb(pappl_printer_t* pPrinter, pappl_identify_actions_t, const char* pszMessage)
{
    // The printer has no light, sound or display a host can drive: the
    // request is logged.
    papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", pszMessage != nullptr ? pszMessage : "");
}

} // namespace

bool AppJobPageGeometry(pappl_job_t* pJob, tagAPP_PAGE_GEOMETRY* pPage)
{
    const CAppJob* pAppJob = JobOf(pJob);
    if (pAppJob == nullptr || pPage == nullptr)
        return false;
    *pPage = pAppJob->Page();
    return true;
}

void AppJobSetPictureScaling(pappl_job_t* pJob, EPageScaling eScaling)
{
    if (CAppJob* pAppJob = JobOf(pJob))
        pAppJob->SetPictureScaling(eScaling);
}

bool AppJobSetSourceProfile(pappl_job_t* pJob, const std::vector<unsigned char>& Profile)
{
    CAppJob* pAppJob = JobOf(pJob);
    if (pAppJob == nullptr)
        return false;
    pAppJob->SetSourceProfile(Profile);
    return true;
}

void SetLayoutPageHeader(const tagAPP_PAGE_GEOMETRY& Page, cups_page_header2_t* pHeader)
{
    pHeader->cupsWidth = static_cast<unsigned>(Page.lWidth);
    pHeader->cupsHeight = static_cast<unsigned>(Page.lHeight);
    pHeader->cupsBitsPerColor = 8;
    pHeader->cupsBitsPerPixel = 24;
    pHeader->cupsBytesPerLine = 3 * pHeader->cupsWidth;
    pHeader->cupsColorOrder = CUPS_ORDER_CHUNKED;
    pHeader->cupsColorSpace = CUPS_CSPACE_SRGB;
    pHeader->HWResolution[0] = pHeader->HWResolution[1] = 300;
    // Points, as the page's size at 300 dpi.
    pHeader->PageSize[0] = static_cast<unsigned>((Page.lWidth * 72 + 150) / 300);
    pHeader->PageSize[1] = static_cast<unsigned>((Page.lHeight * 72 + 150) / 300);
    pHeader->cupsPageSize[0] = static_cast<float>(Page.lWidth) * 72.0f / 300.0f;
    pHeader->cupsPageSize[1] = static_cast<float>(Page.lHeight) * 72.0f / 300.0f;
    pHeader->ImagingBoundingBox[0] = pHeader->ImagingBoundingBox[1] = 0;
    pHeader->ImagingBoundingBox[2] = pHeader->PageSize[0];
    pHeader->ImagingBoundingBox[3] = pHeader->PageSize[1];
}

pappl_pr_driver_t* AppDrivers(int* pnCount)
{
    // A detected printer matches when its device ID names the same make
    // and model.
    static const std::string strMatchId =
        std::string("MFG:") + kModelIdentity.pszMake + ";MDL:" + kModelIdentity.pszModel + ";";
    g_Drivers[0].device_id = strMatchId.c_str();
    *pnCount = static_cast<int>(sizeof(g_Drivers) / sizeof(g_Drivers[0]));
    return g_Drivers;
}

bool DriverCallback(pappl_system_t* pSystem, const char* pszDriverName, const char* pszDeviceUri, const char*,
                    pappl_pr_driver_data_t* pData, ipp_t** ppDriverAttrs, void*)
{
    if (pszDriverName == nullptr || std::strcmp(pszDriverName, kDriverName) != 0)
        return false;
    // Only a V93m's device (app/DevicePolicy.h); an emulated printer whose
    // files lie outside the configured root is not added at all.
    if (std::string strWhy; !IsDeviceUriAllowed(pszDeviceUri, &strWhy)) {
        papplLog(pSystem, PAPPL_LOGLEVEL_ERROR, "Printer not added: %s.", strWhy.c_str());
        return false;
    }

    // The printer's own state (app/PrinterState.h); not for the media list
    // asked without a system (app/WebUi.h).
    if (pSystem != nullptr)
        AttachPrinterState(pData);

    pData->rstartjob_cb = StartJobCb;
    pData->rstartpage_cb = StartPageCb;
    pData->rwriteline_cb = WriteLineCb;
    pData->rendpage_cb = EndPageCb;
    pData->rendjob_cb = EndJobCb;
    pData->status_cb = StatusCb;
    pData->identify_cb = IdentifyCb;
    pData->testpage_cb = TestPageCallback;

    std::snprintf(pData->make_and_model, sizeof(pData->make_and_model), "%s", kModelIdentity.pszMakeAndModel);
    pData->ppm = 1;
    // Colour pages per minute make PAPPL report color-supported: without
    // it a driverless CUPS queue defaults to grey and phones to monochrome.
    pData->ppm_color = 1;
    pData->kind = PAPPL_KIND_PHOTO;
    pData->has_supplies = true;
    pData->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    pData->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    // sRGB, 8 bits a channel, 300 dpi: the pages the engine takes.
    // Monochrome prints the picture's grey (the CUPS driverless queue may
    // ask for it).
    pData->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    pData->color_default = PAPPL_COLOR_MODE_COLOR;
    // The format PAPPL falls back to for a document it cannot type, and
    // compares every queued document's format with: PAPPL 1.3.1 dereferences
    // it, so it must be set. Our JPEG and PNG filters are found through it
    // (app/ImageFilter.h says why); PWG raster never reaches that comparison
    // (PAPPL streams it to the raster callbacks as it arrives). A document
    // in a format the printer does not take (text, PostScript, unknown
    // bytes) has no filter to it: the job aborts with a message saying so
    // (app/JobFormats.h).
    pData->format = kDriverFormat;
    pData->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8;
    pData->force_raster_type = PAPPL_PWG_RASTER_TYPE_SRGB_8;
    pData->num_resolution = 1;
    pData->x_resolution[0] = pData->y_resolution[0] = 300;
    pData->x_default = pData->y_default = 300;
    pData->content_default = PAPPL_CONTENT_PHOTO;
    pData->quality_default = IPP_QUALITY_NORMAL;
    pData->scaling_default = PAPPL_SCALING_AUTO;
    // CUPS's conformance test takes only portrait to reverse-portrait as
    // the default; a client asks for 'none' to have pictures turned to
    // the sheet.
    pData->orient_default = IPP_ORIENT_PORTRAIT;
    pData->duplex = PAPPL_DUPLEX_NONE;
    pData->sides_supported = PAPPL_SIDES_ONE_SIDED;
    pData->sides_default = PAPPL_SIDES_ONE_SIDED;

    // Borderless: the layouts are the whole sheet.
    pData->borderless = true;
    pData->left_right = 0;
    pData->bottom_top = 0;
    pData->num_media = 0;
    for (std::size_t i = 0; i < kAppMediaCount && i < PAPPL_MAX_MEDIA; ++i)
        pData->media[pData->num_media++] = kAppMedia[i].pszName;
    pData->num_source = 1;
    pData->source[0] = "main";
    // Until the printer is asked, the 6 x 8 in ribbon it ships with; the
    // status callback and every job then show what is loaded.
    FillMediaCol(*LoadedMedia(ERibbonKind::R6x8), &pData->media_default);
    pData->media_ready[0] = pData->media_default;
    pData->num_type = kMediaTypeCount;
    for (int i = 0; i < kMediaTypeCount; ++i)
        pData->type[i] = kMediaTypes[i];

    // The picture adjustments and the finish, as vendor attributes.
    ipp_t* pAttrs = ippNew();
    AddVendorAttributes(pData, pAttrs);

    // Attributes PAPPL 1.3.1 does not report although they hold for this
    // printer: one-sided sheets, and no preferred-attributes answers
    // (print-rendering-intent is a setting of the job option table, added
    // with the vendor attributes).
    ippAddString(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    ippAddBoolean(pAttrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    *ppDriverAttrs = pAttrs;
    return true;
}

const char* AutoAddCallback(const char*, const char*, const char* pszDeviceId, void*)
{
    if (pszDeviceId == nullptr)
        return nullptr;
    cups_option_t* pPairs = nullptr;
    const int nPairs = papplDeviceParseID(pszDeviceId, &pPairs);
    const char* pszMake = cupsGetOption("MANUFACTURER", nPairs, pPairs);
    if (pszMake == nullptr)
        pszMake = cupsGetOption("MFG", nPairs, pPairs);
    const char* pszModel = cupsGetOption("MODEL", nPairs, pPairs);
    if (pszModel == nullptr)
        pszModel = cupsGetOption("MDL", nPairs, pPairs);
    const bool bOurs = pszMake != nullptr && pszModel != nullptr &&
                       strcasecmp(pszMake, kModelIdentity.pszMake) == 0 &&
                       strcasecmp(pszModel, kModelIdentity.pszModel) == 0;
    cupsFreeOptions(nPairs, pPairs);
    return bOurs ? kDriverName : nullptr;
}
