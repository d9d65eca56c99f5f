// The whole engine in one process: COneJob on the in-memory transport,
// answered by the printer emulator's core, with a recording sink and a
// cancel token. Virtual time makes the protocol's seconds of pauses free.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "job/OneJob.h"
#include "job/SheetLayout.h"
#include "protocol/MemoryTransport.h"
#include "protocol/PrtCmd.h"
#include "tests/support/RecordingSink.h"
#include "EngineRig.h"
#include "tests/support/PrintStatus.h"

namespace {

using namespace std::chrono_literals;

TEST(Engine, PrintsAWholeSheetInProcess)
{
    CEngineRig Rig;
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);  // 6 x 8
    ASSERT_EQ(Rig.SendPage(rec, 1844, 2434), kStatusOk);
    EXPECT_EQ(Rig.Job().EndJob(), kStatusOk);

    EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 1u);
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), 1u);
    EXPECT_EQ(Rig.Printer().GetJobsEnded(), 1u);
    EXPECT_EQ(Rig.Printer().GetPrintBytes(), 3ul * 1844 * 2434);
    EXPECT_TRUE(Rig.Printer().GetProtocolErrors().empty());

    // The reports, as values.
    EXPECT_EQ(Rig.Sink.RibbonLevels, std::vector<unsigned long>{300});
    EXPECT_EQ(Rig.Sink.nReadyCount, 1);
    EXPECT_TRUE(Rig.Sink.Problems.empty());
    EXPECT_TRUE(Rig.Sink.SawProgress("Sending plane 3 of 3"));
    EXPECT_EQ(Rig.Sink.Progresses.back(), "Sheet sent to the printer");

    // The protocol's own pauses ran on the virtual clock: 10 ms + 200 ms
    // around each of the three data blocks, a second after each plane
    // block larger than a mebibyte.
    EXPECT_GE(Rig.Transport.Paused(), 3 * (210ms + 1000ms));
}

// Making the engine talks to nobody. Begin makes the identification
// exchange and the rewind query, once; an engine whose front end does not
// call it makes them before its first page all the same, so the printer
// gets the same exchanges either way.
TEST(Engine, BeginMakesTheFirstExchangesOnceAndConstructionNone)
{
    CEngineRig Explicit, Implicit;
    COneJob Job(&Explicit.Transport, nullptr, &Explicit.Sink);
    EXPECT_TRUE(Explicit.Transport.Written().empty());
    EXPECT_EQ(Job.Begin(), kStatusOk);
    EXPECT_EQ(Explicit.Codes(), (std::vector<unsigned short>{0x8009, CMD_QUERY_MEDIA}));
    EXPECT_EQ(Job.Begin(), kStatusOk);
    EXPECT_EQ(Explicit.Codes().size(), 2u);

    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    // The page is printed where it lies (its pixels change): one each.
    std::vector<unsigned char> Pixels(1844 * 2434 * 3, 128), Pixels2(Pixels);
    tagBITMAP Page{kBitmapType, 1844, 2434, 1844 * 3, 1, 24, Pixels.data()};
    ASSERT_EQ(Job.SendOnePageData(&rec, &Page, 1, 1), kStatusOk);
    COneJob Lazy(&Implicit.Transport, nullptr, &Implicit.Sink);
    tagBITMAP Page2{kBitmapType, 1844, 2434, 1844 * 3, 1, 24, Pixels2.data()};
    ASSERT_EQ(Lazy.SendOnePageData(&rec, &Page2, 1, 1), kStatusOk);
    EXPECT_EQ(Implicit.Codes(), Explicit.Codes());
    EXPECT_EQ(Implicit.Transport.Written(), Explicit.Transport.Written());
}

// Without a printer, Begin reports the failed identification exchange.
TEST(Engine, BeginWithoutAPrinterGivesTheExchangesCode)
{
    COneJob Job(nullptr, nullptr, nullptr);
    EXPECT_EQ(Job.Begin(), StatusOfExchange(RC_WRITE_WAIT_FAIL));
    EXPECT_EQ(Job.Begin(), StatusOfExchange(RC_WRITE_WAIT_FAIL));
}

TEST(Engine, SplitSheetPairsPagesAndEndJobPrintsAHalf)
{
    CEngineRig Rig;
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(10);  // 6 x 8 with two 6 x 4
    ASSERT_EQ(Rig.SendPage(rec, 1844, 1240), kStatusOk);
    EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 0u) << "the first page waits for its partner";
    ASSERT_EQ(Rig.SendPage(rec, 1844, 1240), kStatusOk);
    EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 1u);
    ASSERT_EQ(Rig.SendPage(rec, 1844, 1240), kStatusOk);
    EXPECT_EQ(Rig.Job().EndJob(), kStatusOk);
    EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 2u);
    // The half sheet sends the lower half's 1240 lines per plane.
    EXPECT_EQ(Rig.Printer().GetPrintBytes(), 3ul * 1844 * 2492 + 3ul * 1844 * 1240);
}

