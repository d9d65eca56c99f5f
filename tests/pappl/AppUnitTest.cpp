// The printer application's front-end pieces that need no running server:
// media names, the settings record from IPP options, the ribbon level, the
// reason bits and the PDF page placement.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <cups/raster.h>

#include "app/AppMedia.h"
#include "app/IppSettings.h"
#include "app/PapplReport.h"
#include "app/PdfFilter.h"
#include "filter/CupsReport.h"
#include "filter/rastertoV93m.h"

namespace {

// Every layout's name reads back, through CUPS, as its exact size, and a
// 300 dpi raster of that size has exactly the layout's pixels.
TEST(AppMediaTest, EveryLayoutNameGivesItsPixelsAt300Dpi)
{
    std::set<std::string> Names;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        const std::string strName = PwgMediaName(Paper);
        SCOPED_TRACE(strName);
        EXPECT_EQ(strName.compare(0, 3, "oe_"), 0);
        EXPECT_TRUE(Names.insert(strName).second) << "names must be unique";
        pwg_media_t* pMedia = pwgMediaForPWG(strName.c_str());
        ASSERT_NE(pMedia, nullptr);
        EXPECT_EQ(pMedia->width, PixelsToHundredthsMm(Paper.wPageWidth));
        EXPECT_EQ(pMedia->length, PixelsToHundredthsMm(Paper.wPageHeight));
        cups_page_header2_t Header;
        ASSERT_TRUE(cupsRasterInitPWGHeader(&Header, pMedia, "srgb_8", 300, 300, "one-sided", nullptr));
        EXPECT_EQ(Header.cupsWidth, Paper.wPageWidth);
        EXPECT_EQ(Header.cupsHeight, Paper.wPageHeight);
        EXPECT_EQ(FindPaperByPwgName(strName.c_str()), &Paper);
    }
    EXPECT_EQ(FindPaperByPwgName("na_index-4x6_4x6in"), nullptr);
    EXPECT_EQ(FindPaperByPwgName(nullptr), nullptr);
}

TEST(AppMediaTest, SizeOnlyFindsThePlainLayoutOfThatSize)
{
    const tagPAPER_CODE& P6x8 = FindPaperByName("P6x8");
    EXPECT_EQ(FindPaperBySize(15613, 20608), &P6x8);
    EXPECT_EQ(FindPaperBySize(15611, 20610), &P6x8) << "within 2 hundredths";
    // Four layouts take a 6 x 4 in page; the plain one comes first.
    EXPECT_EQ(FindPaperBySize(15613, 10499), &FindPaperByName("P6x4"));
    EXPECT_EQ(FindPaperBySize(21000, 29700), nullptr);
}

// The record from IPP options equals the CUPS filter's record from the
// equivalent job options (the model number aside: the filter reads it from
// its PPD).
struct tagSETTINGS_CASE {
    const char* pszFilterOptions;
    const char* pszMedia;  // layout name, or a name no layout has
    ipp_quality_t eQuality;
    const char* pszMediaType;
    const char* pszVendor;  // name=value ... of the vendor attributes
};

class SettingsTest : public ::testing::TestWithParam<tagSETTINGS_CASE> {};

