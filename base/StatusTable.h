#pragma once

#include <cstddef>
#include <iterator>

#include "base/StatusCodes.h"

// The status table: one row for every status code that has a text, holding
// the text shown after "ERROR: ", an optional hint for the user (shown by
// nothing in this program; kept with the row it belongs to) and the printer
// state reason the code stands for. Both look-ups read it: GetErrorString
// (base/Util0.h) for the text, ReasonForStatus (base/StatusCodes.h) for the
// reason. Every paper jam code is a row of its own, so no code range is
// judged outside the table.
//
// The code column is raw: the table is the one place where the code spaces
// meet (link results, job-level codes, paper and ribbon checks, printer
// error states, alert codes, progress), since a code of any of them can end
// a job and be shown by its text.
struct tagMSG_TABLE_ROW {
    unsigned long dwCode;
    const char* pszMessage;  // never null
    const char* pszAdvice;   // may be null
    EPrinterReason eReason = EPrinterReason::None;
};

inline constexpr const char* kAdviceReloadRibbon = "Please reload a new ribbon cartridge.";
inline constexpr const char* kAdviceCloseDoor = "Please close the door before continue.";
inline constexpr const char* kAdviceUpdateDriver = "Please update printer driver and firmware.";
inline constexpr const char* kAdviceRefillPaper =
    "Please pull out the paper box and insert again after papers refill or sorting.";
inline constexpr const char* kTextNoResponse = "Printer has no response.";

// Row 0 is code 0 with the empty message; the last row (code kMsgTableEnd,
// empty message) ends the table and never matches. The rows between carry
// distinct codes (checked below, at compile time).
inline constexpr unsigned long kMsgTableEnd = 0xFFFFFFFFUL;