struct FaultCase {
    const char* pszName;
    const char* pszScenario;
    EJobStatus dwStatus;
};

void PrintTo(const FaultCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class EngineFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EngineFaults, StopTheSheetWithTheStatusAndRaiseIt)
{
    const FaultCase& c = GetParam();
    CEngineRig Rig(c.pszScenario);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), c.dwStatus);
    EXPECT_EQ(Rig.Sink.Problems, std::vector<EJobStatus>{c.dwStatus});
    EXPECT_EQ(Rig.Printer().GetPrintBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, EngineFaults,
    ::testing::Values(FaultCase{"no_paper", R"({"paper_class": 0})", kStatusPaperMissing},
                      FaultCase{"wrong_paper", R"({"paper_class": 2})", kStatusPaperMismatch},
                      FaultCase{"no_ribbon", R"({"media": {"ribbon_class": 0}})", kStatusRibbonMissing},
                      FaultCase{"wrong_ribbon", R"({"media": {"ribbon_class": 2}})", kStatusRibbonMismatch},
                      FaultCase{"ribbon_used_up", R"({"ribbon_counters": [{"type": 3, "count": 0}]})",
                                kStatusRibbonEmpty},
                      FaultCase{"jam", R"({"status": "00 00 02", "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}})",
                                StatusOfPrinterError(0x30000)}),
    [](const ::testing::TestParamInfo<FaultCase>& Info) { return std::string(Info.param.pszName); });

// Cancelled once the printer has been busy for three seconds of its time.
class CCancelAfter final : public CCancelToken {
public:
    CCancelAfter(const CMemoryTransport& Transport, std::chrono::milliseconds After)
        : m_Transport(Transport), m_After(After)
    {
    }
    bool IsCanceled() const override { return m_Transport.Elapsed() >= m_After; }

private:
    const CMemoryTransport& m_Transport;
    std::chrono::milliseconds m_After;
};

TEST(Engine, CancelEndsTheBusyWaitQuietly)
{
    CEngineRig Rig(R"({"status": "81 00 00"})");
    CCancelAfter Cancel(Rig.Transport, 3000ms);
    Rig.Job(&Cancel);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), kStatusCanceled);
    EXPECT_TRUE(Rig.Sink.SawProgress("Waiting for the printer (busy)"));
    EXPECT_TRUE(Rig.Sink.Problems.empty());
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), 0u);
    // One poll a second: about three before the cancel, and none after it.
    EXPECT_GE(Rig.CountOf(0x0400), 6u);
    EXPECT_LE(Rig.CountOf(0x0400), 10u);
}

// Cancelled as soon as the printer has received a command.
class CCancelOnCommand final : public CCancelToken {
public:
    CCancelOnCommand(const CEngineRig& Rig, unsigned short wCode) : m_Rig(Rig), m_wCode(wCode) {}
    bool IsCanceled() const override { return m_Rig.CountOf(m_wCode) > 0; }

private:
    const CEngineRig& m_Rig;
    unsigned short m_wCode;
};

// A cancel at each step of the sheet: the sheet ends as a cancel, and a
// printer job that was started is closed, with nothing sent after the
// close.
struct SheetCancelCase {
    const char* pszName;
    unsigned short wCancelAfter;  // the command whose exchange the cancel follows
    bool bJobStarted;             // the printer job was started (and is closed)
};

