// Status codes: every code the engine can end a job with has a message a
// person can read, and the printer-state reasons they stand for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/StatusCodes.h"
#include "base/StatusTable.h"
#include "base/Util0.h"
#include "tests/support/PrintStatus.h"
#include "tests/support/CaseName.h"

namespace {

std::string Message(EJobStatus eStatus)
{
    char szMessage[kStatusMessageSize];
    std::memset(szMessage, 'x', sizeof(szMessage));
    GetStatusMessage(eStatus, szMessage);
    return szMessage;
}

// Every status the engine and the filter can return to end a job: the link
// and command results, the job's own codes, the checks' codes and the
// printer error states the alert query can hand on (a sample of known and
// unknown ones).
TEST(StatusCodes, EveryCodeTheEngineCanEndWithHasAMessage)
{
    const EJobStatus kEngineCodes[] = {
        StatusOfExchange(RC_WRITE_TIMEOUT), StatusOfExchange(RC_WRITE_NONE),
        StatusOfExchange(RC_WRITE_WAIT_FAIL), StatusOfExchange(RC_BAD_HEADER), StatusOfExchange(RC_BAD_LENGTH),
        StatusOfExchange(RC_READ_NONE), StatusOfExchange(RC_READ_PARTIAL), StatusOfExchange(RC_NO_LINK),
        kStatusBadPage, kStatusDataFormat, kStatusNoMemory, kStatusPaperMissing,
        kStatusPaperMismatch, kStatusRibbonMissing, kStatusRibbonMismatch, kStatusRibbonEmpty,
        // Printer error states from the alert replies.
        StatusOfPrinterError(0x30000), StatusOfPrinterError(0x50001), StatusOfPrinterError(0x80104),
        StatusOfPrinterError(0x100), StatusOfPrinterError(0x502), StatusOfPrinterError(0x1500),
        // A state the message table does not know.
        StatusOfPrinterError(0x123456), StatusOfPrinterError(0xFFFFFF)};
    for (EJobStatus eCode : kEngineCodes) {
        const std::string strMessage = Message(eCode);
        EXPECT_FALSE(strMessage.empty()) << std::hex << ToRaw(eCode);
        EXPECT_LT(strMessage.size(), kStatusMessageSize) << std::hex << ToRaw(eCode);
    }
}

TEST(StatusCodes, MessagesComeFromTheTableWhereItHasARow)
{
    char szTable[kMaxMessageSize];
    for (EJobStatus eCode : {StatusOfExchange(RC_READ_NONE), kStatusPaperMissing, kStatusRibbonEmpty,
                             StatusOfPrinterError(0x30000), kStatusNoMemory}) {
        GetErrorString(ToRaw(eCode), szTable);
        EXPECT_EQ(Message(eCode), szTable) << std::hex << ToRaw(eCode);
    }
    EXPECT_EQ(Message(kStatusBadPage), "Page format not supported (24-bit RGB needed).");
    EXPECT_EQ(Message(StatusOfPrinterError(0x123456)), "Printer error 0x123456.");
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
        {RC_READ_OK, 0, ""},
        {RC_WRITE_TIMEOUT, 0x16, "WriteFile time out."},
        {RC_WRITE_NONE, 0x17, "Printer has no response."},
        {RC_BAD_HEADER, 0x21, "Read header error."},
        {RC_READ_NONE, 0x27, "Printer has no response."},
        {RC_NO_LINK, 0x61, "Kernel error."},
    };
    for (const tagCASE& Case : kCases) {
        EXPECT_EQ(ToRaw(StatusOfExchange(Case.eResult)), Case.dwStatus) << unsigned{ToRaw(Case.eResult)};
        EXPECT_EQ(Message(StatusOfExchange(Case.eResult)), Case.pszMessage) << unsigned{ToRaw(Case.eResult)};
    }
}

// The job status keeps its 64 bits and the values the status table, the
// logs and the front ends have always used; a failed exchange reported as a
// job status keeps the link's code and is never taken for a named status
// (success or a cancel above all).
static_assert(sizeof(EJobStatus) == sizeof(unsigned long) && sizeof(unsigned long) == 8);
static_assert(ToRaw(kStatusOk) == 0 && ToRaw(kStatusBadPage) == 87 && ToRaw(kStatusDataFormat) == 0x11000002 &&
              ToRaw(kStatusNoMemory) == 0x11000008 && ToRaw(kStatusTooManyCopies) == 0x11000010 &&
              ToRaw(kStatusCanceled) == 0x110000CA && ToRaw(kStatusPaperMissing) == 0x8008 &&
              ToRaw(kStatusPaperMismatch) == 0x8010 && ToRaw(kStatusRibbonMissing) == 0x80004 &&
              ToRaw(kStatusRibbonMismatch) == 0x80200 && ToRaw(kStatusRibbonEmpty) == 0x80103);
constexpr EJobStatus kNamedStatuses[] = {kStatusOk, kStatusBadPage, kStatusDataFormat, kStatusNoMemory,
                                         kStatusTooManyCopies, kStatusCanceled, kStatusPaperMissing,
                                         kStatusPaperMismatch, kStatusRibbonMissing, kStatusRibbonMismatch,
                                         kStatusRibbonEmpty};
