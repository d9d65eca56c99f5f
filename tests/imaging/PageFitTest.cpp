// Fitting a page made for another paper onto a layout's page: when it is
// needed, which way it turns, how it covers the layout, and where a
// trimmed raster lies on its paper.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/PageFit.h"

namespace {

// A page whose pixel (x, y) holds (x, y, 7): every output pixel names the
// page pixel it came from, when no interpolation mixes two.
struct CCoordPage {
    CCoordPage(long lWidth, long lHeight) : m_Pixels(static_cast<size_t>(3 * lWidth * lHeight))
    {
        for (long y = 0; y < lHeight; ++y)
            for (long x = 0; x < lWidth; ++x) {
                unsigned char* p = &m_Pixels[static_cast<size_t>(3 * (y * lWidth + x))];
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = 7;
            }
        std::memset(&m_Bitmap, 0, sizeof(m_Bitmap));
        m_Bitmap.bmType = kBitmapType;
        m_Bitmap.bmWidth = lWidth;
        m_Bitmap.bmHeight = lHeight;
        m_Bitmap.bmWidthBytes = 3 * lWidth;
        m_Bitmap.bmPlanes = 1;
        m_Bitmap.bmBitsPixel = 24;
        m_Bitmap.bmBits = m_Pixels.data();
    }
    std::vector<unsigned char> m_Pixels;
    tagBITMAP m_Bitmap;
};

struct tagRGB {
    int r, g, b;
    bool operator==(const tagRGB& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const tagRGB& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

std::vector<unsigned char> Fit(const tagBITMAP& Page, const tagPAGE_FIT& Fit)
{
    std::vector<unsigned char> Out(static_cast<size_t>(3 * Fit.lWidth * Fit.lHeight), 0xAB);
    EXPECT_TRUE(FitPage(Page, Fit, Out.data()));
    return Out;
}

tagRGB At(const std::vector<unsigned char>& Out, long lWidth, long x, long y)
{
    const unsigned char* p = &Out[static_cast<size_t>(3 * (y * lWidth + x))];
    return {p[0], p[1], p[2]};
}

TEST(PageFitTest, OnlyPagesMadeForAnotherPaperAreFitted)
{
    struct Case {
        tagPAGE_FIT Fit;
        bool bNeeds;
    };
    const Case kCases[] = {
        {{1844, 1240, 1844, 1240}, false},  // the layout's own page
        {{1845, 1241, 1844, 1240}, false},  // its size in points, rounded
        {{1800, 1200, 1844, 1240}, true},   // 6 x 4 in: 2 % short
        {{1200, 1800, 1844, 1240}, true},   // portrait on a landscape layout
        {{1240, 1844, 1844, 1240}, true},   // the layout's size, turned
        {{1844, 1844, 1844, 1844}, false},  // square on square
        {{1800, 1800, 1844, 1844}, true},
        {{0, 0, 1844, 1240}, false},        // no paper size in the header
        {{1200, 1800, 0, 0}, false},        // no layout to fit to
    };
    for (const Case& c : kCases)
        EXPECT_EQ(PageNeedsFit(c.Fit), c.bNeeds)
            << c.Fit.lPaperWidth << "x" << c.Fit.lPaperHeight << " on " << c.Fit.lWidth << "x" << c.Fit.lHeight;
}

// The one rule by which the fit, the application's pictures and its PDF
// pages turn: only between two sizes that both have an orientation, and
// only when the orientations differ.
TEST(PageFitTest, APageTurnsOnlyBetweenPortraitAndLandscape)
{
    struct Case {
        double dWidth, dHeight, dOntoWidth, dOntoHeight;
        bool bTurns;
    };
    const Case kCases[] = {
        {1200, 1800, 1844, 1240, true},   // portrait onto landscape
        {1800, 1200, 1240, 1844, true},   // landscape onto portrait
        {1200, 1800, 1240, 1844, false},  // both portrait
        {1800, 1200, 1844, 1240, false},  // both landscape
        {1800, 1800, 1844, 1240, false},  // a square page has no orientation
        {1200, 1800, 1844, 1844, false},  // nor a square layout
        {595.3, 841.9, 1844, 1240, true}, // points onto pixels
    };
    for (const Case& c : kCases)
        EXPECT_EQ(TurnsOnto(c.dWidth, c.dHeight, c.dOntoWidth, c.dOntoHeight), c.bTurns)
            << c.dWidth << "x" << c.dHeight << " onto " << c.dOntoWidth << "x" << c.dOntoHeight;
}

TEST(PageFitTest, APortraitPageTurnsClockwiseOntoALandscapeLayout)
{
    // 2 x 3 onto 3 x 2 at scale 1: every sample falls on a pixel centre.
    CCoordPage Page(2, 3);
    const std::vector<unsigned char> Out = Fit(Page.m_Bitmap, {2, 3, 3, 2});
    // A clockwise quarter turn: output (x, y) is page (y, H - 1 - x); the
    // page's top edge becomes the right edge, its left edge the top.
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(At(Out, 3, x, y), (tagRGB{static_cast<int>(y), static_cast<int>(2 - x), 7})) << x << "," << y;
}

TEST(PageFitTest, APageIsScaledToCoverTheLayoutAndTheExcessCutEvenly)
{
    // 4 x 2 paper onto 4 x 4: scale 2, the page's middle two columns fill
    // the width (one column cut at each side).
    CCoordPage Page(4, 2);
    const std::vector<unsigned char> Out = Fit(Page.m_Bitmap, {4, 2, 4, 4});
    // Output pixel centres fall on page columns 0.75, 1.25, 1.75 and 2.25
    // (pixel-centre units), lines -0.25 to 1.25, held at the edge lines.
    EXPECT_EQ(At(Out, 4, 0, 0), (tagRGB{1, 0, 7}));
    EXPECT_EQ(At(Out, 4, 3, 3), (tagRGB{2, 1, 7}));
    // Columns step by half a page pixel; the mixed values round.
    std::vector<int> Reds;
    for (long x = 0; x < 4; ++x)
        Reds.push_back(At(Out, 4, x, 1).r);
    EXPECT_EQ(Reds, (std::vector<int>{1, 1, 2, 2}));
    // Every output pixel comes from the page: none white, none left unset.
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(At(Out, 4, x, y).b, 7) << x << "," << y;
}

TEST(PageFitTest, ATrimmedRasterIsCentredOnItsPaperAndTheRestIsWhite)
{
    // A 2 x 2 raster on 4 x 2 paper, fitted to 4 x 2 (no scale, no turn):
    // the raster covers columns 1 and 2.
    CCoordPage Page(2, 2);
    const std::vector<unsigned char> Out = Fit(Page.m_Bitmap, {4, 2, 4, 2});
    for (long y = 0; y < 2; ++y) {
        EXPECT_EQ(At(Out, 4, 0, y), (tagRGB{255, 255, 255}));
        EXPECT_EQ(At(Out, 4, 1, y), (tagRGB{0, static_cast<int>(y), 7}));
        EXPECT_EQ(At(Out, 4, 2, y), (tagRGB{1, static_cast<int>(y), 7}));
        EXPECT_EQ(At(Out, 4, 3, y), (tagRGB{255, 255, 255}));
    }
}

// print-scaling on a landscape page of 60 x 40 (a 6 x 4 in photo at 10
// pixels an inch) made for a portrait 60 x 80 layout (6 x 8 in), one table:
// fill covers every pixel (the turned page's sides cut), fit shows the
// whole turned page with even white borders above and below, none keeps
// its pixels, centred, white around. The page is turned a quarter
// clockwise in every mode.
struct tagSCALING_CASE {
    EPageScaling eScaling;
    long lTopWhite;     // white lines at the top (and as many at the bottom)
    long lLeftWhite;    // white columns at the left (and as many at the right)
    long lShownColumns;  // page lines shown across the layout (of 40)
};

class PageScalingTest : public ::testing::TestWithParam<tagSCALING_CASE> {};

TEST_P(PageScalingTest, FillCoversFitBordersNoneKeepsItsSize)
{
    const tagSCALING_CASE& Case = GetParam();
    CCoordPage Page(60, 40);
    tagPAGE_FIT F{60, 40, 60, 80};
    F.eScaling = Case.eScaling;
    ASSERT_TRUE(PageNeedsFit(F));
    const std::vector<unsigned char> Out = Fit(Page.m_Bitmap, F);
    const tagRGB White{255, 255, 255};
    auto IsWhiteLine = [&](long y) {
        for (long x = 0; x < 60; ++x)
            if (!(At(Out, 60, x, y) == White))
                return false;
        return true;
    };
    auto IsWhiteColumn = [&](long x) {
        for (long y = 0; y < 80; ++y)
            if (!(At(Out, 60, x, y) == White))
                return false;
        return true;
    };
    long lTop = 0;
    while (lTop < 80 && IsWhiteLine(lTop))
        ++lTop;
    long lBottom = 0;
    while (lBottom < 80 && IsWhiteLine(79 - lBottom))
        ++lBottom;
    long lLeft = 0;
    while (lLeft < 60 && IsWhiteColumn(lLeft))
        ++lLeft;
    long lRight = 0;
    while (lRight < 60 && IsWhiteColumn(59 - lRight))
        ++lRight;
    EXPECT_EQ(lTop, Case.lTopWhite);
    EXPECT_EQ(lBottom, Case.lTopWhite) << "borders even";
    EXPECT_EQ(lLeft, Case.lLeftWhite);
    EXPECT_EQ(lRight, Case.lLeftWhite) << "borders even";
    // Turned clockwise: the output's columns run up the page's lines, so
    // its first picture column shows the page's last shown line and the
    // last its first (the coordinate is in the green byte).
    const long lMid = 40;
    const int nFirst = At(Out, 60, lLeft, lMid).g;
    const int nLast = At(Out, 60, 59 - lLeft, lMid).g;
    EXPECT_EQ(nFirst - nLast + 1, Case.lShownColumns);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PageScalingTest,
    ::testing::Values(
        // 40 x 60 turned onto 60 x 80: fill scales by 1.5 (60 wide, 90 high,
        // 5 lines cut at each end); every page line is shown.
        tagSCALING_CASE{EPageScaling::Fill, 0, 0, 40},
        // Fit scales by 4/3 (53.3 x 80): about 3 white columns each side.
        tagSCALING_CASE{EPageScaling::Fit, 0, 3, 40},
        // None: 40 x 60 centred on 60 x 80: 10 white each side, 10 above
        // and below.
        tagSCALING_CASE{EPageScaling::None, 10, 10, 40}));

// auto and auto-fit as IPP defines them on borderless media: larger than
// the layout fills (auto) or fits (auto-fit), within it keeps its size;
// auto on a picture always fills. fill, fit and none are as asked.
TEST(PageScalingTest, AutoValuesDependOnTheSizeUnlessAPictureFills)
{
    const tagPAGE_FIT Photo{1800, 1200, 1844, 2492};  // 6 x 4 in at 300 dpi: turned, within 6 x 8
    const tagPAGE_FIT Bigger{2550, 3300, 1844, 2492};  // letter on 6 x 8
    const tagPAGE_FIT Smaller{600, 900, 1844, 2492};
    const tagPAGE_FIT Wider{1900, 2400, 1844, 2492};  // 3 % wider than the layout
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, false, Bigger), EPageScaling::Fill);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, false, Wider), EPageScaling::Fill);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, false, Smaller), EPageScaling::None);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, false, Photo), EPageScaling::None);
    // A 6 x 4 in page on the half sheet one pixel wider: the layout's size.
    const tagPAGE_FIT Same{1240, 1844, 1241, 1844};
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, false, Same), EPageScaling::Fill);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::AutoFit, false, Same), EPageScaling::Fit);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Auto, true, Smaller), EPageScaling::Fill);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::AutoFit, true, Bigger), EPageScaling::Fit);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::AutoFit, false, Smaller), EPageScaling::None);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Fit, true, Smaller), EPageScaling::Fit);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::None, true, Bigger), EPageScaling::None);
    EXPECT_EQ(ResolvePageScaling(EPrintScaling::Fill, false, Smaller), EPageScaling::Fill);
    EPrintScaling e = EPrintScaling::Fill;
    EXPECT_TRUE(ParsePrintScaling("auto-fit", &e));
    EXPECT_EQ(e, EPrintScaling::AutoFit);
    EXPECT_FALSE(ParsePrintScaling("stretch", &e));
    EXPECT_FALSE(ParsePrintScaling(nullptr, &e));
}

TEST(PageFitTest, RefusesWhatItCannotRead)
{
    CCoordPage Page(2, 2);
    unsigned char byOut[12] = {};
    tagBITMAP Grey = Page.m_Bitmap;
    Grey.bmBitsPixel = 8;
    tagBITMAP Short = Page.m_Bitmap;
    Short.bmWidthBytes = 3;  // a line shorter than its pixels
    for (const tagBITMAP& Bad : {Grey, Short})
        EXPECT_FALSE(FitPage(Bad, {2, 2, 2, 2}, byOut));
    EXPECT_FALSE(FitPage(Page.m_Bitmap, {2, 2, 0, 2}, byOut));
    EXPECT_FALSE(FitPage(Page.m_Bitmap, {-2, 2, 2, 2}, byOut));
}

} // namespace
