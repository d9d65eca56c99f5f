// The filter's page loop on raster streams in memory: a page header that
// libcups refuses is a data format error, not the end of the job; the end
// of the stream and a page cut short are not; a cancel never turns a
// reported failure into success.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "filter/RasterJob.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/PrintStatus.h"

namespace {

struct tagPAGE_SPEC {
    unsigned nWidth = 8, nHeight = 4, nBytesPerLine = 24;
    unsigned nCopies = 1;
    unsigned nPixelBytes = ~0u;  // bytes of pixel data written; all by default
};

ssize_t AppendBytes(void* pCtx, unsigned char* pData, size_t nLen)
{
    auto* pOut = static_cast<std::vector<unsigned char>*>(pCtx);
    pOut->insert(pOut->end(), pData, pData + nLen);
    return static_cast<ssize_t>(nLen);
}

// The header of a 24-bit RGB page.
cups_page_header2_t RgbHeader(unsigned nWidth, unsigned nHeight, unsigned nBytesPerLine, unsigned nCopies)
{
    cups_page_header2_t Header;
    std::memset(&Header, 0, sizeof(Header));
    Header.cupsWidth = nWidth;
    Header.cupsHeight = nHeight;
    Header.cupsBytesPerLine = nBytesPerLine;
    Header.cupsBitsPerPixel = 24;
    Header.cupsBitsPerColor = 8;
    Header.cupsColorSpace = CUPS_CSPACE_RGB;
    Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    Header.cupsNumColors = 3;
    Header.NumCopies = nCopies;
    return Header;
}

// A raster stream of the pages; the pixels of page k are all k + 1.
// Pages cut short end the stream where their data stops.
std::vector<unsigned char> MakeRaster(const std::vector<tagPAGE_SPEC>& Pages)
{
    std::vector<unsigned char> Out;
    cups_raster_t* pRaster = cupsRasterOpenIO(AppendBytes, &Out, CUPS_RASTER_WRITE);
    for (size_t k = 0; k < Pages.size(); ++k) {
        const tagPAGE_SPEC& P = Pages[k];
        cups_page_header2_t Header = RgbHeader(P.nWidth, P.nHeight, P.nBytesPerLine, P.nCopies);
        EXPECT_NE(0u, cupsRasterWriteHeader2(pRaster, &Header));
        std::vector<unsigned char> Pixels(static_cast<size_t>(P.nHeight) * P.nBytesPerLine,
                                          static_cast<unsigned char>(k + 1));
        if (P.nPixelBytes < Pixels.size())
            Pixels.resize(P.nPixelBytes);
        if (!Pixels.empty())
            cupsRasterWritePixels(pRaster, Pixels.data(), static_cast<unsigned>(Pixels.size()));
    }
    cupsRasterClose(pRaster);
    return Out;
}

// What the loop handed the job.
struct tagJOB_RECORD {
    std::vector<std::vector<unsigned char>> Pages;
    std::vector<int> Copies;
    int nEndCalls = 0;
};

class CCancelOnError final : public CStatusSink {
public:
    explicit CCancelOnError(CCancelFlag& Cancel) : m_Cancel(Cancel) {}
    void Progress(const char* psz) override { Inner.Progress(psz); }
    void PrinterProblem(EJobStatus dw) override { Inner.PrinterProblem(dw); }
    void PrinterReady() override { Inner.PrinterReady(); }
    void RibbonLevel(unsigned long dw) override { Inner.RibbonLevel(dw); }
    void Page(int nPage, int nCopies) override { Inner.Page(nPage, nCopies); }
    // SIGTERM arriving right after the "ERROR:" line.
    void JobError(EJobStatus dw) override
    {
        Inner.JobError(dw);
        m_Cancel.Cancel();
    }
    CRecordingSink Inner;

private:
    CCancelFlag& m_Cancel;
};

int RunLoop(const std::vector<unsigned char>& Bytes, tagJOB_RECORD& Job, CStatusSink& Sink, const CCancelToken& Cancel,
            EJobStatus dwPageStatus = kStatusOk)
{
    CRasterInput Input(Bytes.data(), Bytes.size());
    cups_raster_t* pRaster = Input.Open();
    EXPECT_NE(pRaster, nullptr);
    if (pRaster == nullptr)
        return -1;
    tagPAGE_TARGET Target;
    Target.SendPage = [&](tagBITMAP* pPage, int nCopies, int) {
        Job.Pages.emplace_back(pPage->bmBits, pPage->bmBits + pPage->bmHeight * pPage->bmWidthBytes);
        Job.Copies.push_back(nCopies);
        return dwPageStatus;
    };
    Target.EndJob = [&] {
        ++Job.nEndCalls;
        return kStatusOk;
    };
    const int nExit = RunPageLoop(pRaster, Input, Target, Sink, Cancel);
    cupsRasterClose(pRaster);
    return nExit;
}

struct StreamCase {
    const char* pszName;
    std::vector<tagPAGE_SPEC> Pages;
    int nExit;
    size_t nPagesSent;
    bool bEnded;       // EndJob was called
    bool bDataError;   // "Data format error!" reported
};

void PrintTo(const StreamCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class RasterStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RasterStream, EndsAsTheStreamSays)
{
    const StreamCase& c = GetParam();
    tagJOB_RECORD Job;
    CRecordingSink Sink;
    CNeverCanceled Never;
    EXPECT_EQ(RunLoop(MakeRaster(c.Pages), Job, Sink, Never), c.nExit);
    EXPECT_EQ(Job.Pages.size(), c.nPagesSent);
    EXPECT_EQ(Job.nEndCalls, c.bEnded ? 1 : 0);
    EXPECT_EQ(Sink.Errors, c.bDataError ? std::vector<EJobStatus>{kStatusDataFormat} : std::vector<EJobStatus>{});
}

tagPAGE_SPEC Page(unsigned nWidth = 8, unsigned nHeight = 4, unsigned nBytesPerLine = 24)
{
    tagPAGE_SPEC P;
    P.nWidth = nWidth;
    P.nHeight = nHeight;
    P.nBytesPerLine = nBytesPerLine;
    return P;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RasterStream,
    ::testing::Values(
        StreamCase{"no_page", {}, 0, 0, true, false},
        StreamCase{"two_pages", {Page(), Page()}, 0, 2, true, false},
        // libcups refuses a line length that is not whole pixels and a page
        // without lines; the job must not end as if the stream had.
        StreamCase{"second_header_refused_line_length", {Page(), Page(8, 4, 25)}, 1, 1, false, true},
        StreamCase{"second_header_refused_no_lines", {Page(), Page(8, 0, 24)}, 1, 1, false, true},
        StreamCase{"only_header_refused", {Page(8, 0, 24)}, 1, 0, false, true},
        StreamCase{"header_refused_between_pages", {Page(), Page(8, 4, 0), Page()}, 1, 1, false, true}),
    [](const ::testing::TestParamInfo<StreamCase>& Info) { return std::string(Info.param.pszName); });

// A page whose pixel data ends early prints with the missing part blank,
// and the job ends normally.
TEST(RasterStreamCut, ShortPixelDataLeavesTheRestOfThePageZero)
{
    tagPAGE_SPEC Short = Page();
    Short.nPixelBytes = 40;  // of 96
    tagJOB_RECORD Job;
    CRecordingSink Sink;
    CNeverCanceled Never;
    EXPECT_EQ(RunLoop(MakeRaster({Page(), Short}), Job, Sink, Never), 0);
    ASSERT_EQ(Job.Pages.size(), 2u);
    EXPECT_EQ(Job.nEndCalls, 1);
    EXPECT_TRUE(Sink.Errors.empty());
    const std::vector<unsigned char>& Cut = Job.Pages[1];
    ASSERT_EQ(Cut.size(), 96u);
    EXPECT_EQ(std::vector<unsigned char>(Cut.begin(), Cut.begin() + 40), std::vector<unsigned char>(40, 2));
    EXPECT_EQ(std::vector<unsigned char>(Cut.begin() + 40, Cut.end()), std::vector<unsigned char>(56, 0));
}

// A stream cut inside its first page header is refused like any other
// header: no page, no end of the job, "Data format error!" and exit 1.
// Cut right after the synchronisation word it is a stream without pages.
TEST(RasterStreamCut, InsideTheFirstHeaderIsADataFormatError)
{
    const std::vector<unsigned char> Whole = MakeRaster({Page()});
    const size_t nHeaderEnd = 4 + sizeof(cups_page_header2_t);
    ASSERT_GT(Whole.size(), nHeaderEnd);
    for (size_t nCut : {size_t{5}, size_t{1000}, nHeaderEnd - 1}) {
        SCOPED_TRACE(nCut);
        tagJOB_RECORD Job;
        CRecordingSink Sink;
        CNeverCanceled Never;
        EXPECT_EQ(RunLoop(std::vector<unsigned char>(Whole.begin(), Whole.begin() + static_cast<long>(nCut)), Job,
                          Sink, Never),
                  1);
        EXPECT_TRUE(Job.Pages.empty());
        EXPECT_EQ(Job.nEndCalls, 0);
        EXPECT_EQ(Sink.Errors, std::vector<EJobStatus>{kStatusDataFormat});
    }
    tagJOB_RECORD Job;
    CRecordingSink Sink;
    CNeverCanceled Never;
    EXPECT_EQ(RunLoop(std::vector<unsigned char>(Whole.begin(), Whole.begin() + 4), Job, Sink, Never), 0);
    EXPECT_EQ(Job.nEndCalls, 1);
    EXPECT_TRUE(Sink.Errors.empty());
}

// Copy counts beyond an int reach the job as the largest int, which the
// job refuses like any count above its ceiling.
TEST(RasterStreamCopies, HugeCountsStayPositive)
{
    tagPAGE_SPEC P = Page();
    P.nCopies = 0xFFFFFFFFu;
    tagJOB_RECORD Job;
    CRecordingSink Sink;
    CNeverCanceled Never;
    RunLoop(MakeRaster({P}), Job, Sink, Never);
    ASSERT_EQ(Job.Copies.size(), 1u);
    EXPECT_GT(Job.Copies[0], 9999);
    ASSERT_EQ(Sink.Pages.size(), 1u);
    EXPECT_GT(Sink.Pages[0].second, 9999);
}

// A cancel that arrives after the "ERROR:" line leaves the job failed; a
// cancel before any failure ends it quietly.
TEST(RasterCancel, AfterAReportedErrorTheJobStaysFailed)
{
    CCancelFlag Cancel;
    CCancelOnError Sink(Cancel);
    tagJOB_RECORD Job;
    EXPECT_EQ(RunLoop(MakeRaster({Page()}), Job, Sink, Cancel, kStatusPaperMissing), 1);
    EXPECT_EQ(Sink.Inner.Errors, std::vector<EJobStatus>{kStatusPaperMissing});
    EXPECT_FALSE(Sink.Inner.SawProgress("Job canceled."));

    // The same with the header refusal as the failure.
    CCancelFlag Cancel2;
    CCancelOnError Sink2(Cancel2);
    tagJOB_RECORD Job2;
    EXPECT_EQ(RunLoop(MakeRaster({Page(), Page(8, 0, 24)}), Job2, Sink2, Cancel2), 1);
    EXPECT_FALSE(Sink2.Inner.SawProgress("Job canceled."));
}

TEST(RasterCancel, BeforeAnyFailureEndsQuietly)
{
    CCancelFlag Cancel;
    CRecordingSink Sink;
    tagJOB_RECORD Job;
    Cancel.Cancel();
    EXPECT_EQ(RunLoop(MakeRaster({Page(), Page()}), Job, Sink, Cancel, kStatusPaperMissing), 0);
    EXPECT_TRUE(Job.Pages.empty());
    EXPECT_EQ(Job.nEndCalls, 0);
    EXPECT_TRUE(Sink.Errors.empty());
    EXPECT_TRUE(Sink.SawProgress("Job canceled."));
}

}  // namespace

