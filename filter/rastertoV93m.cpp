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
#include <malloc.h>
#include <unistd.h>

#include "base/Bitmap.h"
#include "base/StatusCodes.h"
#include "filter/CupsReport.h"
#include "filter/CupsTransport.h"
#include "filter/RasterJob.h"
#include "filter/rastertoV93m.h"
#include "job/OneJob.h"

namespace {

constexpr const char* kOpenError = "ERROR: Unable to open raster file - ";

} // namespace

int main(int argc, char* argv[])
try {
    ReserveBackChannelDescriptor();
    InstallCancelHandler();
    // Sheet-sized buffers (pages, canvas, planes) come from the system and
    // go back to it when freed. By default the C library raises this limit
    // after the first such buffer is freed and keeps the next ones in its
    // heap, already resident: the planes of every later sheet would then be
    // resident before the conversion writes them, and the sheet's pages
    // given back during the conversion would not lower the peak.
    (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);

    tagORBA_JOB_PROPERTY_RT JobProperty;
    std::memset(&JobProperty, 0, sizeof(JobProperty));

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
        // A cancel while the open waits (a FIFO nobody writes yet) is a
        // cancel, not a file that cannot be opened.
        if (fdInput < 0 && IsCancelRequested()) {
            CCupsStatusSink(stderr).Progress("Job canceled.");
            return 0;
        }
        if (fdInput < 0) {
            std::perror(kOpenError);
            sleep(1);
            return 1;
        }
    }

    // A stream that is not CUPS raster fails without a system error; do not
    // let a stale errno name a wrong cause.
    CRasterInput Input(fdInput, CupsCancelToken());
    errno = 0;
    cups_raster_t* pRaster = Input.Open();
    if (pRaster == nullptr && IsCancelRequested()) {
        // Cancelled while waiting for the stream to begin: a cancel, not a
        // bad stream.
        CCupsStatusSink(stderr).Progress("Job canceled.");
        if (fdInput != 0)
            close(fdInput);
        return 0;
    }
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
    (void)pJob->Begin();  // the identity is not used; a silent printer fails the checks

    tagPAGE_TARGET Target;
    Target.SendPage = [&](tagBITMAP* pPage, int nCopies, int nPage) {
        return pJob->SendOnePageData(&JobProperty, pPage, nCopies, nPage);
    };
    Target.EndJob = [&] { return pJob->EndJob(); };
    Target.lLayoutWidth = JobProperty.wPageWidth;
    Target.lLayoutHeight = JobProperty.wPageHeight;
    Target.eScaling = static_cast<EPrintScaling>(JobProperty.byPrintScaling);
    const int nExit = RunPageLoop(pRaster, Input, Target, Sink, CupsCancelToken());
    // The queue's ribbon level after the job's prints, not before them.
    pJob->ReportRibbonAfterJob();

    cupsRasterClose(pRaster);
    pJob.reset();
    if (fdInput != 0)
        close(fdInput);
    return nExit;
} catch (const std::bad_alloc&) {
    // The engine catches its own; this is the front end's last resort.
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(kStatusNoMemory, szMessage);
    std::fprintf(stderr, "ERROR: %s\n", szMessage);
    return 1;
}
