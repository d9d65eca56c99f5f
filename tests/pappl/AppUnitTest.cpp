// The printer application's front-end pieces that need no running server:
// media names and the layout each prints as on each ribbon, the picture
// decoder and its block averaging, the settings record from IPP options, the ribbon level, the reason bits
// and the PDF page placement.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <jpeglib.h>
#include <unistd.h>

#include "app/AppMedia.h"
#include "app/BoxReducer.h"
#include "app/ImageFilter.h"
#include "app/IppSettings.h"
#include "app/PapplReport.h"
#include "app/PdfFilter.h"
#include "filter/CupsReport.h"
#include "filter/rastertoV93m.h"
#include "job/CheckVerdicts.h"

namespace {

// What a request prints as on each ribbon: the size->layout table, by name,
// by size (either way round, as phones and CUPS send it) and with no media
// at all, and the exact refusal when the loaded ribbon cannot print it.
struct tagLAYOUT_CASE {
    const char* pszMedia;  // null: no name
    int nWidth, nLength;   // 0: no size
    unsigned char byRibbonClass;
    const char* pszLayout;  // null: refused
    const char* pszWhy;     // the refusal
};

class LayoutTest : public ::testing::TestWithParam<tagLAYOUT_CASE> {};

TEST_P(LayoutTest, RequestMapsToTheLayoutOfTheLoadedRibbon)
{
    const tagLAYOUT_CASE& c = GetParam();
    char szWhy[200] = {};
    const tagPAPER_CODE* pLayout =
        ChooseLayout(c.pszMedia, c.nWidth, c.nLength, RibbonKindForClass(c.byRibbonClass), szWhy, sizeof(szWhy));
    if (c.pszLayout == nullptr) {
        EXPECT_EQ(pLayout, nullptr);
        EXPECT_STREQ(szWhy, c.pszWhy);
        return;
    }
    ASSERT_NE(pLayout, nullptr) << szWhy;
    EXPECT_STREQ(pLayout->pszName, c.pszLayout);
    // The engine's own ribbon check takes the loaded ribbon for it.
    EXPECT_EQ(RibbonVerdict(*pLayout, c.byRibbonClass, 100), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(
        // 4 x 6 in: the whole 6 x 4 sheet, or half of a split 6 x 8 sheet
        // on either 6 x 8 ribbon class.
        tagLAYOUT_CASE{"na_index-4x6_4x6in", 10160, 15240, 1, "P6x4", nullptr},
        tagLAYOUT_CASE{"na_index-4x6_4x6in", 10160, 15240, 4, "P6x8_6x4_2split", nullptr},
        tagLAYOUT_CASE{"na_index-4x6_4x6in", 10160, 15240, 3, "P6x8_6x4_2split", nullptr},
        tagLAYOUT_CASE{"na_index-4x6_4x6in", 10160, 15240, 2, nullptr,
                       "Ribbon type mismatch! The 5 x 7 in ribbon loaded cannot print 4 x 6 in."},
        // By size only, portrait or landscape, rounded through points.
        tagLAYOUT_CASE{nullptr, 10160, 15240, 1, "P6x4", nullptr},
        tagLAYOUT_CASE{nullptr, 15240, 10160, 4, "P6x8_6x4_2split", nullptr},
        tagLAYOUT_CASE{nullptr, 10156, 15236, 1, "P6x4", nullptr},
        // A name PAPPL made up for a size goes by the size.
        tagLAYOUT_CASE{"custom_101.6x152.4mm", 10160, 15240, 1, "P6x4", nullptr},
        tagLAYOUT_CASE{"om_small-photo_100x150mm", 10000, 15000, 1, "P6x3.94", nullptr},
        tagLAYOUT_CASE{"om_small-photo_100x150mm", 10000, 15000, 4, "P6x8_6x4_2split", nullptr},
        tagLAYOUT_CASE{"na_5x7_5x7in", 12700, 17780, 2, "P5x7", nullptr},
        tagLAYOUT_CASE{"na_5x7_5x7in", 12700, 17780, 4, nullptr,
                       "Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 5 x 7 in."},
        tagLAYOUT_CASE{"oe_photo-l_3.5x5in", 8890, 12700, 2, "P5x7_2up", nullptr},
        tagLAYOUT_CASE{"na_index-4x6-ext_6x8in", 15240, 20320, 4, "P6x8", nullptr},
        tagLAYOUT_CASE{"na_index-4x6-ext_6x8in", 15240, 20320, 1, nullptr,
                       "Ribbon type mismatch! The 6 x 4 in ribbon loaded cannot print 6 x 8 in."},
        tagLAYOUT_CASE{"oe_square-photo_6x6in", 15240, 15240, 3, "P6x6", nullptr},
        // The choices: same sizes, their own names.
        tagLAYOUT_CASE{"oe_4x6-2-strips_4x6in", 10160, 15240, 1, "P6x4_2split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-3-strips_4x6in", 10160, 15240, 1, "P6x4_3split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-3-cuts_4x6in", 10160, 15240, 4, "P6x8_6x4_3split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-2up_4x6in", 10160, 15240, 4, "P6x8_2up", nullptr},
        tagLAYOUT_CASE{"oe_6x8-cut-in-2_6x8in", 15240, 20320, 4, "P6x8_split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-2-strips_4x6in", 10160, 15240, 4, nullptr,
                       "Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 4 x 6 in, cut into two 2 x 6 in "
                       "strips."},
        // No media named: the whole sheet of what is loaded.
        tagLAYOUT_CASE{nullptr, 0, 0, 1, "P6x4", nullptr}, tagLAYOUT_CASE{nullptr, 0, 0, 2, "P5x7", nullptr},
        tagLAYOUT_CASE{nullptr, 0, 0, 4, "P6x8", nullptr},
        tagLAYOUT_CASE{nullptr, 0, 0, 0, nullptr, "Ribbon missing! Load a ribbon to print."},
        tagLAYOUT_CASE{nullptr, 21000, 29700, 4, nullptr, "The printer has no media of 210.0 x 297.0 mm."}));

// Every name is distinct, is read by CUPS as its size (short edge first),
// and every layout a ribbon can print is reachable through some name.
TEST(AppMediaTest, NamesAreDistinctStandardSizesAndReachEveryLayout)
{
    std::set<std::string> Names;
    std::set<std::string> Reached;
    for (std::size_t i = 0; i < kAppMediaCount; ++i) {
        const tagAPP_MEDIA& Media = kAppMedia[i];
        SCOPED_TRACE(Media.pszName);
        EXPECT_TRUE(Names.insert(Media.pszName).second) << "names must be unique";
        EXPECT_EQ(FindAppMediaByName(Media.pszName), &Media);
        pwg_media_t* pPwg = pwgMediaForPWG(Media.pszName);
        ASSERT_NE(pPwg, nullptr);
        EXPECT_NEAR(pPwg->width, Media.nWidth, 1);
        EXPECT_NEAR(pPwg->length, Media.nLength, 1);
        EXPECT_LE(Media.nWidth, Media.nLength);
        for (const char* pszLayout : Media.apszLayout)
            if (pszLayout != nullptr) {
                EXPECT_STREQ(FindPaperByName(pszLayout).pszName, pszLayout) << "a layout of the paper table";
                Reached.insert(pszLayout);
            }
    }
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        if (kPaperCodes[i].byRibbonClass != 0) {
            EXPECT_TRUE(Reached.count(kPaperCodes[i].pszName)) << kPaperCodes[i].pszName << " is reachable";
        }
    }
    // The web interface's labels: one line each, every label distinct.
    const std::string strStrings = MediaStringsData();
    std::set<std::string> Labels;
    for (std::size_t i = 0; i < kAppMediaCount; ++i) {
        EXPECT_NE(strStrings.find(std::string("\"media.") + kAppMedia[i].pszName + "\" = \"" + kAppMedia[i].pszLabel +
                                  "\";\n"),
                  std::string::npos)
            << kAppMedia[i].pszName;
        EXPECT_TRUE(Labels.insert(kAppMedia[i].pszLabel).second) << "labels must be unique";
    }
    // A size asked for alone is the plain print of that size.
    EXPECT_STREQ(FindAppMediaBySize(10160, 15240)->pszName, "na_index-4x6_4x6in");
    EXPECT_STREQ(FindAppMediaBySize(15240, 20320)->pszName, "na_index-4x6-ext_6x8in");
}

// A JPEG written here: nWidth x nHeight, left half red, right half blue.
std::vector<unsigned char> MakeJpeg(int nWidth, int nHeight)
{
    jpeg_compress_struct Info{};
    jpeg_error_mgr Error{};
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char* pData = nullptr;
    unsigned long dwSize = 0;
    jpeg_mem_dest(&Info, &pData, &dwSize);
    Info.image_width = static_cast<JDIMENSION>(nWidth);
    Info.image_height = static_cast<JDIMENSION>(nHeight);
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    jpeg_start_compress(&Info, TRUE);
    std::vector<unsigned char> Line(3 * static_cast<std::size_t>(nWidth));
    for (int x = 0; x < nWidth; ++x) {
        Line[3 * x] = x < nWidth / 2 ? 255 : 0;
        Line[3 * x + 1] = 0;
        Line[3 * x + 2] = x < nWidth / 2 ? 0 : 255;
    }
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW pRow = Line.data();
        jpeg_write_scanlines(&Info, &pRow, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    std::vector<unsigned char> Jpeg(pData, pData + dwSize);
    std::free(pData);
    return Jpeg;
}

std::string WriteTemp(const std::vector<unsigned char>& Data, std::size_t nBytes)
{
    char szPath[] = "/tmp/v93m-app-unit-XXXXXX";
    const int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, Data.data(), nBytes), static_cast<ssize_t>(nBytes));
        close(fd);
    }
    return szPath;
}