TEST_P(SettingsTest, IppOptionsBuildTheFiltersRecord)
{
    const tagSETTINGS_CASE& Case = GetParam();
    tagORBA_JOB_PROPERTY_RT Filter;
    std::memset(&Filter, 0, sizeof(Filter));
    unsetenv("PPD");
    ASSERT_TRUE(GetUISettings(Case.pszFilterOptions, &Filter));

    pappl_pr_options_t Options;
    std::memset(&Options, 0, sizeof(Options));
    const tagPAPER_CODE* pPaper = nullptr;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i)
        if (std::strcmp(kPaperCodes[i].pszName, Case.pszMedia) == 0)
            pPaper = &kPaperCodes[i];
    std::snprintf(Options.media.size_name, sizeof(Options.media.size_name), "%s",
                  pPaper != nullptr ? PwgMediaName(*pPaper).c_str() : Case.pszMedia);
    std::snprintf(Options.media.type, sizeof(Options.media.type), "%s", Case.pszMediaType);
    Options.print_quality = Case.eQuality;
    Options.num_vendor = cupsParseOptions(Case.pszVendor, 0, &Options.vendor);
    tagORBA_JOB_PROPERTY_RT App;
    std::memset(&App, 0, sizeof(App));
    BuildJobSettings(Options, &App);
    cupsFreeOptions(Options.num_vendor, Options.vendor);

    EXPECT_EQ(App.dwModelNumber, kModelNumber);
    App.dwModelNumber = Filter.dwModelNumber;
    EXPECT_EQ(std::memcmp(&App, &Filter, sizeof(App)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(
        // Defaults everywhere.
        tagSETTINGS_CASE{"PageSize=P6x4", "P6x4", IPP_QUALITY_NORMAL, "photographic-glossy", ""},
        // High quality, luster, matte, every adjustment.
        tagSETTINGS_CASE{"PageSize=P6x8 PrintQuality=1 PaperStyle=1 EnableMatte=1 U_Brightness=-20 U_Contrast=30 "
                         "U_Saturation=40 U_Red=5 U_Green=-5 U_Blue=10 U_Gamma=180 U_Sharpness=0 SharpenMode=0",
                         "P6x8", IPP_QUALITY_HIGH, "photographic-semi-gloss",
                         "v93m-finish=matte v93m-brightness=-20 v93m-contrast=30 v93m-saturation=40 v93m-red=5 "
                         "v93m-green=-5 v93m-blue=10 v93m-gamma=180 v93m-sharpness=0 v93m-sharpen-mode=0"},
        // Split layout, metallic; draft prints as standard.
        tagSETTINGS_CASE{"PageSize=P6x8_6x4_2split PaperStyle=2", "P6x8_6x4_2split", IPP_QUALITY_DRAFT,
                         "photographic-metallic", "v93m-finish=glossy"},
        // Two-up, high gloss.
        tagSETTINGS_CASE{"PageSize=P5x7_2up PaperStyle=3", "P5x7_2up", IPP_QUALITY_NORMAL, "photographic-high-gloss",
                         ""},
        // Unknown media and media type fall back like the filter's.
        tagSETTINGS_CASE{"PageSize=A4", "iso_a4_210x297mm", IPP_QUALITY_NORMAL, "stationery", ""}));

// The ribbon level the application reports is the filter's marker-levels.
TEST(RibbonLevelTest, SameLevelAsTheFiltersMarkerLevels)
{
    for (unsigned long dwPrints : {0UL, 1UL, 3UL, 4UL, 5UL, 199UL, 300UL, 399UL, 400UL, 1000UL}) {
        char szBuffer[1024] = {};
        FILE* pOut = fmemopen(szBuffer, sizeof(szBuffer), "w");
        ASSERT_NE(pOut, nullptr);
        CCupsStatusSink Sink(pOut);
        Sink.RibbonLevel(dwPrints);
        std::fclose(pOut);
        const char* pszLevels = std::strstr(szBuffer, "marker-levels=");
        ASSERT_NE(pszLevels, nullptr);
        EXPECT_EQ(RibbonLevelPercent(dwPrints), std::atoi(pszLevels + std::strlen("marker-levels="))) << dwPrints;
        const pappl_supply_t Supply = RibbonSupply(dwPrints);
        EXPECT_EQ(Supply.level, RibbonLevelPercent(dwPrints));
        EXPECT_EQ(Supply.type, PAPPL_SUPPLY_TYPE_INK_RIBBON);
    }
}

TEST(ReasonBitTest, EveryReasonHasABitAndMissingRibbonIsSupplyEmpty)
{
    for (EPrinterReason eReason : kAllPrinterReasons)
        EXPECT_NE(PapplReasonBit(eReason), PAPPL_PREASON_NONE);
    EXPECT_EQ(PapplReasonBit(EPrinterReason::None), PAPPL_PREASON_NONE);
    EXPECT_EQ(PapplReasonBit(EPrinterReason::MarkerSupplyMissing), PAPPL_PREASON_MARKER_SUPPLY_EMPTY);
    EXPECT_EQ(PapplReasonBit(ReasonForStatus(kStatusPaperMissing)), PAPPL_PREASON_MEDIA_EMPTY);
    EXPECT_EQ(PapplAllReasonBits() & PAPPL_PREASON_OFFLINE, 0u);
}

struct tagPLACE_CASE {
    double dWidthPt, dHeightPt;
    int nWidth, nHeight;
    pappl_scaling_t eScaling;
    bool bRotate;
    int nRenderWidth, nRenderHeight;
};

class PlacementTest : public ::testing::TestWithParam<tagPLACE_CASE> {};

TEST_P(PlacementTest, PageLandsAsPrintScalingSays)
{
    const tagPLACE_CASE& c = GetParam();
    const tagPAGE_PLACEMENT p = PlacePdfPage(c.dWidthPt, c.dHeightPt, c.nWidth, c.nHeight, c.eScaling);
    EXPECT_EQ(p.bRotate, c.bRotate);
    EXPECT_EQ(p.nRenderWidth, c.nRenderWidth);
    EXPECT_EQ(p.nRenderHeight, c.nRenderHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        // A 6 x 4 in page on the 6 x 4 layout: exactly the raster.
        tagPLACE_CASE{442.56, 297.6, 1844, 1240, PAPPL_SCALING_AUTO, false, 1844, 1240},
        // Letter portrait on 6 x 4 landscape: turned; fill covers, fit shows all.
        tagPLACE_CASE{612, 792, 1844, 1240, PAPPL_SCALING_FILL, true, 1844, 1425},
        tagPLACE_CASE{612, 792, 1844, 1240, PAPPL_SCALING_FIT, true, 1605, 1240},
        // None: the page's own size at 300 dpi.
        tagPLACE_CASE{72, 72, 1844, 1240, PAPPL_SCALING_NONE, false, 300, 300},
        // A degenerate page is refused.
        tagPLACE_CASE{0, 100, 1844, 1240, PAPPL_SCALING_AUTO, false, 0, 0}));

} // namespace
