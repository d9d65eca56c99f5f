#include "app/Driver.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/AppMedia.h"
#include "app/EmuDevice.h"
#include "app/IppSettings.h"
#include "app/JobOrder.h"
#include "app/PapplReport.h"
#include "app/PapplTransport.h"
#include "app/StatusProbe.h"
#include "app/TestPage.h"
#include "app/VendorOptions.h"
#include "base/Bitmap.h"
#include "base/StatusCodes.h"
#include "filter/RasterJob.h"
#include "job/OneJob.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

namespace {

pappl_pr_driver_t g_Drivers[] = {
    {kDriverName, "Quorvane V93m", "MFG:Quorvane;MDL:V93m;", nullptr},
};

// One job: the engine with its three seams, and the page buffer the raster
// lines are gathered in, filled exactly as the CUPS filter fills it from a
// raster stream.
class CAppJob {
public:
    CAppJob(pappl_job_t* pJob, pappl_pr_options_t* pOptions, pappl_device_t* pDevice)
        : m_Cancel(pJob),
          m_Transport(pDevice, m_Cancel),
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
        m_pEngine = std::make_unique<COneJob>(&m_Transport, &m_Cancel, &m_Sink);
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
        if (unsigned long dwStatus = CheckPageHeader(Header, &qwSize); dwStatus != 0)
            return Fail(dwStatus);
        // A monochrome job may come as 8-bit grey lines: the engine takes
        // RGB, so each grey line is widened to it (R = G = B). Every other
        // page goes to the engine as it came, as in the CUPS filter.
        cups_page_header2_t Page = Header;
        // PAPPL renders monochrome pictures as device black (0 white, 255
        // black); sgray and W are 255 white.
        m_bGrayLines = Header.cupsBitsPerPixel == 8 &&
                       (Header.cupsColorSpace == CUPS_CSPACE_SW || Header.cupsColorSpace == CUPS_CSPACE_W ||
                        Header.cupsColorSpace == CUPS_CSPACE_K);
        m_byGrayXor = Header.cupsColorSpace == CUPS_CSPACE_K ? 0xFF : 0x00;
        if (m_bGrayLines) {
            Page.cupsBitsPerPixel = 24;
            Page.cupsBytesPerLine = 3 * Header.cupsWidth;
            if (unsigned long dwStatus = CheckPageHeader(Page, &qwSize); dwStatus != 0)
                return Fail(dwStatus);
        }
        m_dwSourceLineBytes = Header.cupsBytesPerLine;
        // The buffer and its descriptor are kept while the page geometry
        // stays the same.
        if (!m_PageBuffer.empty() &&
            (m_PageBitmap.bmWidth != Page.cupsWidth || m_PageBitmap.bmHeight != Page.cupsHeight ||
             m_PageBitmap.bmWidthBytes != Page.cupsBytesPerLine ||
             m_PageBitmap.bmBitsPixel != static_cast<int16_t>(Page.cupsBitsPerPixel))) {
            std::vector<unsigned char>().swap(m_PageBuffer);
            std::memset(&m_PageBitmap, 0, sizeof(m_PageBitmap));
        }
        if (m_PageBuffer.empty()) {
            try {
                m_PageBuffer.resize(qwSize);
            } catch (const std::bad_alloc&) {
                return Fail(kStatusNoMemory);
            }
            m_PageBitmap = DescribePage(Page, m_PageBuffer.data());
        }
        // Lines that never arrive stay blank.
        std::memset(m_PageBuffer.data(), 0, m_PageBuffer.size());
        m_Sink.Page(m_nPageNumber, m_nCopies);
        return true;
    }