// A picture far larger than the page is decoded at an eighth and then
// averaged down, never below the page's own detail; its colours survive.
// Cut short, it is refused with libjpeg's reason.
TEST(DecodePictureTest, LargeJpegIsReducedAndCutJpegRefused)
{
    const std::vector<unsigned char> Jpeg = MakeJpeg(1600, 800);
    const std::string strWhole = WriteTemp(Jpeg, Jpeg.size());
    tagDECODED_IMAGE Image;
    std::string strError;
    // A 40 x 20 page: 1/40 of the picture; an eighth gives 200 x 100, then
    // blocks of 5 give 40 x 20, the page's own detail.
    ASSERT_TRUE(DecodePicture(strWhole.c_str(), 40, 20, &Image, &strError)) << strError;
    EXPECT_EQ(Image.lSourceWidth, 1600);
    ASSERT_EQ(Image.lWidth, 40);
    ASSERT_EQ(Image.lHeight, 20);
    ASSERT_EQ(Image.Pixels.size(), 3u * 40 * 20);
    const unsigned char* pLeft = &Image.Pixels[3 * (10 * 40 + 5)];
    const unsigned char* pRight = &Image.Pixels[3 * (10 * 40 + 35)];
    EXPECT_GT(pLeft[0], 200);
    EXPECT_LT(pLeft[2], 60);
    EXPECT_LT(pRight[0], 60);
    EXPECT_GT(pRight[2], 200);
    // A 500 x 250 page: 3/8 is the smallest step with its detail (600 x
    // 300), kept as decoded (less than twice the page).
    ASSERT_TRUE(DecodePicture(strWhole.c_str(), 500, 250, &Image, &strError)) << strError;
    EXPECT_EQ(Image.lWidth, 600);
    EXPECT_EQ(Image.lHeight, 300);
    // A portrait page turns the picture: its long side meets the page's.
    EXPECT_NEAR(FillScale(1600, 800, 25, 50), 50.0 / 1600, 1e-9);

    const std::string strCut = WriteTemp(Jpeg, Jpeg.size() / 2);
    EXPECT_FALSE(DecodePicture(strCut.c_str(), 50, 25, &Image, &strError));
    EXPECT_EQ(strError, "The JPEG picture is damaged: Premature end of JPEG file.");
    const std::vector<unsigned char> Text = {'h', 'e', 'l', 'l', 'o'};
    const std::string strText = WriteTemp(Text, Text.size());
    EXPECT_FALSE(DecodePicture(strText.c_str(), 50, 25, &Image, &strError));
    EXPECT_EQ(strError, "The document is neither a JPEG nor a PNG picture.");
    for (const std::string& str : {strWhole, strCut, strText})
        std::remove(str.c_str());
}

