// Status codes: every code the engine can end a job with has a message a
// person can read, and the printer-state reasons they stand for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/StatusCodes.h"
#include "base/StatusTable.h"
#include "base/Util0.h"

namespace {

std::string Message(unsigned long dwStatus)
{
    char szMessage[kStatusMessageSize];
    std::memset(szMessage, 'x', sizeof(szMessage));
    GetStatusMessage(dwStatus, szMessage);
    return szMessage;
}

// Every status the engine and the filter can return to end a job: the link
// and command results, the job's own codes, the checks' codes and the
// printer error states the alert query can hand on (a sample of known and
// unknown ones).
TEST(StatusCodes, EveryCodeTheEngineCanEndWithHasAMessage)
{
    const unsigned long kEngineCodes[] = {
        StatusOfExchange(RC_WRITE_TIMEOUT), StatusOfExchange(RC_WRITE_NONE),
        StatusOfExchange(RC_WRITE_WAIT_FAIL), StatusOfExchange(RC_BAD_HEADER), StatusOfExchange(RC_BAD_LENGTH),
        StatusOfExchange(RC_READ_NONE), StatusOfExchange(RC_READ_PARTIAL), StatusOfExchange(RC_NO_LINK),
        kStatusBadPage, kStatusDataFormat, kStatusNoMemory, kStatusPaperMissing,
        kStatusPaperMismatch, kStatusRibbonMissing, kStatusRibbonMismatch, kStatusRibbonEmpty,
        // Printer error states from the alert replies.
        0x30000, 0x50001, 0x80104, 0x100, 0x502, 0x1500,
        // A state the message table does not know.
        0x123456, 0xFFFFFF};
    for (unsigned long dwCode : kEngineCodes) {
        const std::string strMessage = Message(dwCode);
        EXPECT_FALSE(strMessage.empty()) << std::hex << dwCode;
        EXPECT_LT(strMessage.size(), kStatusMessageSize) << std::hex << dwCode;
    }
}

TEST(StatusCodes, MessagesComeFromTheTableWhereItHasARow)
{
    char szTable[kMaxMessageSize];
    for (unsigned long dwCode : {0x27ul, 0x8008ul, 0x80103ul, 0x30000ul, 0x11000008ul}) {
        GetErrorString(dwCode, szTable);
        EXPECT_EQ(Message(dwCode), szTable) << std::hex << dwCode;
    }
    EXPECT_EQ(Message(kStatusBadPage), "Page format not supported (24-bit RGB needed).");
    EXPECT_EQ(Message(0x123456), "Printer error 0x123456.");
    // Success and a cancel have no message: a cancelled job ends quietly.
    EXPECT_EQ(Message(kStatusOk), "");
    EXPECT_EQ(Message(kStatusCanceled), "");
}

// The link's results keep their one byte and the values the printer
// exchanges and the status table have always used.
static_assert(sizeof(ELinkResult) == 1);
static_assert(ToRaw(RC_WRITE_OK) == 0x10 && ToRaw(RC_WRITE_TIMEOUT) == 0x16 && ToRaw(RC_WRITE_NONE) == 0x17 &&
              ToRaw(RC_WRITE_WAIT_FAIL) == 0x1A && ToRaw(RC_READ_OK) == 0x20 && ToRaw(RC_BAD_HEADER) == 0x21 &&
              ToRaw(RC_BAD_LENGTH) == 0x22 && ToRaw(RC_READ_NONE) == 0x27 && ToRaw(RC_READ_PARTIAL) == 0x28 &&
              ToRaw(RC_NO_LINK) == 0x61 && ToRaw(ELinkResult::NotClean) == 0xFF);

// A link result reported as a job's status: a complete exchange is
// success, any other result keeps its code and so its row of the table.
TEST(StatusCodes, ExchangeResultAsJobStatus)
{
    struct tagCASE {
        ELinkResult eResult;
        unsigned long dwStatus;
        const char* pszMessage;
    };
    const tagCASE kCases[] = {
        {RC_READ_OK, kStatusOk, ""},
        {RC_WRITE_TIMEOUT, 0x16, "WriteFile time out."},
        {RC_WRITE_NONE, 0x17, "Printer has no response."},
        {RC_BAD_HEADER, 0x21, "Read header error."},
        {RC_READ_NONE, 0x27, "Printer has no response."},
        {RC_NO_LINK, 0x61, "Kernel error."},
    };
    for (const tagCASE& Case : kCases) {
        EXPECT_EQ(StatusOfExchange(Case.eResult), Case.dwStatus) << unsigned{ToRaw(Case.eResult)};
        EXPECT_EQ(Message(StatusOfExchange(Case.eResult)), Case.pszMessage) << unsigned{ToRaw(Case.eResult)};
    }
}

// The compile-time check that guards the status table finds a repeated
// code wherever it stands.
constexpr tagMSG_TABLE_ROW kRepeatedCode[] = {{0x10, "a", nullptr}, {0x20, "b", nullptr}, {0x10, "c", nullptr}};
constexpr tagMSG_TABLE_ROW kDistinctCodes[] = {{0x10, "a", nullptr}, {0x20, "b", nullptr}, {0x30, "c", nullptr}};
static_assert(!StatusCodesAreDistinct(kRepeatedCode));
static_assert(StatusCodesAreDistinct(kDistinctCodes));

struct ReasonCase {
    unsigned long dwStatus;
    EPrinterReason eReason;
};

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, StatusToReason)
{
    EXPECT_EQ(ReasonForStatus(GetParam().dwStatus), GetParam().eReason) << std::hex << GetParam().dwStatus;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Reasons,
    ::testing::Values(ReasonCase{kStatusPaperMissing, EPrinterReason::MediaEmpty},
                      ReasonCase{kStatusPaperMismatch, EPrinterReason::MediaNeeded},
                      ReasonCase{kStatusRibbonMissing, EPrinterReason::MarkerSupplyMissing},
                      ReasonCase{kStatusRibbonMismatch, EPrinterReason::MarkerSupplyMissing},
                      ReasonCase{kStatusRibbonEmpty, EPrinterReason::MarkerSupplyEmpty},
                      ReasonCase{0x50101, EPrinterReason::DoorOpen}, ReasonCase{0x101, EPrinterReason::CoverOpen},
                      ReasonCase{0x30900, EPrinterReason::MediaJam}, ReasonCase{0x504, EPrinterReason::MediaJam},
                      ReasonCase{0x3000F, EPrinterReason::MediaJam}, ReasonCase{0x30A00, EPrinterReason::MediaJam},
                      // Neighbours of the jam codes are other faults.
                      ReasonCase{0x30901, EPrinterReason::None}, ReasonCase{0x505, EPrinterReason::None},
                      ReasonCase{0x30B00, EPrinterReason::None},
                      // Rows between ribbon codes that stand for no reason.
                      ReasonCase{0x203, EPrinterReason::None}, ReasonCase{0x302, EPrinterReason::None},
                      ReasonCase{StatusOfExchange(RC_READ_NONE), EPrinterReason::None},
                      ReasonCase{kStatusOk, EPrinterReason::None}));

}  // namespace