void PrintTo(const SheetCancelCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class EngineSheetCancel : public ::testing::TestWithParam<SheetCancelCase> {};

TEST_P(EngineSheetCancel, EndsTheSheetAndClosesAStartedPrinterJob)
{
    const SheetCancelCase& c = GetParam();
    CEngineRig Rig;
    CCancelOnCommand Cancel(Rig, c.wCancelAfter);
    Rig.Job(&Cancel);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), kStatusCanceled);
    EXPECT_TRUE(Rig.Sink.Problems.empty());
    EXPECT_FALSE(Rig.Sink.SawProgress("Sheet sent to the printer"));
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), c.bJobStarted ? 1u : 0u);
    EXPECT_EQ(Rig.Printer().GetJobsEnded(), c.bJobStarted ? 1u : 0u);
    EXPECT_TRUE(Rig.Printer().GetProtocolErrors().empty());
    const std::vector<unsigned short> Codes = Rig.Codes();
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.back(), c.bJobStarted ? CMD_END_JOB : c.wCancelAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EngineSheetCancel,
    ::testing::Values(SheetCancelCase{"after_the_format", CMD_SUBLIMATION_FORMAT, false},
                      SheetCancelCase{"after_the_start", CMD_START_JOB, true},
                      SheetCancelCase{"after_the_heating_fallback", CMD_HEATING_FALLBACK, true},
                      SheetCancelCase{"after_the_page_begin", CMD_PAGE_DATA_BEGIN, true},
                      SheetCancelCase{"after_a_plane_begin", CMD_PLANE1_BEGIN, true},
                      SheetCancelCase{"after_a_plane", CMD_PRINT_DATA, true},
                      SheetCancelCase{"after_the_page_end", CMD_PAGE_DATA_END, true}),
    [](const ::testing::TestParamInfo<SheetCancelCase>& Info) { return std::string(Info.param.pszName); });

TEST(Engine, WithoutAPrinterEveryExchangeFailsAndTheSheetStops)
{
    CRecordingSink Sink;
    COneJob Job(nullptr, nullptr, &Sink);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    std::vector<unsigned char> Pixels(1844 * 2434 * 3, 255);
    tagBITMAP Page{kBitmapType, 1844, 2434, 1844 * 3, 1, 24, Pixels.data()};
    const EJobStatus dwStatus = Job.SendOnePageData(&rec, &Page, 1, 1);
    EXPECT_EQ(dwStatus, StatusOfExchange(RC_WRITE_WAIT_FAIL));
    char szMessage[kStatusMessageSize];
    GetStatusMessage(dwStatus, szMessage);
    EXPECT_STREQ(szMessage, "Printer has no response.");
}

// A page of the sheet's exact geometry is printed where it lies, without a
// canvas; the same pixels with padded lines go through the canvas. The
// printer must receive the same bytes either way.
TEST(Engine, PageOfTheSheetsGeometryPrintsAsThroughTheCanvas)
{
    constexpr long kW = 1844, kH = 2434;
    auto Pixel = [](long x, long y, int c) { return static_cast<unsigned char>((x * 7 + y * 3 + c * 85) & 0xFF); };
    std::vector<std::vector<unsigned char>> Wire;
    for (long lStride : {3 * kW, 3 * kW + 5}) {
        CEngineRig Rig;
        std::vector<unsigned char> Pixels(static_cast<size_t>(lStride * kH), 0);
        for (long y = 0; y < kH; ++y)
            for (long x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    Pixels[static_cast<size_t>(y * lStride + 3 * x + c)] = Pixel(x, y, c);
        tagBITMAP Page{kBitmapType, kW, kH, lStride, 1, 24, Pixels.data()};
        tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
        rec.nSaturation = 20;  // every pass of the chain runs
        ASSERT_EQ(Rig.Job().SendOnePageData(&rec, &Page, 1, 1), kStatusOk);
        EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 1u);
        Wire.push_back(Rig.Transport.Written());
    }
    EXPECT_TRUE(Wire[0] == Wire[1]) << "the in-place sheet sent other bytes";
}

TEST(Engine, RefusesAPageItCannotUse)
{
    CEngineRig Rig;
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    std::vector<unsigned char> Pixels(100 * 100 * 2);
    tagBITMAP Page{kBitmapType, 100, 100, 200, 1, 16, Pixels.data()};
    EXPECT_EQ(Rig.Job().SendOnePageData(&rec, &Page, 1, 1), kStatusBadPage);
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), 0u);
}

}  // namespace

// The layout seam the fuzzers use: while the override lives, the 6 x 4 job
// prints a sheet of three lines (three planes of three plane lines each,
// the format announcing three lines); once it is gone, the paper table's
// layout is back.
TEST(Engine, LayoutOverridePrintsAShortSheetAndEndsWithItsScope)
{
    tagSHEET_LAYOUT Short = GetSheetLayout(3);
    Short.lHeight = 3;
    Short.wLines = 3;
    {
        const CSheetLayoutOverride Override(Short);
        CEngineRig Rig(R"({"media": {"ribbon_class": 1}})");
        tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(3);
        ASSERT_EQ(Rig.SendPage(rec, kSheetWidth, 3), kStatusOk);
        EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 1u);
        EXPECT_EQ(Rig.Printer().GetPrintBytes(), 3u * 3u * kSheetWidth);
    }
    EXPECT_EQ(GetSheetLayout(3).lHeight, 1240);
}