constexpr bool FailedExchangesStayApart()
{
    for (ELinkResult eFailed : {RC_WRITE_TIMEOUT, RC_WRITE_NONE, RC_WRITE_WAIT_FAIL, RC_BAD_HEADER, RC_BAD_LENGTH,
                                RC_READ_NONE, RC_READ_PARTIAL, RC_NO_LINK, ELinkResult::NotClean}) {
        const EJobStatus eStatus = StatusOfExchange(eFailed);
        if (ToRaw(eStatus) != ToRaw(eFailed))
            return false;
        for (EJobStatus eNamed : kNamedStatuses)
            if (eStatus == eNamed)
                return false;
    }
    return true;
}
static_assert(FailedExchangesStayApart());

// A printer error state (or the code of the status exchange that failed,
// which the poll hands on in its place) reported as a job status keeps its
// value, so it ends the job with its own text and raises its own reason; a
// clean poll is success.
TEST(StatusCodes, PrinterErrorAsJobStatus)
{
    struct tagCASE {
        unsigned long dwErrState;
        const char* pszMessage;
        EPrinterReason eReason;
    };
    const tagCASE kCases[] = {
        {0, "", EPrinterReason::None},
        {0x50101, "Cover open/Ribbon cassette door open!", EPrinterReason::DoorOpen},
        {0x30900, "Paper Jam in paper path (08).", EPrinterReason::MediaJam},
        {ToRaw(RC_READ_NONE), "Printer has no response.", EPrinterReason::None},
        {0x123456, "Printer error 0x123456.", EPrinterReason::None},
    };
    for (const tagCASE& Case : kCases) {
        const EJobStatus eStatus = StatusOfPrinterError(Case.dwErrState);
        EXPECT_EQ(ToRaw(eStatus), Case.dwErrState) << std::hex << Case.dwErrState;
        EXPECT_EQ(Message(eStatus), Case.pszMessage) << std::hex << Case.dwErrState;
        EXPECT_EQ(ReasonForStatus(eStatus), Case.eReason) << std::hex << Case.dwErrState;
    }
    EXPECT_EQ(StatusOfPrinterError(0), kStatusOk);
}

// The compile-time check that guards the status table finds a repeated
// code wherever it stands.
constexpr tagMSG_TABLE_ROW kRepeatedCode[] = {{0x10, "a", nullptr}, {0x20, "b", nullptr}, {0x10, "c", nullptr}};
constexpr tagMSG_TABLE_ROW kDistinctCodes[] = {{0x10, "a", nullptr}, {0x20, "b", nullptr}, {0x30, "c", nullptr}};
static_assert(!StatusCodesAreDistinct(kRepeatedCode));
static_assert(StatusCodesAreDistinct(kDistinctCodes));

struct ReasonCase {
    EJobStatus eStatus;
    EPrinterReason eReason;
};

void PrintTo(const ReasonCase& Case, std::ostream* pOut)
{
    PrintTo(Case.eStatus, pOut);
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, StatusToReason)
{
    EXPECT_EQ(ReasonForStatus(GetParam().eStatus), GetParam().eReason) << std::hex << ToRaw(GetParam().eStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Reasons,
    ::testing::Values(ReasonCase{kStatusPaperMissing, EPrinterReason::MediaEmpty},
                      ReasonCase{kStatusPaperMismatch, EPrinterReason::MediaNeeded},
                      ReasonCase{kStatusRibbonMissing, EPrinterReason::MarkerSupplyMissing},
                      // A ribbon of the other kind is there: the job needs the other
                      // media kit loaded ("load paper" on desktops).
                      ReasonCase{kStatusRibbonMismatch, EPrinterReason::MediaNeeded},
                      ReasonCase{kStatusRibbonEmpty, EPrinterReason::MarkerSupplyEmpty},
                      ReasonCase{StatusOfPrinterError(0x50101), EPrinterReason::DoorOpen},
                      ReasonCase{StatusOfPrinterError(0x101), EPrinterReason::CoverOpen},
                      ReasonCase{StatusOfPrinterError(0x30900), EPrinterReason::MediaJam},
                      ReasonCase{StatusOfPrinterError(0x504), EPrinterReason::MediaJam},
                      ReasonCase{StatusOfPrinterError(0x3000F), EPrinterReason::MediaJam},
                      ReasonCase{StatusOfPrinterError(0x30A00), EPrinterReason::MediaJam},
                      // Neighbours of the jam codes are other faults.
                      ReasonCase{StatusOfPrinterError(0x30901), EPrinterReason::None},
                      ReasonCase{StatusOfPrinterError(0x505), EPrinterReason::None},
                      ReasonCase{StatusOfPrinterError(0x30B00), EPrinterReason::None},
                      // Rows between ribbon codes that stand for no reason.
                      ReasonCase{StatusOfPrinterError(0x203), EPrinterReason::None},
                      ReasonCase{StatusOfPrinterError(0x302), EPrinterReason::None},
                      ReasonCase{StatusOfExchange(RC_READ_NONE), EPrinterReason::None},
                      ReasonCase{kStatusOk, EPrinterReason::None}), PrintedCaseName());

}  // namespace
