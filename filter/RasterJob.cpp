#include "filter/RasterJob.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "base/StatusCodes.h"
#include "imaging/PageFit.h"

const CNeverCanceled CRasterInput::s_NeverCanceled;

ssize_t CRasterInput::Read(void* pCtx, unsigned char* pBuffer, size_t nLen)
{
    CRasterInput& In = *static_cast<CRasterInput*>(pCtx);
    if (In.m_fd < 0) {
        const size_t nCount = std::min(nLen, In.m_nLen - In.m_nPos);
        if (nCount == 0) {
            In.m_bAtEnd = true;
            return 0;
        }
        std::memcpy(pBuffer, In.m_pData + In.m_nPos, nCount);
        In.m_nPos += nCount;
        In.m_qwRead += nCount;
        return static_cast<ssize_t>(nCount);
    }
    for (;;) {
        // The data, or the cancel, whichever comes first. Another signal,
        // or a non-blocking descriptor without data yet, is not the end of
        // the input.
        const EFdWait eWait = WaitFdOrCancel(In.m_fd, POLLIN, In.m_Cancel);
        if (eWait == EFdWait::Canceled) {
            errno = EINTR;
            return -1;
        }
        if (eWait == EFdWait::Failed)
            return -1;
        const ssize_t nRead = read(In.m_fd, pBuffer, nLen);
        if (nRead == 0)
            In.m_bAtEnd = true;
        if (nRead >= 0) {
            In.m_qwRead += static_cast<uint64_t>(nRead);
            return nRead;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

namespace {

// Pixels of a paper side given in points at a resolution in dpi; 0 when
// either is not a sane positive number.
long PaperPixels(float fPoints, unsigned uDpi)
{
    if (!(fPoints > 0.0f) || fPoints > 100000.0f || uDpi == 0 || uDpi > 10000)
        return 0;
    return std::lround(static_cast<double>(fPoints) * uDpi / 72.0);
}

} // namespace

int RunPageLoop(cups_raster_t* pRaster, const CRasterInput& Input, const tagPAGE_TARGET& Target,
                CStatusSink& Sink, const CCancelToken& Cancel)
{
    cups_page_header2_t PageHeader;
    std::memset(&PageHeader, 0, sizeof(PageHeader));
    tagBITMAP PageBitmap;
    std::memset(&PageBitmap, 0, sizeof(PageBitmap));
    std::unique_ptr<unsigned char[]> pPageBuffer;
    uint64_t qwPageSize = 0;
    // A page fitted to the layout, kept while the layout stays the same.
    std::vector<unsigned char> FittedPage;
    tagBITMAP FittedBitmap;
    std::memset(&FittedBitmap, 0, sizeof(FittedBitmap));
    int nPageNumber = 0;
    EJobStatus dwStatus = kStatusOk;
    // Once an "ERROR:" line is out, the job has failed, whatever comes after.
    bool bErrorReported = false;

    // A status that ends the run because the job was cancelled is not a
    // failure of the printer: it gets no "ERROR:" line.
    auto Report = [&](EJobStatus dwFailure) {
        if (dwFailure == kStatusCanceled || Cancel.IsCanceled())
            return;
        Sink.JobError(dwFailure);
        bErrorReported = true;
    };

    // The synchronisation word is read when the stream opens; what came
    // after it belongs to the first page header.
    const uint64_t qwAfterSync = Input.BytesRead();

    // A cancel is honoured between pages, and ends a wait for input.
    for (;;) {
        if (cupsRasterReadHeader2(pRaster, &PageHeader) == 0) {
            // Refused while input remains: the stream is not what it
            // claims. Ended inside the first header: a page was sent but
            // cut before it began, which no printing can make whole.
            const bool bCutFirstHeader = nPageNumber == 0 && Input.BytesRead() > qwAfterSync;
            if ((!Input.AtEnd() || bCutFirstHeader) && !Cancel.IsCanceled()) {
                dwStatus = kStatusDataFormat;
                Report(dwStatus);
            }
            break;
        }
        if (Cancel.IsCanceled())
            break;
        ++nPageNumber;

        uint64_t qwSize = 0;
        dwStatus = CheckPageHeader(PageHeader, &qwSize);
        if (dwStatus != kStatusOk) {
            Report(dwStatus);
            break;
        }

        // The buffer and its descriptor are kept while the page geometry
        // stays the same. The width is compared too: lines may be padded,
        // and a kept descriptor must not carry the previous page's width.
        if (pPageBuffer && (PageBitmap.bmWidth != PageHeader.cupsWidth ||
                            PageBitmap.bmHeight != PageHeader.cupsHeight ||
                            PageBitmap.bmWidthBytes != PageHeader.cupsBytesPerLine ||
                            PageBitmap.bmBitsPixel != static_cast<int16_t>(PageHeader.cupsBitsPerPixel))) {
            pPageBuffer.reset();
            std::memset(&PageBitmap, 0, sizeof(PageBitmap));
        }
        if (!pPageBuffer) {
            if (qwSize <= Target.qwMaxPageBytes)
                pPageBuffer.reset(new (std::nothrow) unsigned char[qwSize]);
            if (!pPageBuffer) {
                dwStatus = kStatusNoMemory;
                Report(dwStatus);
                break;
            }
            qwPageSize = qwSize;
            PageBitmap = DescribePage(PageHeader, pPageBuffer.get());
        }
        std::memset(pPageBuffer.get(), 0, qwPageSize);

        // The copy count travels as an int; counts beyond it are refused by
        // the job like any other count above its ceiling.
        const int nCopies = static_cast<int>(std::min<unsigned>(PageHeader.NumCopies, INT_MAX));
        Sink.Page(nPageNumber, nCopies);

        // A short read leaves the rest of the page blank.
        (void)cupsRasterReadPixels(pRaster, pPageBuffer.get(), static_cast<unsigned>(qwSize));
        if (Cancel.IsCanceled())
            break;

        tagBITMAP* pSend = &PageBitmap;
        tagPAGE_FIT Fit{PaperPixels(PageHeader.cupsPageSize[0], PageHeader.HWResolution[0]),
                        PaperPixels(PageHeader.cupsPageSize[1], PageHeader.HWResolution[1]), Target.lLayoutWidth,
                        Target.lLayoutHeight};
        Fit.eScaling = ResolvePageScaling(Target.eScaling, true, Fit);
        if (PageBitmap.bmBitsPixel == 24 && PageNeedsFit(Fit)) {
            const uint64_t qwFitted = 3ull * static_cast<uint64_t>(Fit.lWidth) * static_cast<uint64_t>(Fit.lHeight);
            if (qwFitted != FittedPage.size()) {
                std::vector<unsigned char>().swap(FittedPage);
                try {
                    FittedPage.resize(qwFitted);
                } catch (const std::bad_alloc&) {
                    dwStatus = kStatusNoMemory;
                    Report(dwStatus);
                    break;
                }
            }
            (void)FitPage(PageBitmap, Fit, FittedPage.data());
            FittedBitmap = PageBitmap;
            FittedBitmap.bmWidth = Fit.lWidth;
            FittedBitmap.bmHeight = Fit.lHeight;
            FittedBitmap.bmWidthBytes = 3 * Fit.lWidth;
            FittedBitmap.bmBits = FittedPage.data();
            pSend = &FittedBitmap;
        }

        dwStatus = Target.SendPage(pSend, nCopies, nPageNumber);
        if (dwStatus != kStatusOk) {
            Report(dwStatus);
            break;
        }
        if (Cancel.IsCanceled())
            break;
    }

    // A canceled job is left as it is: no half-filled sheet is printed.
    if (dwStatus == kStatusOk && !Cancel.IsCanceled()) {
        dwStatus = Target.EndJob();
        if (dwStatus != kStatusOk)
            Report(dwStatus);
    }
    // Cancelled between pages or in the middle of a sheet, before any
    // failure was reported: the run ends quietly with status 0; the
    // scheduler already knows why. A failure already reported stays one.
    if (!bErrorReported && Cancel.IsCanceled()) {
        Sink.Progress("Job canceled.");
        dwStatus = kStatusOk;
    }
    return dwStatus == kStatusOk ? 0 : 1;
}
