// The lines the filter writes for cupsd: printer-state reasons, their
// clearing, and the ribbon marker attributes.
#include "filter/CupsReport.h"
#include "tests/support/PrintStatus.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The lines a sink writes, collected in memory.
class CLines {
public:
    CLines() : m_pFile(open_memstream(&m_pszText, &m_nSize)) {}
    ~CLines()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
        std::free(m_pszText);
    }
    FILE* File() { return m_pFile; }
    // What was written since the last call.
    std::string Take()
    {
        std::fflush(m_pFile);
        std::string strText(m_pszText != nullptr ? m_pszText : "", m_nSize);
        std::string strNew = strText.substr(m_nTaken);
        m_nTaken = strText.size();
        return strNew;
    }

private:
    char* m_pszText = nullptr;
    size_t m_nSize = 0;
    size_t m_nTaken = 0;
    FILE* m_pFile;
};

struct tagReasonCase {
    EJobStatus dwStatus;
    const char* pszReason; // null: no reason fits
};

void PrintTo(const tagReasonCase& Case, std::ostream* pOut)
{
    PrintTo(Case.dwStatus, pOut);
}

class StateReasonTest : public testing::TestWithParam<tagReasonCase> {};

TEST_P(StateReasonTest, MapsStatusToStandardReason)
{
    const tagReasonCase& c = GetParam();
    const char* pszReason = CupsReasonKeyword(ReasonForStatus(c.dwStatus));
    if (c.pszReason == nullptr)
        EXPECT_EQ(pszReason, nullptr) << std::hex << ToRaw(c.dwStatus);
    else
        EXPECT_STREQ(pszReason, c.pszReason) << std::hex << ToRaw(c.dwStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StateReasonTest,
    testing::Values(
        // The checks' own codes.
        tagReasonCase{kStatusPaperMissing, "media-empty-error"},
        tagReasonCase{kStatusPaperMismatch, "media-needed-error"},
        tagReasonCase{kStatusRibbonMissing, "marker-supply-missing-error"},
        tagReasonCase{kStatusRibbonMismatch, "media-needed-error"},
        tagReasonCase{kStatusRibbonEmpty, "marker-supply-empty-error"},
        // Printer error states and four-digit alert codes.
        tagReasonCase{StatusOfPrinterError(0x50001), "door-open-error"},
        tagReasonCase{StatusOfPrinterError(0x100), "cover-open-error"},
        tagReasonCase{StatusOfPrinterError(0x30000), "media-jam-error"},
        tagReasonCase{StatusOfPrinterError(0x3000F), "media-jam-error"},
        tagReasonCase{StatusOfPrinterError(0x30A00), "media-jam-error"},
        tagReasonCase{StatusOfPrinterError(0x502), "media-jam-error"},
        tagReasonCase{StatusOfPrinterError(0x400), "media-empty-error"},
        tagReasonCase{StatusOfPrinterError(0x600), "media-needed-error"},
        // Mechanism faults next to the jam codes are not jams.
        tagReasonCase{StatusOfPrinterError(0x30001), nullptr}, tagReasonCase{StatusOfPrinterError(0x30101), nullptr},
        tagReasonCase{StatusOfPrinterError(0x30B00), nullptr}, tagReasonCase{StatusOfPrinterError(0x505), nullptr},
        // Link failures, success, a state without a row and a refused page
        // carry no printer-state reason.
        tagReasonCase{kStatusOk, nullptr}, tagReasonCase{StatusOfExchange(RC_READ_NONE), nullptr},
        tagReasonCase{StatusOfPrinterError(63), nullptr}, tagReasonCase{kStatusBadPage, nullptr}), PrintedCaseName());

// Both halves of a reason's life in one sequence: the sink remembers the
// reasons it raised, so the order matters.
TEST(CupsReport, RaisesOnceAndClearsEveryReasonItCanRaise)
{
    CLines Out;
    CCupsStatusSink Sink(Out.File());
    Sink.PrinterProblem(kStatusPaperMissing);
    Sink.PrinterProblem(kStatusPaperMissing); // already up: no second line
    Sink.PrinterProblem(kStatusRibbonEmpty);
    Sink.PrinterProblem(StatusOfExchange(RC_READ_NONE)); // no reason: nothing
    EXPECT_EQ(Out.Take(), "STATE: +media-empty-error\nSTATE: +marker-supply-empty-error\n");

    // Also clears reasons this run never raised: an earlier job may have
    // left them on the printer.
    Sink.PrinterReady();
    std::string strLine = Out.Take();
    EXPECT_EQ(strLine.rfind("STATE: -", 0), 0u) << strLine;
    EXPECT_EQ(std::count(strLine.begin(), strLine.end(), '\n'), 1) << strLine;
    for (const char* pszReason : {"media-empty-error", "media-needed-error", "marker-supply-missing-error",
                                  "marker-supply-empty-error", "door-open-error", "cover-open-error",
                                  "media-jam-error"})
        EXPECT_NE(strLine.find(pszReason), std::string::npos) << pszReason;

    // After clearing, the same problem is reported again.
    Sink.PrinterProblem(kStatusPaperMissing);
    EXPECT_EQ(Out.Take(), "STATE: +media-empty-error\n");
}

TEST(CupsReport, RibbonMarkerNamedOnceThenLevels)
{
    CLines Out;
    CCupsStatusSink Sink(Out.File());
    Sink.RibbonLevel(300);
    Sink.RibbonLevel(0);
    Sink.RibbonLevel(1);
    Sink.RibbonLevel(100000);
    EXPECT_EQ(Out.Take(),
              "ATTR: marker-names=Ribbon marker-types=ink-ribbon marker-colors=#00FFFF#FF00FF#FFFF00"
              " marker-low-levels=5 marker-high-levels=100\n"
              "ATTR: marker-levels=75 marker-message=\"300 prints left on the ribbon\"\n"
              "ATTR: marker-levels=0 marker-message=\"0 prints left on the ribbon\"\n"
              // One print left is not an empty gauge.
              "ATTR: marker-levels=1 marker-message=\"1 print left on the ribbon\"\n"
              "ATTR: marker-levels=100 marker-message=\"100000 prints left on the ribbon\"\n");
}

TEST(CupsReport, PageProgressAndErrorLines)
{
    CLines Out;
    CCupsStatusSink Sink(Out.File());
    Sink.Page(3, 2);
    Sink.Progress("Sending plane 1 of 3");
    Sink.JobError(kStatusPaperMissing);
    Sink.JobError(kStatusBadPage);
    EXPECT_EQ(Out.Take(), "PAGE: 3 2\nINFO: Sending plane 1 of 3\nERROR: Paper box missing!\n"
                          "ERROR: Page format not supported (24-bit RGB needed).\n");
}

// The detail of a ribbon that does not fit follows its own status's ERROR
// line, once; a detail of another status, or none, adds nothing.
TEST(CupsReport, ProblemDetailFollowsTheErrorOfItsStatus)
{
    CLines Out;
    CCupsStatusSink Sink(Out.File());
    Sink.ProblemDetail(kStatusRibbonMismatch, "The 6 x 8 in ribbon loaded cannot print 5 x 7 in.\nIt prints");
    Sink.JobError(kStatusRibbonMismatch);
    EXPECT_EQ(Out.Take(), "ERROR: Ribbon type mismatch!\n"
                          "ERROR: The 6 x 8 in ribbon loaded cannot print 5 x 7 in. It prints\n");
    Sink.JobError(kStatusRibbonMismatch);
    EXPECT_EQ(Out.Take(), "ERROR: Ribbon type mismatch!\n");
    Sink.ProblemDetail(kStatusRibbonMismatch, "not this one");
    Sink.JobError(kStatusPaperMissing);
    EXPECT_EQ(Out.Take(), "ERROR: Paper box missing!\n");
}

TEST(CupsReport, PrinterIdentityIsKeptAsAQuotedPrinterAttribute)
{
    CLines Out;
    CCupsStatusSink Sink(Out.File());
    // The engine hands printable ASCII; quotes and backslashes from the
    // printer must not end the value or escape into the next attribute.
    Sink.PrinterIdentity("1.0\" x=\\y", "S'1");
    EXPECT_EQ(Out.Take(), "ATTR: printer-alert-description=\"Printer firmware 1.0? x=?y, serial number S?1\"\n");
}

} // namespace
