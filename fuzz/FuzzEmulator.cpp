// The emulator's scenario reader, printer-state reader and frame parser:
// with byte 0 odd the rest is scenario text (bit 1 clear) or a saved
// printer state (bit 1 set); otherwise it is the host's byte stream, fed in
// pieces whose sizes come from byte 0, to a healthy emulated printer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/Emulator.h"
#include "emulator/PrinterState.h"
#include "emulator/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    if (pData[0] & 1) {
        std::string strError;
        if (pData[0] & 2) {
            tagEMU_PRINTER_STATE State;
            (void)ParsePrinterState(std::string(reinterpret_cast<const char*>(pData + 1), nSize - 1), &State,
                                    &strError);
            return 0;
        }
        tagEMU_SCENARIO Scenario;
        (void)ParseScenario(std::string(reinterpret_cast<const char*>(pData + 1), nSize - 1), &Scenario, &strError);
        return 0;
    }
    tagEMU_SCENARIO Scenario;
    size_t nReplyBytes = 0;
    CEmulator Printer(Scenario, [&](const unsigned char*, size_t n) { nReplyBytes += n; });
    Printer.SetErrorStream(nullptr);
    // The transcript in memory too (what the tests read): its frame
    // bookkeeping is fuzzed with the rest.
    Printer.KeepExchanges();
    const size_t nPiece = 1 + (pData[0] >> 1);
    for (size_t nPos = 1; nPos < nSize; nPos += nPiece)
        Printer.Feed(pData + nPos, std::min(nPiece, nSize - nPos));
    Printer.Finish(0);
    return 0;
}
