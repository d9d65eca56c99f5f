/*
 * Prints a PDF job through the printer's raster driver callbacks. PrintPdfCallback opens the
 * document with poppler and clamps the page range. It then runs start job; for each page, start
 * page, every line and end page; and finally end job. RenderPage fills one sRGB raster for each
 * page, using PlacePdfPage to choose the turn and resolution, so poppler renders straight at the
 * raster's scale, cropped and centred. The raster header must be final before the first page,
 * since it sizes the buffer.
 */
#include "app/PdfFilter.h"

#include "app/Driver.h"
#include "imaging/PageFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

tagPAGE_PLACEMENT PlacePdfPage(double dWidthPt, double dHeightPt, int nWidth, int nHeight, pappl_scaling_t eScaling)
{
    tagPAGE_PLACEMENT Placement{};
    // Any non-positive size returns a zero placement, whose dDpi of 0 makes RenderPage fail.
    if (dWidthPt <= 0 || dHeightPt <= 0 || nWidth <= 0 || nHeight <= 0)
        return Placement;
    Placement.bRotate = TurnsOnto(dWidthPt, dHeightPt, nWidth, nHeight);
    if (Placement.bRotate)
        std::swap(dWidthPt, dHeightPt);
    // The scales are taken after the swap, so they compare the turned page with the raster.
    const double dScaleX = nWidth / dWidthPt;  // pixels per point
    const double dScaleY = nHeight / dHeightPt;
    // auto and auto-fit as IPP defines them: a page larger than the raster
    // is filled (auto: the media are borderless) or fitted (auto-fit); one
    // within it prints at its own size.
    const tagPAGE_FIT Fit{std::lround(dWidthPt * 300.0 / 72.0), std::lround(dHeightPt * 300.0 / 72.0), nWidth,
                          nHeight};
    // Fit holds the page's size at 300 dpi (A4's 595 x 842 pt becomes 2479 x 3508 pixels) and the
    // raster's size; any scaling mode not listed stays Auto.
    EPrintScaling eRequest = EPrintScaling::Auto;
    switch (eScaling) {
    case PAPPL_SCALING_AUTO_FIT: eRequest = EPrintScaling::AutoFit; break;
    case PAPPL_SCALING_FILL: eRequest = EPrintScaling::Fill; break;
    case PAPPL_SCALING_FIT: eRequest = EPrintScaling::Fit; break;
    case PAPPL_SCALING_NONE: eRequest = EPrintScaling::None; break;
    default: break;
    }
    // Example, unturned: 612 x 792 pt onto 1200 x 1800 pixels gives scales 1.961 and 2.273. Fit
    // renders at 141.2 dpi as 1200 x 1553, Fill at 163.6 dpi as 1391 x 1800, and None at 300 dpi.
    double dScale = 300.0 / 72.0;
    switch (ResolvePageScaling(eRequest, false, Fit)) {
    case EPageScaling::Fit: dScale = std::min(dScaleX, dScaleY); break;
    case EPageScaling::None: dScale = 300.0 / 72.0; break;
    case EPageScaling::Fill: dScale = std::max(dScaleX, dScaleY); break;
    }
    Placement.dDpi = dScale * 72.0;
    Placement.nRenderWidth = static_cast<int>(std::lround(dWidthPt * dScale));
    Placement.nRenderHeight = static_cast<int>(std::lround(dHeightPt * dScale));
    return Placement;
}

namespace {

// Renders one page into an sRGB raster of the header's size, white where
// the page does not reach.
bool RenderPage(const poppler::page& Page, const cups_page_header2_t& Header, pappl_scaling_t eScaling,
                std::vector<unsigned char>* pRaster)
{
    const int nWidth = static_cast<int>(Header.cupsWidth);
    const int nHeight = static_cast<int>(Header.cupsHeight);
    const size_t nStride = Header.cupsBytesPerLine;
    // Only 24-bit pixels are handled, and each line must hold 3 bytes for every pixel.
    if (Header.cupsBitsPerPixel != 24 || nStride < 3 * static_cast<size_t>(nWidth) || nHeight <= 0)
        return false;
    // The raster starts white, so whatever the rendered image does not cover stays white.
    pRaster->assign(nStride * static_cast<size_t>(nHeight), 255);

    // The page as it is shown: its own /Rotate already applied.
    poppler::rectf Rect = Page.page_rect(poppler::crop_box);
    double dWidthPt = Rect.width();
    double dHeightPt = Rect.height();
    const poppler::page::orientation_enum eOrient = Page.orientation();
    // A landscape or seascape page is shown a quarter turned, so its width and height swap before
    // it is placed.
    if (eOrient == poppler::page::landscape || eOrient == poppler::page::seascape)
        std::swap(dWidthPt, dHeightPt);
    const tagPAGE_PLACEMENT Placement = PlacePdfPage(dWidthPt, dHeightPt, nWidth, nHeight, eScaling);
    if (Placement.dDpi <= 0)
        return false;

    // Only the part that lands on the raster is rendered, so a page of an
    // odd shape never makes a picture larger than the raster.
    const int nCropX = std::max(0, (Placement.nRenderWidth - nWidth) / 2);
    const int nCropY = std::max(0, (Placement.nRenderHeight - nHeight) / 2);
    const int nCropW = std::min(nWidth, Placement.nRenderWidth);
    const int nCropH = std::min(nHeight, Placement.nRenderHeight);
    poppler::page_renderer Renderer;
    Renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    Renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    Renderer.set_image_format(poppler::image::format_bgr24);
    poppler::image Image = Renderer.render_page(&Page, Placement.dDpi, Placement.dDpi, nCropX, nCropY, nCropW, nCropH,
                                                Placement.bRotate ? poppler::rotate_90 : poppler::rotate_0);
    // The byte swap below relies on the bgr24 order, so any other format is refused.
    if (!Image.is_valid() || Image.format() != poppler::image::format_bgr24)
        return false;

    const int nImageW = std::min(Image.width(), nWidth);
    const int nImageH = std::min(Image.height(), nHeight);
    // A smaller image is centred: the Fit example's 1553 lines on 1800 start at line (1800 - 1553)
    // / 2 = 123.
    const int nLeft = (nWidth - nImageW) / 2;
    const int nTop = (nHeight - nImageH) / 2;
    const char* pImage = Image.const_data();
    for (int y = 0; y < nImageH; ++y) {
        const unsigned char* pIn = reinterpret_cast<const unsigned char*>(pImage) + static_cast<size_t>(y) * Image.bytes_per_row();
        unsigned char* pOut = pRaster->data() + static_cast<size_t>(nTop + y) * nStride + static_cast<size_t>(nLeft) * 3;
        for (int x = 0; x < nImageW; ++x, pIn += 3, pOut += 3) {
            // The image's bytes are reversed from bgr24 order into the raster's RGB.
            pOut[0] = pIn[2];
            pOut[1] = pIn[1];
            pOut[2] = pIn[0];
        }
    }
    return true;
}

} // namespace