    bool WriteLine(unsigned uLine, const unsigned char* pLine)
    {
        if (m_bSkipPage || m_PageBuffer.empty() || pLine == nullptr)
            return !Failed();
        const uint64_t qwStride = static_cast<uint64_t>(m_PageBitmap.bmWidthBytes);
        if (uLine >= static_cast<uint64_t>(m_PageBitmap.bmHeight))
            return true;
        unsigned char* pOut = m_PageBuffer.data() + uLine * qwStride;
        const int64_t nWidth = m_PageBitmap.bmWidth;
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
            std::memcpy(pOut, pLine, m_dwSourceLineBytes < qwStride ? m_dwSourceLineBytes : qwStride);
        }
        return true;
    }

    bool EndPage()
    {
        if (Failed())
            return false;
        if (m_bSkipPage)
            return true;
        unsigned long dwStatus = m_pEngine->SendOnePageData(&m_Settings, &m_PageBitmap, m_nCopies, m_nPageNumber);
        if (dwStatus != 0)
            return Fail(dwStatus);
        return !m_Cancel.IsCanceled();
    }

    bool EndJob()
    {
        // A cancelled job is left as it is: no half-filled sheet is printed.
        if (m_dwStatus == 0 && !m_Cancel.IsCanceled()) {
            if (unsigned long dwStatus = m_pEngine->EndJob(); dwStatus != 0)
                Fail(dwStatus);
        }
        // PAPPL counts a job whose callback failed as cancelled too: only a
        // job without a failure of its own ends as cancelled.
        if (m_Cancel.IsCanceled() && !m_bErrorReported) {
            m_Sink.Progress("Job canceled.");
            return true;
        }
        return m_dwStatus == 0;
    }

private:
    bool IsCancelStatus(unsigned long dwStatus) const
    {
        return dwStatus == kStatusCanceled || (dwStatus != 0 && m_Cancel.IsCanceled());
    }
    bool Failed() const { return m_dwStatus != 0; }
    // Ends the job with a status; its text becomes the job's message
    // unless the job was cancelled.
    bool Fail(unsigned long dwStatus)
    {
        m_dwStatus = dwStatus;
        if (!IsCancelStatus(dwStatus)) {
            m_Sink.JobError(dwStatus);
            m_bErrorReported = true;
        }
        return false;
    }

    CPapplCancelToken m_Cancel;
    CPapplTransport m_Transport;
    CPapplStatusSink m_Sink;
    std::unique_ptr<COneJob> m_pEngine;
    tagORBA_JOB_PROPERTY_RT m_Settings;
    tagBITMAP m_PageBitmap;
    std::vector<unsigned char> m_PageBuffer;
    int m_nCopies = 1;
    int m_nPageNumber = 0;  // pages handed to the engine
    int m_nLastPage = 0;    // PAPPL's number of the last page taken
    bool m_bSkipPage = false;
    bool m_bMonochrome = false;  // print-color-mode=monochrome
    bool m_bGrayLines = false;   // the page comes as 8-bit grey
    unsigned char m_byGrayXor = 0;  // 0xFF for device black lines
    uint64_t m_dwSourceLineBytes = 0;
    bool m_bErrorReported = false;
    unsigned long m_dwStatus = 0;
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
    try {
        // The job holds it until EndJobCb takes it back.
        papplJobSetData(pJob, std::make_unique<CAppJob>(pJob, pOptions, pDevice).release());
    } catch (const std::bad_alloc&) {
        papplJobSetMessage(pJob, "Out of memory.");
        return false;
    }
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
    const bool bOk = pAppJob != nullptr && pAppJob->EndJob();
    // The next job to start is the oldest queued one (PAPPL would take the
    // newest).
    KeepJobsInOrder(papplJobGetPrinter(pJob), papplJobGetID(pJob));
    return bOk;
}

// Between jobs: the printer's state, its ribbon and its paper, checked
// against the layout of the ready media.
bool StatusCb(pappl_printer_t* pPrinter)
{
    pappl_pr_driver_data_t DriverData;
    papplPrinterGetDriverData(pPrinter, &DriverData);
    const tagPAPER_CODE* pPaper = FindPaperByPwgName(DriverData.media_ready[0].size_name);
    if (pPaper == nullptr)
        pPaper = &GetPaperCode(0);

    pappl_device_t* pDevice = papplPrinterOpenDevice(pPrinter);
    if (pDevice == nullptr)
        return true;  // in use by a job, which reports for itself
    CNeverCanceled Never;
    CPapplTransport Transport(pDevice, Never);
    CPapplStatusSink Sink(pPrinter, nullptr);
    CUsbLink Link;
    Link.SetTransport(&Transport);
    CPrtCmd Cmd;
    Cmd.SetUsbLink(&Link);
    if (!ProbePrinterStatus(Cmd, *pPaper, Sink))
        papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_WARN, "The printer did not answer the status query.");
    papplPrinterCloseDevice(pPrinter);
    return true;
}

