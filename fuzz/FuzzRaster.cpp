// The raster front end: libcups's reader on the input bytes, the filter's
// page loop with its header checks, and each page's composition onto the
// sheet canvas of a paper layout (byte 0 picks the layout). The canvas has
// the layout's width and a few lines (kHalf per half, as the engine's
// halves): composition then costs what the page does, not a 13 MB fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/PaperTable.h"
#include "filter/RasterJob.h"
#include "job/SheetLayout.h"

namespace {

// Lines of each half of the canvas (the whole canvas of a one-page layout).
constexpr long kHalf = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    static constexpr unsigned char kPaperTypes[] = {3, 4, 6, 9, 10, 11, 12, 14, 15, 17, 20, 21, 27, 99};
    const tagSHEET_LAYOUT& Layout = GetSheetLayout(kPaperTypes[pData[0] % sizeof(kPaperTypes)]);

    CRasterInput Input(pData + 1, nSize - 1);
    cups_raster_t* pRaster = Input.Open();
    if (pRaster == nullptr)
        return 0;

    // One canvas per layout for the whole run, as a job keeps its canvas.
    static std::vector<unsigned char> Canvases[sizeof(kPaperTypes)];
    std::vector<unsigned char>& Pixels = Canvases[pData[0] % sizeof(kPaperTypes)];
    tagBITMAP Canvas{kBitmapType, Layout.lWidth, 2 * kHalf, 3 * Layout.lWidth, 1, 24, Pixels.data()};
    tagPAGE_TARGET Target;
    // Keeps runs fast: pages of more than 1 MB are refused as the filter
    // refuses a page it cannot allocate (a fresh page buffer is zeroed
    // whole for every input).
    Target.qwMaxPageBytes = 1u << 20;
    Target.SendPage = [&](tagBITMAP* pPage, int, int nPage) -> EJobStatus {
        if (!IsUsablePage(*pPage))
            return kStatusBadPage;
        if (Pixels.empty()) {
            Pixels.assign(static_cast<size_t>(3 * Canvas.bmWidth * Canvas.bmHeight), 255);
            Canvas.bmBits = Pixels.data();
        }
        if (Layout.eKind == ESheetKind::Single || (nPage & 1)) {
            FillCanvasWhite(Canvas, 0, Canvas.bmHeight);
            PlacePageCentred(Canvas, Layout.eKind == ESheetKind::Single ? 0 : kHalf,
                             Layout.eKind == ESheetKind::Single ? Canvas.bmHeight : kHalf, *pPage);
        } else {
            FillCanvasWhite(Canvas, 0, kHalf);
            PlacePageCentred(Canvas, 0, kHalf, *pPage);
        }
        return kStatusOk;
    };
    Target.EndJob = [] { return kStatusOk; };
    CNullStatusSink Sink;
    CNeverCanceled Never;
    (void)RunPageLoop(pRaster, Input, Target, Sink, Never);
    cupsRasterClose(pRaster);
    return 0;
}