bool PrintPdfCallback(pappl_job_t* pJob, pappl_device_t* pDevice, void*)
{
    const char* pszFile = papplJobGetFilename(pJob);
    std::unique_ptr<poppler::document> pDoc(pszFile != nullptr ? poppler::document::load_from_file(pszFile) : nullptr);
    // A locked document or one without pages fails the job with a message.
    if (!pDoc || pDoc->is_locked() || pDoc->pages() <= 0) {
        papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "Unable to open the PDF document.");
        papplJobSetMessage(pJob, "Unable to open the PDF document.");
        return false;
    }
    const int nPages = pDoc->pages();

    pappl_pr_driver_data_t DriverData;
    papplPrinterGetDriverData(papplJobGetPrinter(pJob), &DriverData);
    pappl_pr_options_t* pOptions = papplJobCreatePrintOptions(pJob, static_cast<unsigned>(nPages), true);
    if (pOptions == nullptr)
        return false;
    // The range is clamped to the document: a first_page of 0 becomes 1, a last_page past the end
    // becomes the page count, and an empty range sets zero impressions.
    const int nFirst = std::max(1, static_cast<int>(pOptions->first_page));
    const int nLast = std::min(nPages, static_cast<int>(pOptions->last_page));
    papplJobSetImpressions(pJob, nLast >= nFirst ? nLast - nFirst + 1 : 0);

    bool bOk = DriverData.rstartjob_cb(pJob, pOptions, pDevice);
    // Pages are rendered straight onto the layout's pixels, turned to lie
    // as the sheet does (PlacePdfPage).
    tagAPP_PAGE_GEOMETRY Page;
    // The header is set for the layout's page before any rendering, so RenderPage sizes its raster
    // by it; without the geometry, the options' own header stays.
    if (bOk && AppJobPageGeometry(pJob, &Page))
        SetLayoutPageHeader(Page, &pOptions->header);
    std::vector<unsigned char> Raster;
    // The loop stops at the first failure or on cancel, and the raster buffer is reused from page
    // to page.
    for (int nPage = nFirst; bOk && nPage <= nLast && !papplJobIsCanceled(pJob); ++nPage) {
        std::unique_ptr<poppler::page> pPage(pDoc->create_page(nPage - 1));
        if (!pPage || !RenderPage(*pPage, pOptions->header, pOptions->print_scaling, &Raster)) {
            papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "Unable to render page %d.", nPage);
            papplJobSetMessage(pJob, "Unable to render page %d.", nPage);
            bOk = false;
            break;
        }
        // Page numbers given to the driver count from 1 within the printed range.
        const unsigned uPage = static_cast<unsigned>(nPage - nFirst + 1);
        bOk = DriverData.rstartpage_cb(pJob, pOptions, pDevice, uPage);
        for (unsigned y = 0; bOk && y < pOptions->header.cupsHeight; ++y)
            bOk = DriverData.rwriteline_cb(pJob, pOptions, pDevice, y,
                                           Raster.data() + static_cast<size_t>(y) * pOptions->header.cupsBytesPerLine);
        // End page is called before the && test, so the driver closes the page even when start
        // page or a line failed.
        bOk = DriverData.rendpage_cb(pJob, pOptions, pDevice, uPage) && bOk;
        if (bOk)
            papplJobSetImpressionsCompleted(pJob, 1);
    }
    // End job runs once the options exist, even after a failed start or page; the options are
    // freed after it.
    bOk = DriverData.rendjob_cb(pJob, pOptions, pDevice) && bOk;
    papplJobDeletePrintOptions(pOptions);
    return bOk;
}