void IdentifyCb(pappl_printer_t* pPrinter, pappl_identify_actions_t, const char* pszMessage)
{
    // The printer has no light, sound or display a host can drive: the
    // request is logged.
    papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", pszMessage != nullptr ? pszMessage : "");
}

// Media names live as long as the process: PAPPL keeps the pointers.
const std::vector<std::string>& MediaNames()
{
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < kPaperCodeCount; ++i)
            v.push_back(PwgMediaName(kPaperCodes[i]));
        return v;
    }();
    return Names;
}

void FillMediaCol(const tagPAPER_CODE& Paper, pappl_media_col_t* pCol)
{
    std::memset(pCol, 0, sizeof(*pCol));
    std::snprintf(pCol->size_name, sizeof(pCol->size_name), "%s", PwgMediaName(Paper).c_str());
    pCol->size_width = PixelsToHundredthsMm(Paper.wPageWidth);
    pCol->size_length = PixelsToHundredthsMm(Paper.wPageHeight);
    std::snprintf(pCol->source, sizeof(pCol->source), "main");
    std::snprintf(pCol->type, sizeof(pCol->type), "%s", kMediaTypes[0]);
}

} // namespace

pappl_pr_driver_t* AppDrivers(int* pnCount)
{
    *pnCount = static_cast<int>(sizeof(g_Drivers) / sizeof(g_Drivers[0]));
    return g_Drivers;
}

bool DriverCallback(pappl_system_t*, const char* pszDriverName, const char*, const char*,
                    pappl_pr_driver_data_t* pData, ipp_t** ppDriverAttrs, void*)
{
    if (pszDriverName == nullptr || std::strcmp(pszDriverName, kDriverName) != 0)
        return false;

    pData->rstartjob_cb = StartJobCb;
    pData->rstartpage_cb = StartPageCb;
    pData->rwriteline_cb = WriteLineCb;
    pData->rendpage_cb = EndPageCb;
    pData->rendjob_cb = EndJobCb;
    pData->status_cb = StatusCb;
    pData->identify_cb = IdentifyCb;
    pData->testpage_cb = TestPageCallback;

    std::snprintf(pData->make_and_model, sizeof(pData->make_and_model), "Quorvane V93m");
    pData->ppm = 1;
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
    // it, so it must be set. PWG raster never reaches that comparison (PAPPL
    // streams it to the raster callbacks as it arrives), so a document in a
    // format the printer does not take (text, PostScript, unknown bytes)
    // ends as "Unable to process job with format ..." and the job aborts.
    pData->format = "image/pwg-raster";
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
    const std::vector<std::string>& Names = MediaNames();
    pData->num_media = static_cast<int>(Names.size());
    for (std::size_t i = 0; i < Names.size() && i < PAPPL_MAX_MEDIA; ++i)
        pData->media[i] = Names[i].c_str();
    pData->num_source = 1;
    pData->source[0] = "main";
    FillMediaCol(kPaperCodes[0], &pData->media_default);
    pData->media_ready[0] = pData->media_default;
    pData->num_type = kMediaTypeCount;
    for (int i = 0; i < kMediaTypeCount; ++i)
        pData->type[i] = kMediaTypes[i];

    // The picture adjustments and the finish, as vendor attributes.
    ipp_t* pAttrs = ippNew();
    AddVendorAttributes(pData, pAttrs);

    // Attributes PAPPL 1.3.1 does not report although they hold for this
    // printer: one rendering (its colour table), one-sided sheets, and no
    // preferred-attributes answers.
    ippAddString(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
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
    const bool bOurs = pszMake != nullptr && pszModel != nullptr && strcasecmp(pszMake, "Quorvane") == 0 &&
                       strcasecmp(pszModel, "V93m") == 0;
    cupsFreeOptions(nPairs, pPairs);
    return bOurs ? kDriverName : nullptr;
}
