// The printer's reply stream through a whole job: the engine prints one
// sheet on the in-memory transport against the emulated printer, and the
// input rewrites the printer's replies, one control byte per reply:
//   0-127 pass the reply; 128-191 cut it to (byte & 15) bytes; 192-223
//   replace its start byte; 224-239 drop it; 240-255 replace it with the
//   next (byte & 15) + 1 input bytes.
// Every query the job makes (identity, rewind, status, alerts, ribbon,
// paper, table bit, calibration, format, start, heating, planes, end) sees
// whatever the input makes of its reply.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "job/OneJob.h"
#include "protocol/MemoryTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    size_t nPos = 0;
    auto Next = [&](unsigned char byDefault) -> unsigned char { return nPos < nSize ? pData[nPos++] : byDefault; };

    CMemoryTransport Transport;
    tagEMU_SCENARIO Scenario;
    Scenario.byRibbonClass = 1;  // the 6 x 4 paper's ribbon
    CEmulator Printer(Scenario, [&](const unsigned char* p, size_t n) {
        std::vector<unsigned char> Reply(p, p + n);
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
    rec.byPaperType = 3;  // 6 x 4, the smallest sheet
    rec.sGamma = 100;
    rec.byMediaType = 7;
    rec.wReserved = 2;
    const unsigned char byCopies = Next(1);
    std::vector<unsigned char> Pixels(1844 * 1240 * 3, 128);
    tagBITMAP Page{kBitmapType, 1844, 1240, 1844 * 3, 1, 24, Pixels.data()};
    COneJob Job(&Transport, nullptr, nullptr);
    if (Job.SendOnePageData(&rec, &Page, byCopies % 4, 1) == 0)
        (void)Job.EndJob();
    return 0;
}
