// rastertoV93m: CUPS filter for the V93m dye-sublimation photo printers.
//
//   rastertoV93m job user title copies options [filename]
//
// Reads CUPS raster pages (from the file or standard input) and hands each
// to the job, which drives the printer through standard output and the back
// channel. Standard error carries the "PAGE:", "ERROR:" and "INFO:" lines.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/Bitmap.h"
#include "base/StatusCodes.h"
#include "filter/CupsReport.h"
#include "filter/CupsTransport.h"
#include "filter/rastertoV93m.h"
#include "job/OneJob.h"

namespace {

constexpr const char* kOpenError = "ERROR: Unable to open raster file - ";

// Checks a page header before anything is allocated for it. The page must
// have lines, each line must hold cupsWidth pixels of cupsBitsPerPixel
// bits, and the whole page must fit the 32-bit length that
// cupsRasterReadPixels takes. Returns 0 or the status for the refusal.
unsigned long CheckPageHeader(const cups_page_header2_t& header, uint64_t* pqwSize)
{
    const uint64_t qwLineBits = static_cast<uint64_t>(header.cupsWidth) * header.cupsBitsPerPixel;
    const uint64_t qwNeeded = (qwLineBits + 7) / 8;
    if (header.cupsBytesPerLine == 0 || header.cupsHeight == 0 || header.cupsBytesPerLine < qwNeeded)
        return kStatusDataFormat;
    const uint64_t qwSize = static_cast<uint64_t>(header.cupsHeight) * header.cupsBytesPerLine;
    if (qwSize > UINT32_MAX)
        return kStatusDataFormat;
    *pqwSize = qwSize;
    return 0;
}

// A status that ends the run because CUPS cancelled the job is not a
// failure of the printer: it gets no "ERROR:" line.
bool IsCancelStatus(unsigned long dwStatus)
{
    return dwStatus == kStatusCanceled || (dwStatus != 0 && IsCancelRequested());
}

void ReportError(CStatusSink& Sink, unsigned long dwStatus)
{
    if (IsCancelStatus(dwStatus))
        return;
    Sink.JobError(dwStatus);
}

} // namespace

int main(int argc, char* argv[])
{
    ReserveBackChannelDescriptor();
    InstallCancelHandler();

    tagORBA_JOB_PROPERTY_RT JobProperty;
    std::memset(&JobProperty, 0, sizeof(JobProperty));
    cups_page_header2_t PageHeader;
    std::memset(&PageHeader, 0, sizeof(PageHeader));
    tagBITMAP PageBitmap;
    std::memset(&PageBitmap, 0, sizeof(PageBitmap));
    std::unique_ptr<unsigned char[]> pPageBuffer;
    uint64_t qwPageSize = 0;
    int nPageNumber = 0;
    unsigned long dwStatus = 0;

    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job user title copies options [filename]\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "rastertoV93m");
        return 1;
    }

    // Printer commands go out through standard output as they are made.
    setbuf(stdout, nullptr);
    setbuf(stderr, nullptr);
    setbuf(stdin, nullptr);

    if (!GetUISettings(argv[5], &JobProperty))
        return 1;

    int fdInput = 0;
    if (argc == 7) {
        fdInput = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fdInput < 0) {
            std::perror(kOpenError);
            sleep(1);
            return 1;
        }
    }

    // A stream that is not CUPS raster fails without a system error; do not
    // let a stale errno name a wrong cause.
    errno = 0;
    cups_raster_t* pRaster = cupsRasterOpen(fdInput, CUPS_RASTER_READ);
    if (pRaster == nullptr) {
        if (errno == 0)
            errno = EINVAL;
        std::perror(kOpenError);
        if (fdInput != 0)
            close(fdInput);
        return 1;
    }

    // The engine's seams: the printer through standard output and the back
    // channel, the SIGTERM cancel token, the scheduler's status lines.
    CCupsTransport Transport(CupsCancelToken());
    CCupsStatusSink Sink(stderr);
    auto pJob = std::make_unique<COneJob>(&Transport, &CupsCancelToken(), &Sink);

    // A cancel (SIGTERM) is honoured between pages.
    while (cupsRasterReadHeader2(pRaster, &PageHeader) != 0) {
        if (IsCancelRequested())
            break;
        ++nPageNumber;

        uint64_t qwSize = 0;
        dwStatus = CheckPageHeader(PageHeader, &qwSize);
        if (dwStatus != 0) {
            ReportError(Sink, dwStatus);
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
            pPageBuffer.reset(new (std::nothrow) unsigned char[qwSize]);
            if (!pPageBuffer) {
                dwStatus = kStatusNoMemory;
                ReportError(Sink, dwStatus);
                break;
            }
            qwPageSize = qwSize;
            PageBitmap.bmType = kBitmapType;
            PageBitmap.bmWidth = PageHeader.cupsWidth;
            PageBitmap.bmHeight = PageHeader.cupsHeight;
            PageBitmap.bmWidthBytes = PageHeader.cupsBytesPerLine;
            PageBitmap.bmPlanes = 1;
            PageBitmap.bmBitsPixel = static_cast<int16_t>(PageHeader.cupsBitsPerPixel);
            PageBitmap.bmBits = pPageBuffer.get();
        }
        std::memset(pPageBuffer.get(), 0, qwPageSize);

        Sink.Page(nPageNumber, static_cast<int>(PageHeader.NumCopies));

        // A short read leaves the rest of the page blank.
        (void)cupsRasterReadPixels(pRaster, pPageBuffer.get(), static_cast<unsigned>(qwSize));

        dwStatus = pJob->SendOnePageData(&JobProperty, &PageBitmap, static_cast<int>(PageHeader.NumCopies),
                                         nPageNumber);
        if (dwStatus != 0) {
            ReportError(Sink, dwStatus);
            break;
        }
        if (IsCancelRequested())
            break;
    }

    // A canceled job is left as it is: no half-filled sheet is printed.
    if (dwStatus == 0 && !IsCancelRequested()) {
        dwStatus = pJob->EndJob();
        if (dwStatus != 0)
            ReportError(Sink, dwStatus);
    }
    // Cancelled between pages or in the middle of a sheet: the run ends
    // quietly with status 0; the scheduler already knows why.
    if (IsCancelRequested() && (dwStatus == 0 || IsCancelStatus(dwStatus))) {
        Sink.Progress("Job canceled.");
        dwStatus = 0;
    }

    cupsRasterClose(pRaster);
    pPageBuffer.reset();
    pJob.reset();
    if (fdInput != 0)
        close(fdInput);

    return dwStatus == 0 ? 0 : 1;
}
