// Sheet layouts of the paper codes and the placing of pages on the canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/SheetLayout.h"
#include "tests/support/PrintStatus.h"

namespace {

// Expected layout of one paper code: the sheet kind, canvas height, print size and lines, and for
// split sheets the lower half's print size and lines.
struct LayoutCase {
    unsigned char byPaperType;
    ESheetKind eKind;
    long lHeight;
    unsigned char byPrintSize;
    unsigned short wLines;
    unsigned char byPrintSizeLower;
    unsigned short wLinesLower;
};

void PrintTo(const LayoutCase& Case, std::ostream* pOut)
{
    *pOut << "paper code " << unsigned{Case.byPaperType};
}

class SheetLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SheetLayouts, CanvasAndPrintSize)
{
    const LayoutCase& C = GetParam();
    // Every layout is expected to be 1844 wide.
    const tagSHEET_LAYOUT& L = GetSheetLayout(C.byPaperType);
    EXPECT_EQ(L.eKind, C.eKind);
    EXPECT_EQ(L.lWidth, 1844);
    EXPECT_EQ(L.lHeight, C.lHeight);
    EXPECT_EQ(L.byPrintSize, C.byPrintSize);
    EXPECT_EQ(L.wLines, C.wLines);
    if (C.eKind == ESheetKind::Split) {
        EXPECT_EQ(L.byPrintSizeLower, C.byPrintSizeLower);
        EXPECT_EQ(L.wLinesLower, C.wLinesLower);
        // The lower half printed alone is the first page's slot.
        EXPECT_EQ(L.wLowerSlotLine + C.wLinesLower, C.lHeight);
        EXPECT_EQ(L.wPageSlotLines, C.wLinesLower);
    }
    if (C.eKind == ESheetKind::Single) {
        EXPECT_EQ(L.wPageSlotLines, 0);
        EXPECT_EQ(L.wLowerSlotLine, 0);
    } else {
        // The first page's slot ends at the end of the canvas; the second
        // one, from line 0, ends before it starts.
        EXPECT_EQ(L.wLowerSlotLine + L.wPageSlotLines, L.lHeight);
        EXPECT_GT(L.wPageSlotLines, 0);
        EXPECT_LE(L.wPageSlotLines, L.wLowerSlotLine);
    }
    // Nothing printed reaches beyond the canvas (and so the plane).
    EXPECT_LE(L.wLines, L.lHeight);
}