inline constexpr tagMSG_TABLE_ROW MSG_TABLE_ROLL_TYPE[] = {
    {0x0, "", nullptr},

    // Transport and link
    {0x13, "Write pointer is invalid.", nullptr},
    {0x14, "Write Pipe is invalid.", nullptr},
    {0x15, "WriteFile function error.", nullptr},
    {ToRaw(RC_WRITE_TIMEOUT), "WriteFile time out.", nullptr},
    {ToRaw(RC_WRITE_NONE), kTextNoResponse, nullptr},
    {0x18, kTextNoResponse, nullptr},
    {0x19, "Output data CRC error.", nullptr},
    {ToRaw(RC_WRITE_WAIT_FAIL), kTextNoResponse, nullptr},
    {ToRaw(RC_BAD_HEADER), "Read header error.", nullptr},
    {ToRaw(RC_BAD_LENGTH), "Read length error.", nullptr},
    {0x23, "Read pointer is invalid.", nullptr},
    {0x24, "Read Pipe is invalid.", nullptr},
    {0x25, "ReadFile function error.", nullptr},
    {0x26, "ReadFile time out.", nullptr},
    {ToRaw(RC_READ_NONE), kTextNoResponse, nullptr},
    {ToRaw(RC_READ_PARTIAL), kTextNoResponse, nullptr},
    {0x29, "Printer response data CRC error.", nullptr},
    {0x2A, kTextNoResponse, nullptr},
    {0x42, "Read/Write pipe has been closed!", nullptr},
    {ToRaw(RC_NO_LINK), "Kernel error.", nullptr},
    {0x274D, "Connection refused.", nullptr},
    {0x80, "Printer is off-line!!", nullptr},

    // Job level
    {ToRaw(kStatusDataFormat), "Data format error!", "This print job will be cancelled."},
    {0x11000003, "Not support to query paper box type.", nullptr},
    {0x11000004, "The track data has wrong character.", nullptr},
    {0x11000005, "Connect magnetic stripe encoding module fail!", nullptr},
    {0x11000006, "Encoding magnetic stripe fail!", nullptr},
    {0x11000007, "Memory is not enough!!", nullptr},
    {ToRaw(kStatusNoMemory), "System resource is insufficient to print this page.", "Please reboot your system."},
    {0x11000009, "No embeded magnetic encoding module.", nullptr},
    {0x1100000C, "Print data is blank.", nullptr},
    {0x1100000F, "Table is too old.", kAdviceUpdateDriver},

    // Paper supply
    {0x8000, "Paper out or feeding error.", kAdviceRefillPaper, EPrinterReason::MediaEmpty},
    {0x10008000, "Paper out or paper low.", kAdviceRefillPaper, EPrinterReason::MediaEmpty},
    {ToRaw(kStatusPaperMissing), "Paper box missing!", nullptr, EPrinterReason::MediaEmpty},
    {0x8, "Paper box missing!", nullptr, EPrinterReason::MediaEmpty},
    {ToRaw(kStatusPaperMismatch), "Paper roll mismatch!", nullptr, EPrinterReason::MediaNeeded},

    // Printer error states: paper roll
    {0x100FE, "Paper roll mismatch!", nullptr, EPrinterReason::MediaNeeded},

    // Printer error states: mechanism and memory
    {0x300FE, "Printing system encountered buffer under run.",
     "It is recommended to use Direct Printing mode printing your photo."},
    {0x301FE, "Command sequence error.", nullptr},
    {0x302FE, "Nand flash unformatted.", nullptr},
    {0x303FE, "Nand flash space is not enough.", nullptr},
    {0x304FE, "Heating parameter table incompatible.", kAdviceUpdateDriver},
    {0x30001, "SRAM error!", nullptr},
    {0x30101, "Cutter error!", nullptr},
    {0x30201, "ADC error!", nullptr},
    {0x30301, "NVRAM R/W error!", nullptr},
    {0x30302, "Check sum error - SDRAM!", nullptr},
    {0x30402, "DSP code check sum error!", nullptr},
    {0x30501, "Cam TPH error!", nullptr},
    {0x30601, "Cam pinch error!", nullptr},
    {0x30701, "Firmware write error!", nullptr},
    {0x30502, "Nvram CRC error!", nullptr},
    {0x30602, "Check sum error - SRAM!", nullptr},
    {0x30702, "Check sum error - FLASH!", nullptr},
    {0x30802, "Check sum error - wrong firmware!", nullptr},
    {0x30901, "ADC error in slave printer!", nullptr},
    {0x30A01, "Cam Platen error in slave printer!", nullptr},
    {0x30B01, "Nvram R/W error in slave printer!", nullptr},
    {0x30C02, "Nvram CRC error in slave printer!", nullptr},
    {0x30D02, "Check sum error in slave printer - SDRAM!", nullptr},
    {0x30E02, "Check sum error in slave printer - SRAM!", nullptr},
    {0x30F02, "Check sum error in slave printer - FLASH!", nullptr},
    {0x31002, "Check sum error in slave printer - wrong firmware!", nullptr},
    {0x31101, "Communication error with slave printer!", nullptr},
    {0x31201, "Nand flash error.", nullptr},
    {0x31302, "Cutter error.", nullptr},

    // Printer error states: paper jams
    {0x30000, "Paper Jam!", nullptr, EPrinterReason::MediaJam},
    {0x3000F, "Paper Jam!", nullptr, EPrinterReason::MediaJam},
    {0x30100, "Paper Jam in paper path of slave printer!", nullptr, EPrinterReason::MediaJam},
    {0x30200, "Paper Jam in paper path (01).", nullptr, EPrinterReason::MediaJam},
    {0x30300, "Paper Jam in paper path (02).", nullptr, EPrinterReason::MediaJam},
    {0x30400, "Paper Jam in paper path (03).", nullptr, EPrinterReason::MediaJam},
    {0x30500, "Paper Jam in paper path (04).", nullptr, EPrinterReason::MediaJam},
    {0x30600, "Paper Jam in paper path (05).", nullptr, EPrinterReason::MediaJam},
    {0x30700, "Paper Jam in paper path (06).", nullptr, EPrinterReason::MediaJam},
    {0x30800, "Paper Jam in paper path (07).", nullptr, EPrinterReason::MediaJam},
    {0x30900, "Paper Jam in paper path (08).", nullptr, EPrinterReason::MediaJam},
    {0x30A00, "Paper Jam in paper path (09).", nullptr, EPrinterReason::MediaJam},

    // Printer error states: cover and cleaning
    {0x50001, "Cover open/Ribbon cassette door open!", kAdviceCloseDoor, EPrinterReason::DoorOpen},
    {0x50101, "Cover open/Ribbon cassette door open!", kAdviceCloseDoor, EPrinterReason::DoorOpen},
    {0x502FE, "Dust box needs cleaned.", nullptr},

    // Printer error states: ribbon
    {ToRaw(kStatusRibbonMissing), "Ribbon missing!", nullptr, EPrinterReason::MarkerSupplyMissing},
    {ToRaw(kStatusRibbonEmpty), "Out of ribbon!", kAdviceReloadRibbon, EPrinterReason::MarkerSupplyEmpty},
    {0x80104, "Out of ribbon!", kAdviceReloadRibbon, EPrinterReason::MarkerSupplyEmpty},
    {0x80105, "Printing fails!!", kAdviceReloadRibbon},
    {0x802FE, "Ribbon error!", kAdviceReloadRibbon},
    {0x803FE, "Ribbon is not authenticated yet", kAdviceReloadRibbon},
    {0x80204, "Ribbon missing in slave printer!", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x80303, "Ribbon out in slave printer!", kAdviceReloadRibbon, EPrinterReason::MarkerSupplyEmpty},
    {0x80007, "Ribbon is just inserted.", nullptr},
    {0x80207, "Ribbon is just inserted in slave printer.", nullptr},
    {0x804FE, "Ribbon IC R/W error.", nullptr},
    {0x805FE, "Ribbon IC R/W error in slave printer.", nullptr},
    {0x806FE, "Unsupported ribbon.", nullptr},
    {0x807FE, "Unsupported ribbon in slave printer.", nullptr},
    {0x808FE, "Unknown ribbon.", nullptr},
    {0x809FE, "Unknown ribbon in slave printer.", nullptr},
    {ToRaw(kStatusRibbonMismatch), "Ribbon type mismatch!", nullptr, EPrinterReason::MediaNeeded},

    // Four-digit alert codes
    {0x100, "0100 Cover open.", "Please close the front door.", EPrinterReason::CoverOpen},
    {0x101, "0101 Cover open fail.", nullptr, EPrinterReason::CoverOpen},
    {0x200, "0200 IC chip missing.", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x201, "0201 Ribbon missing.", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x202, "0202 Ribbon mismatch 01.", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x203, "0203 Security check fail.", nullptr},
    {0x204, "0204 Ribbon mismatch 02.", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x205, "0205 Ribbon mismatch 03.", nullptr, EPrinterReason::MarkerSupplyMissing},
    {0x300, "0300 Ribbon out 01.", nullptr, EPrinterReason::MarkerSupplyEmpty},
    {0x301, "0301 Ribbon out 02.", nullptr, EPrinterReason::MarkerSupplyEmpty},
    {0x302, "0302 Printing fail.", nullptr},
    {0x400, "0400 Paper out 01.", nullptr, EPrinterReason::MediaEmpty},
    {0x401, "0401 Paper out 02.", nullptr, EPrinterReason::MediaEmpty},
    {0x402, "0402 Paper not ready.", nullptr, EPrinterReason::MediaEmpty},
    {0x500, "0500 Paper jam 01.", nullptr, EPrinterReason::MediaJam},
    {0x501, "0501 Paper jam 02.", nullptr, EPrinterReason::MediaJam},
    {0x502, "0502 Paper jam 03.", nullptr, EPrinterReason::MediaJam},
    {0x503, "0503 Paper jam 04.", nullptr, EPrinterReason::MediaJam},
    {0x504, "0504 Paper jam 05.", nullptr, EPrinterReason::MediaJam},
    {0x600, "0600 Paper mismatch.", nullptr, EPrinterReason::MediaNeeded},
    {0x700, "0700 Cam error 01.", nullptr},
    {0x800, "0800 Cam error 02.", nullptr},
    {0x900, "0900 NVRAM error.", nullptr},
    {0x1000, "1000 IC chip error.", nullptr},
    {0x1200, "1200 ADC error.", nullptr},
    {0x1300, "1300 FW check error.", nullptr},
    {0x1500, "1500 Cutter error.", nullptr},

    // Printer mode and firmware
    {0x7538, "Attention:",
     "Please remove any USB digital camera or storage device from the frontal USB port."},
    {0x7539, "Printer is at Mobile Mode!", "Please exit Mobile Mode before continue printing."},
    {0x7540, "Printer is at Standalone Mode!", nullptr},
    {0x7542, "Firmware error.", "Please update firmware to v1.04 or later to support fine mode."},
    {0x7543, "Firmware error.", nullptr},
    {0x7544, "Firmware error.", nullptr},
    {0x7545, "Firmware error.", nullptr},
    {0x7546, "Firmware error.", nullptr},

    // Progress
    {0x1, "Processing data....", nullptr},
    {0x2, "Sending data....", nullptr},
    {0x3, "Printing....", nullptr},
    {0x4, "End page....", nullptr},
    {0x5, " ", nullptr},
    {0x6, "Starting Job...", nullptr},
    {0xA1, "Sending YYY....", nullptr},
    {0xA2, "Sending MMM....", nullptr},
    {0xA3, "Sending CCC....", nullptr},
    {0xA4, "Sending OOO....", nullptr},
    {0xA5, "Sending KKK....", nullptr},

    // Environment and link wait
    {0xF0000001, "Environment temperature is too low.", nullptr},
    {0xF0000002, "Environment temperature is too high.", nullptr},
    {0xF0000011, " Test AAAAA... ", nullptr},
    {0xF0000012, " Test BBBBB... ", nullptr},
    {0xF0000013, "Before WaitRelinkUsb.... ", nullptr},
    {0xF0000014, "After WaitRelinkUsb.... ", nullptr},
    {0xF0000020, "waiting to relink Usb....", nullptr},
    {0xF0000021, "waiting to relink Usb....| ", nullptr},
    {0xF0000022, "waiting to relink Usb..../ ", nullptr},
    {0xF0000023, "waiting to relink Usb....- ", nullptr},
    {0xF0000024, "waiting to relink Usb....| ", nullptr},
    {0xF0000025, "waiting to relink Usb....\\ ", nullptr},

    {kMsgTableEnd, "", nullptr},
};