namespace {

// A page made for another paper than the layout's (40 x 20 pixels at 300
// dpi on a 40 x 40 layout) goes onto it as the job's print-scaling says:
// auto and fill cover the layout, fit leaves even white bands above and
// below, none keeps its size (white all round but for the page's width).
struct tagSCALING_CASE {
    EPrintScaling eScaling;
    int nWhiteTop;  // white lines at the top, and as many at the bottom
};

class RasterScaling : public ::testing::TestWithParam<tagSCALING_CASE> {};

TEST_P(RasterScaling, PagesOfAnotherPaperAreFittedAsAsked)
{
    std::vector<unsigned char> Bytes;
    cups_raster_t* pWriter = cupsRasterOpenIO(AppendBytes, &Bytes, CUPS_RASTER_WRITE);
    cups_page_header2_t Header = RgbHeader(40, 20, 120, 1);
    Header.HWResolution[0] = Header.HWResolution[1] = 300;
    Header.cupsPageSize[0] = 40 * 72.0f / 300.0f;
    Header.cupsPageSize[1] = 20 * 72.0f / 300.0f;
    ASSERT_NE(0u, cupsRasterWriteHeader2(pWriter, &Header));
    std::vector<unsigned char> Pixels(20 * 120, 0);  // black
    cupsRasterWritePixels(pWriter, Pixels.data(), static_cast<unsigned>(Pixels.size()));
    cupsRasterClose(pWriter);

    CRasterInput Input(Bytes.data(), Bytes.size());
    cups_raster_t* pRaster = Input.Open();
    ASSERT_NE(pRaster, nullptr);
    std::vector<unsigned char> Sent;
    tagPAGE_TARGET Target;
    Target.SendPage = [&](tagBITMAP* pPage, int, int) {
        EXPECT_EQ(pPage->bmWidth, 40);
        EXPECT_EQ(pPage->bmHeight, 40);
        Sent.assign(pPage->bmBits, pPage->bmBits + pPage->bmHeight * pPage->bmWidthBytes);
        return kStatusOk;
    };
    Target.EndJob = [] { return kStatusOk; };
    Target.lLayoutWidth = 40;
    Target.lLayoutHeight = 40;
    Target.eScaling = GetParam().eScaling;
    CRecordingSink Sink;
    CNeverCanceled Never;
    EXPECT_EQ(RunPageLoop(pRaster, Input, Target, Sink, Never), 0);
    cupsRasterClose(pRaster);
    ASSERT_EQ(Sent.size(), 40u * 120u);
    auto LineIsWhite = [&](int y) {
        for (int i = 0; i < 120; ++i)
            if (Sent[static_cast<size_t>(y) * 120 + static_cast<size_t>(i)] != 255)
                return false;
        return true;
    };
    int nTop = 0, nBottom = 0;
    while (nTop < 40 && LineIsWhite(nTop))
        ++nTop;
    while (nBottom < 40 && LineIsWhite(39 - nBottom))
        ++nBottom;
    EXPECT_EQ(nTop, GetParam().nWhiteTop);
    EXPECT_EQ(nBottom, GetParam().nWhiteTop);
    // The middle line is the page's black.
    EXPECT_EQ(Sent[20 * 120 + 60], 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RasterScaling,
                         ::testing::Values(tagSCALING_CASE{EPrintScaling::Auto, 0},
                                           tagSCALING_CASE{EPrintScaling::Fill, 0},
                                           tagSCALING_CASE{EPrintScaling::Fit, 10},
                                           tagSCALING_CASE{EPrintScaling::None, 10},
                                           tagSCALING_CASE{EPrintScaling::AutoFit, 10}));

} // namespace
