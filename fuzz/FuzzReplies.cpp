// The printer's reply stream through a whole job: the engine prints one
// sheet on the in-memory transport against the emulated printer, and the
// input rewrites the printer's replies, one control byte per reply:
//   0-127 pass the reply; 128-191 cut it to (byte & 15) bytes; 192-223
//   replace its start byte; 224-239 drop it; 240-255 replace it with the
//   next (byte & 15) + 1 input bytes.
// Every query the job makes (identity, rewind, status, alerts, ribbon,
// paper, table bit, calibration, format, start, heating, planes, end) sees
// whatever the input makes of its reply.
//
// The sheet is the 6 x 4 layout cut to a few lines: the whole imaging chain
// (adjustments, sharpening, conversion) and every exchange of the printer
// job still run, on planes of kLines lines. The page, the colour transform
// (its corner table), the sharpening tables and the layout are made once
// per process; the
// transport keeps no copy of the bytes written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "job/OneJob.h"
#include "job/SheetImaging.h"
#include "job/SheetLayout.h"
#include "protocol/MemoryTransport.h"

namespace {

constexpr unsigned char kPaperType = 3;  // 6 x 4, the smallest sheet
// The fewest lines the sharpening takes (a line above and below one).
constexpr long kLines = 3;

// The 6 x 4 layout with a sheet of kLines lines.
tagSHEET_LAYOUT ShortLayout()
{
    tagSHEET_LAYOUT Layout = GetSheetLayout(kPaperType);
    Layout.lHeight = kLines;
    Layout.wLines = kLines;
    Layout.wLinesLower = kLines;
    return Layout;
}

// A page of the short sheet's exact geometry, so that the job prints it
// where it lies: a grey ramp, so that the sharpening and the curves see
// edges.
std::vector<unsigned char> MakePage()
{
    std::vector<unsigned char> Pixels(static_cast<size_t>(kSheetWidth * kLines * 3));
    for (size_t i = 0; i < Pixels.size(); ++i)
        Pixels[i] = static_cast<unsigned char>((i / 3 + 40 * (i % 3)) & 0xFF);
    return Pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const tagSHEET_LAYOUT Layout = ShortLayout();
    static const std::vector<unsigned char> Pristine = MakePage();
    static std::vector<unsigned char> Pixels(Pristine.size());
    static tagSHEET_IMAGING Imaging;
    const CSheetLayoutOverride Short(Layout);

    size_t nPos = 0;
    auto Next = [&](unsigned char byDefault) -> unsigned char { return nPos < nSize ? pData[nPos++] : byDefault; };

    CMemoryTransport Transport;
    tagEMU_SCENARIO Scenario;
    Scenario.byRibbonClass = 1;  // the 6 x 4 paper's ribbon
    std::vector<unsigned char> Reply;
    CEmulator Printer(Scenario, [&](const unsigned char* p, size_t n) {
        Reply.assign(p, p + n);
        const unsigned char byControl = Next(0);
        if (byControl < 128) {
        } else if (byControl < 192) {
            Reply.resize(std::min<size_t>(Reply.size(), byControl & 15));
        } else if (byControl < 224) {
            if (!Reply.empty())
                Reply[0] = Next(0xA4);
        } else if (byControl < 240) {
            Reply.clear();
        } else {
            Reply.clear();
            for (int i = 0; i <= (byControl & 15); ++i)
                Reply.push_back(Next(0));
        }
        Transport.QueueReply(Reply);
    });
    Printer.SetErrorStream(nullptr);
    Transport.SetPrinter([&](const unsigned char* p, unsigned long n) { Printer.Feed(p, n); });

    tagORBA_JOB_PROPERTY_RT rec{};
    rec.byPaperType = kPaperType;
    rec.sGamma = 100;
    rec.byMediaType = 7;
    rec.wReserved = 2;
    const unsigned char byCopies = Next(1);
    // The job changes the page where it lies: each input starts from the
    // same pixels.
    std::memcpy(Pixels.data(), Pristine.data(), Pixels.size());
    tagBITMAP Page{kBitmapType, kSheetWidth, kLines, kSheetWidth * 3, 1, 24, Pixels.data()};
    COneJob Job(&Transport, nullptr, nullptr);
    Job.ShareImaging(&Imaging);
    if (Job.SendOnePageData(&rec, &Page, byCopies % 4, 1) == kStatusOk)
        (void)Job.EndJob();
    return 0;
}