// The row count comes from the table itself.
inline constexpr std::size_t kMsgTableRows = std::size(MSG_TABLE_ROLL_TYPE);

// True when no two rows of aRows carry the same code.
template <std::size_t N>
constexpr bool StatusCodesAreDistinct(const tagMSG_TABLE_ROW (&aRows)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (aRows[i].dwCode == aRows[j].dwCode)
                return false;
    return true;
}

namespace status_table_detail {

constexpr std::size_t LongestMessage()
{
    std::size_t nLongest = 0;
    for (const tagMSG_TABLE_ROW& row : MSG_TABLE_ROLL_TYPE) {
        std::size_t nLen = 0;
        while (row.pszMessage[nLen] != '\0')
            ++nLen;
        nLongest = nLen > nLongest ? nLen : nLongest;
    }
    return nLongest;
}

} // namespace status_table_detail

static_assert(StatusCodesAreDistinct(MSG_TABLE_ROLL_TYPE), "two rows of the status table carry the same code");
static_assert(MSG_TABLE_ROLL_TYPE[0].dwCode == 0 && MSG_TABLE_ROLL_TYPE[kMsgTableRows - 1].dwCode == kMsgTableEnd,
              "the status table starts with code 0 and ends with kMsgTableEnd");

// Longest message plus its NUL: the least room GetErrorString needs.
inline constexpr std::size_t kMaxMessageSize = status_table_detail::LongestMessage() + 1;

// The row of a status code, or null for a code without one (kMsgTableEnd
// included).
const tagMSG_TABLE_ROW* FindStatusRow(unsigned long dwStatus);