// Block averages, the last partial blocks averaging what they hold.
TEST(BoxReducerTest, AveragesBlocksAndPartialEdges)
{
    // 5 x 3 grey picture, value = 10 * x + 100 * y, reduced by 2: 3 x 2.
    CBoxReducer Reducer;
    ASSERT_TRUE(Reducer.Start(5, 3, 2));
    for (int y = 0; y < 3; ++y) {
        unsigned char abyLine[15];
        for (int x = 0; x < 5; ++x)
            abyLine[3 * x] = abyLine[3 * x + 1] = abyLine[3 * x + 2] = static_cast<unsigned char>(10 * x + 100 * y);
        Reducer.AddLine(abyLine);
    }
    const tagRGB_IMAGE Image = Reducer.Image();
    ASSERT_EQ(Image.lWidth, 3);
    ASSERT_EQ(Image.lHeight, 2);
    const int anExpected[2][3] = {{55, 75, 90}, {205, 225, 240}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Image.pPixels[y * Image.nStride + 3 * x], anExpected[y][x]) << x << "," << y;
    EXPECT_FALSE(Reducer.Start(0, 3, 2));
}

// The record from IPP options equals the CUPS filter's record from the
// equivalent job options (the model number aside: the filter reads it from
// its PPD).
struct tagSETTINGS_CASE {
    const char* pszFilterOptions;
    const char* pszMedia;  // the layout chosen, or a name no layout has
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
    std::snprintf(Options.media.type, sizeof(Options.media.type), "%s", Case.pszMediaType);
    Options.print_quality = Case.eQuality;
    Options.num_vendor = cupsParseOptions(Case.pszVendor, 0, &Options.vendor);
    tagORBA_JOB_PROPERTY_RT App;
    std::memset(&App, 0, sizeof(App));
    BuildJobSettings(Options, &App);
    cupsFreeOptions(Options.num_vendor, Options.vendor);
    // The job then sets the layout chosen for its media (a name no layout
    // has gets the filter's default, 6 x 4).
    ApplyLayout(FindPaperByName(Case.pszMedia), &App);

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