INSTANTIATE_TEST_SUITE_P(
    PaperCodes, SheetLayouts,
    ::testing::Values(LayoutCase{3, ESheetKind::Single, 1240, 0, 1240, 0, 0},
                      LayoutCase{4, ESheetKind::Single, 1216, 0, 1216, 0, 0},
                      LayoutCase{6, ESheetKind::Single, 2140, 2, 2140, 0, 0},
                      LayoutCase{9, ESheetKind::Single, 2434, 3, 2434, 0, 0},
                      LayoutCase{10, ESheetKind::Split, 2492, 17, 2492, 9, 1240},
                      LayoutCase{11, ESheetKind::Split, 2492, 24, 2492, 16, 1240},
                      LayoutCase{12, ESheetKind::Single, 2740, 6, 2740, 0, 0},
                      LayoutCase{14, ESheetKind::Single, 2492, 7, 2492, 0, 0},
                      LayoutCase{15, ESheetKind::Split, 2492, 7, 2492, 0, 1240},
                      LayoutCase{17, ESheetKind::Single, 1248, 9, 1248, 0, 0},
                      LayoutCase{20, ESheetKind::TwoUp, 2152, 11, 2152, 0, 0},
                      LayoutCase{21, ESheetKind::Single, 1248, 16, 1248, 0, 0},
                      LayoutCase{27, ESheetKind::Single, 1844, 21, 1844, 0, 0},
                      // Codes the paper table never yields print as the default paper.
                      LayoutCase{0, ESheetKind::Single, 1240, 0, 1240, 0, 0},
                      LayoutCase{99, ESheetKind::Single, 1240, 0, 1240, 0, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& Info) {
        // Every paper code appears once, so the names are unique.
        return "Code" + std::to_string(Info.param.byPaperType);
    });

// A small canvas with a guard band around it, so any write outside the
// region shows up.
class Placing : public ::testing::Test {
protected:
    static constexpr unsigned char kGuard = 0x5A;
    static constexpr long kGuardBytes = 64;

    void MakeCanvas(long lWidth, long lHeight)
    {
        // The canvas gets 64 guard bytes on each side. The bitmap starts past the front guard, and
        // FillCanvasWhite whitens all of its lines.
        m_Canvas.assign(static_cast<size_t>(3 * lWidth * lHeight + 2 * kGuardBytes), kGuard);
        m_Bitmap = tagBITMAP{kBitmapType, lWidth, lHeight, 3 * lWidth, 1, 24, m_Canvas.data() + kGuardBytes};
        FillCanvasWhite(m_Bitmap, 0, lHeight);
    }
    // A page whose pixel (x, y) holds (x, y, 7); bmWidthBytes may pad lines.
    tagBITMAP MakePage(long lWidth, long lHeight, long lPad = 0)
    {
        // Lines are lPad bytes longer than the pixels, and the padding keeps the value 0xEE.
        const long lBpl = 3 * lWidth + lPad;
        m_Page.assign(static_cast<size_t>(lBpl * lHeight), 0xEE);
        for (long y = 0; y < lHeight; ++y)
            for (long x = 0; x < lWidth; ++x) {
                unsigned char* p = m_Page.data() + y * lBpl + 3 * x;
                // Coordinates are stored as bytes; every page here is under 256 pixels, so they
                // never wrap.
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = 7;
            }
        return tagBITMAP{kBitmapType, lWidth, lHeight, lBpl, 1, 24, m_Page.data()};
    }
    const unsigned char* Pixel(long x, long y) const { return m_Bitmap.bmBits + y * m_Bitmap.bmWidthBytes + 3 * x; }
    bool IsWhite(long x, long y) const
    {
        const unsigned char* p = Pixel(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool IsPagePixel(long x, long y, long lPageX, long lPageY) const
    {
        const unsigned char* p = Pixel(x, y);
        // Compares with the page's own coordinates, cast to bytes as MakePage stored them.
        return p[0] == static_cast<unsigned char>(lPageX) && p[1] == static_cast<unsigned char>(lPageY) && p[2] == 7;
    }
    void ExpectGuardsIntact() const
    {
        // Checks both guard bands byte by byte.
        for (long i = 0; i < kGuardBytes; ++i) {
            ASSERT_EQ(m_Canvas[i], kGuard);
            ASSERT_EQ(m_Canvas[m_Canvas.size() - 1 - i], kGuard);
        }
    }

    std::vector<unsigned char> m_Canvas;
    std::vector<unsigned char> m_Page;
    tagBITMAP m_Bitmap{};
};

TEST_F(Placing, ExactPageFillsTheRegionByteForByte)
{
    MakeCanvas(20, 12);
    tagBITMAP Page = MakePage(20, 5);
    PlacePageCentred(m_Bitmap, 6, 5, Page);
    for (long y = 0; y < 12; ++y)
        for (long x = 0; x < 20; ++x) {
            if (y >= 6 && y < 11)
                ASSERT_TRUE(IsPagePixel(x, y, x, y - 6)) << x << "," << y;
            else
                ASSERT_TRUE(IsWhite(x, y)) << x << "," << y;
        }
    ExpectGuardsIntact();
}

TEST_F(Placing, NarrowerPageIsCentredWithWhiteMargins)
{
    MakeCanvas(20, 6);
    tagBITMAP Page = MakePage(13, 6);  // (20 - 13) / 2 = 3: margins of 3 and 4
    PlacePageCentred(m_Bitmap, 0, 6, Page);
    for (long y = 0; y < 6; ++y)
        for (long x = 0; x < 20; ++x) {
            if (x >= 3 && x < 16)
                ASSERT_TRUE(IsPagePixel(x, y, x - 3, y));
            else
                ASSERT_TRUE(IsWhite(x, y));
        }
    ExpectGuardsIntact();
}

TEST_F(Placing, WiderPageIsCroppedEquallyAtBothSides)
{
    MakeCanvas(20, 4);
    tagBITMAP Page = MakePage(27, 4);  // (27 - 20) / 2 = 3 columns cut on the left, 4 on the right
    PlacePageCentred(m_Bitmap, 0, 4, Page);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 20; ++x)
            ASSERT_TRUE(IsPagePixel(x, y, x + 3, y));
    ExpectGuardsIntact();
}

TEST_F(Placing, ShorterPageLeavesTheRestOfTheRegionWhite)
{
    MakeCanvas(10, 10);
    tagBITMAP Page = MakePage(10, 3);
    PlacePageCentred(m_Bitmap, 2, 6, Page);
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 10; ++x) {
            if (y >= 2 && y < 5)
                ASSERT_TRUE(IsPagePixel(x, y, x, y - 2));
            else
                ASSERT_TRUE(IsWhite(x, y));
        }
    ExpectGuardsIntact();
}

TEST_F(Placing, TallerPageStopsAtTheRegionAndTheCanvas)
{
    MakeCanvas(10, 10);
    tagBITMAP Page = MakePage(10, 30);
    PlacePageCentred(m_Bitmap, 0, 4, Page);  // region end
    EXPECT_TRUE(IsPagePixel(0, 3, 0, 3));
    EXPECT_TRUE(IsWhite(0, 4));
    PlacePageCentred(m_Bitmap, 7, 100, Page);  // canvas end
    EXPECT_TRUE(IsPagePixel(9, 9, 9, 2));
    ExpectGuardsIntact();
}

TEST_F(Placing, PaddedPageLinesCopyOnlyThePixels)
{
    MakeCanvas(10, 3);
    tagBITMAP Page = MakePage(10, 3, 5);  // 5 padding bytes per line
    // Page lines are 35 bytes apart, and none of the 0xEE padding bytes may reach the canvas.
    PlacePageCentred(m_Bitmap, 0, 3, Page);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 10; ++x)
            ASSERT_TRUE(IsPagePixel(x, y, x, y));
    ExpectGuardsIntact();
}

TEST(PageDescriptor, UnusablePagesAreRecognised)
{
    unsigned char by[12] = {};
    // Only this first descriptor is usable. The rest have zero width, zero height, no bits, 16
    // bits a pixel, or 11 bytes a line for 4 pixels of 3 bytes each.
    EXPECT_TRUE(IsUsablePage(tagBITMAP{kBitmapType, 4, 1, 12, 1, 24, by}));
    EXPECT_FALSE(IsUsablePage(tagBITMAP{kBitmapType, 0, 1, 12, 1, 24, by}));
    EXPECT_FALSE(IsUsablePage(tagBITMAP{kBitmapType, 4, 0, 12, 1, 24, by}));
    EXPECT_FALSE(IsUsablePage(tagBITMAP{kBitmapType, 4, 1, 12, 1, 24, nullptr}));
    EXPECT_FALSE(IsUsablePage(tagBITMAP{kBitmapType, 4, 1, 12, 1, 16, by}));
    EXPECT_FALSE(IsUsablePage(tagBITMAP{kBitmapType, 4, 1, 11, 1, 24, by}));  // lines shorter than the pixels
}

} // namespace
