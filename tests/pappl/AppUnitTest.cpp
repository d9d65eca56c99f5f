// The printer application's front-end pieces that need no running server:
// media names and the layout each prints as on each ribbon, the picture
// decoder and its block averaging, the settings record from IPP options,
// the ribbon level, the reason bits, the first-in-first-out plan, vendor
// values and labels, the listen decision and the PDF page placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <chrono>
#include <cups/raster.h>
#include <jpeglib.h>
#include <png.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/AdminAuth.h"
#include "app/AppMedia.h"
#include "app/BoxReducer.h"
#include "app/ClientLimits.h"
#include "app/DevicePolicy.h"
#include "app/ImageFilter.h"
#include "app/IppSettings.h"
#include "app/JobFormats.h"
#include "app/JobGate.h"
#include "app/LocalGate.h"
#include "app/PapplReport.h"
#include "app/PdfFilter.h"
#include "app/RibbonCheck.h"
#include "app/ServerOptions.h"
#include "app/TestPage.h"
#include "app/VendorOptions.h"
#include "app/WebUi.h"
#include "job/OptionTable.h"
#include "filter/CupsReport.h"
#include "filter/rastertoV93m.h"
#include "job/CheckVerdicts.h"
#include "tests/pappl/TestJpeg.h"
#include "tests/support/PrintStatus.h"
#include "tests/support/CaseName.h"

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

void PrintTo(const tagLAYOUT_CASE& Case, std::ostream* pOut)
{
    if (Case.pszMedia != nullptr)
        *pOut << Case.pszMedia;
    else if (Case.nWidth != 0)
        *pOut << Case.nWidth << " x " << Case.nLength;
    else
        *pOut << "no media";
    *pOut << " on ribbon class " << unsigned{Case.byRibbonClass};
}

class LayoutTest : public ::testing::TestWithParam<tagLAYOUT_CASE> {};

TEST_P(LayoutTest, RequestMapsToTheLayoutOfTheLoadedRibbon)
{
    const tagLAYOUT_CASE& c = GetParam();
    char szWhy[256] = {};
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
    EXPECT_EQ(RibbonVerdict(*pLayout, c.byRibbonClass, 100), kStatusOk);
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
                       "Ribbon type mismatch! The 5 x 7 in ribbon loaded cannot print 4 x 6 in. It prints 5 x 7 in."},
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
                       "Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 5 x 7 in. It prints 6 x 8 in and "
                       "6 x 6 in."},
        tagLAYOUT_CASE{"oe_photo-l_3.5x5in", 8890, 12700, 2, "P5x7_2up", nullptr},
        tagLAYOUT_CASE{"na_index-4x6-ext_6x8in", 15240, 20320, 4, "P6x8", nullptr},
        tagLAYOUT_CASE{"na_index-4x6-ext_6x8in", 15240, 20320, 1, nullptr,
                       "Ribbon type mismatch! The 6 x 4 in ribbon loaded cannot print 6 x 8 in. It prints 6 x 4 in and "
                       "6 x 3.94 in (15 x 10 cm)."},
        tagLAYOUT_CASE{"oe_square-photo_6x6in", 15240, 15240, 3, "P6x6", nullptr},
        // The choices: same sizes, their own names.
        tagLAYOUT_CASE{"oe_4x6-2-strips_4x6in", 10160, 15240, 1, "P6x4_2split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-3-strips_4x6in", 10160, 15240, 1, "P6x4_3split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-3-cuts_4x6in", 10160, 15240, 4, "P6x8_6x4_3split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-2up_4x6in", 10160, 15240, 4, "P6x8_2up", nullptr},
        tagLAYOUT_CASE{"oe_6x8-cut-in-2_6x8in", 15240, 20320, 4, "P6x8_split", nullptr},
        tagLAYOUT_CASE{"oe_4x6-2-strips_4x6in", 10160, 15240, 4, nullptr,
                       "Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 4 x 6 in, cut into two 2 x 6 in "
                       "strips. It prints 6 x 8 in and 6 x 6 in."},
        // No media named: the whole sheet of what is loaded.
        tagLAYOUT_CASE{nullptr, 0, 0, 1, "P6x4", nullptr}, tagLAYOUT_CASE{nullptr, 0, 0, 2, "P5x7", nullptr},
        tagLAYOUT_CASE{nullptr, 0, 0, 4, "P6x8", nullptr},
        tagLAYOUT_CASE{nullptr, 0, 0, 0, nullptr, "Ribbon missing! Load a ribbon to print."},
        tagLAYOUT_CASE{nullptr, 21000, 29700, 4, nullptr, "The printer has no media of 210.0 x 297.0 mm."}),
    PrintedCaseName());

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
    // The web interface's labels (the application's strings file): one
    // each, every label distinct.
    const std::vector<tagLABEL> AllLabels = AppLabels();
    std::set<std::string> Labels;
    for (std::size_t i = 0; i < kAppMediaCount; ++i) {
        const std::pair<std::string, std::string> Want(std::string("media.") + kAppMedia[i].pszName,
                                                       kAppMedia[i].pszLabel);
        EXPECT_EQ(std::count(AllLabels.begin(), AllLabels.end(), Want), 1) << kAppMedia[i].pszName;
        EXPECT_TRUE(Labels.insert(kAppMedia[i].pszLabel).second) << "labels must be unique";
    }
    // A size asked for alone is the plain print of that size.
    EXPECT_STREQ(FindAppMediaBySize(10160, 15240)->pszName, "na_index-4x6_4x6in");
    EXPECT_STREQ(FindAppMediaBySize(15240, 20320)->pszName, "na_index-4x6-ext_6x8in");
}

// A JPEG written here: nWidth x nHeight, left half red, right half blue.
std::vector<unsigned char> MakeJpeg(int nWidth, int nHeight)
{
    std::vector<unsigned char> Rgb(3 * static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight));
    for (std::size_t i = 0; i < Rgb.size(); i += 3) {
        const bool bLeft = static_cast<int>((i / 3) % static_cast<std::size_t>(nWidth)) < nWidth / 2;
        Rgb[i] = bLeft ? 255 : 0;
        Rgb[i + 2] = bLeft ? 0 : 255;
    }
    return EncodeTestJpeg(Rgb, nWidth, nHeight);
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


// The same picture as PNG, with an eXIf chunk (before the pixels) when
// one is given.
std::vector<unsigned char> EncodePng(const std::vector<unsigned char>& Rgb, int nWidth, int nHeight,
                                     std::vector<unsigned char> Exif)
{
    char szPath[] = "/tmp/v93m-app-unit-png-XXXXXX";
    const int fd = mkstemp(szPath);
    FILE* f = fdopen(fd, "wb");
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = png_create_info_struct(pPng);
    png_init_io(pPng, f);
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(nWidth), static_cast<png_uint_32>(nHeight), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!Exif.empty())
        png_set_eXIf_1(pPng, pInfo, static_cast<png_uint_32>(Exif.size()), Exif.data());
    png_write_info(pPng, pInfo);
    for (int y = 0; y < nHeight; ++y)
        png_write_row(pPng, Rgb.data() + 3 * static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(y));
    png_write_end(pPng, pInfo);
    png_destroy_write_struct(&pPng, &pInfo);
    std::fclose(f);
    FILE* r = std::fopen(szPath, "rb");
    std::vector<unsigned char> Png;
    for (int c; (c = std::fgetc(r)) != EOF;)
        Png.push_back(static_cast<unsigned char>(c));
    std::fclose(r);
    std::remove(szPath);
    return Png;
}

// A TIFF structure with one IFD0 entry, the orientation, in either byte
// order (as a JPEG's APP1 holds it after "Exif\0\0", and PNG's eXIf).
std::vector<unsigned char> ExifTiff(int nOrientation, bool bBigEndian)
{
    const unsigned char o = static_cast<unsigned char>(nOrientation);
    if (bBigEndian)
        return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, o, 0, 0, 0, 0, 0, 0};
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
}

// Where a mark lies in a picture as shown.
enum class ECorner { TopLeft, TopRight, BottomLeft, BottomRight };

// A 64 x 32 picture as stored, white, with a black 8 x 8 mark in its first
// stored corner (top left) and a red one in its top right: tagged with an
// EXIF orientation, both marks are decoded where a viewer shows them, and
// the sides swap for 5 to 8. Orientation 6 is a phone's portrait photo.
struct tagORIENT_CASE {
    int nOrientation;
    ECorner eBlack;
    ECorner eRed;
};

class OrientationTest : public ::testing::TestWithParam<tagORIENT_CASE> {};

TEST_P(OrientationTest, MarksPrintWhereTheViewerShowsThem)
{
    const tagORIENT_CASE& Case = GetParam();
    constexpr int kWidth = 64, kHeight = 32;
    std::vector<unsigned char> Rgb(3 * kWidth * kHeight, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char* pBlack = &Rgb[3 * (y * kWidth + x)];
            pBlack[0] = pBlack[1] = pBlack[2] = 0;
            unsigned char* pRed = &Rgb[3 * (y * kWidth + kWidth - 8 + x)];
            pRed[1] = pRed[2] = 0;
        }
    std::vector<unsigned char> App1 = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<unsigned char> Tiff = ExifTiff(Case.nOrientation, Case.nOrientation % 2 == 0);
    App1.insert(App1.end(), Tiff.begin(), Tiff.end());
    const bool bTransposed = Case.nOrientation >= 5;
    // JPEG through APP1, and PNG through eXIf.
    for (const bool bPng : {false, true}) {
        const std::vector<unsigned char> File =
            bPng ? EncodePng(Rgb, kWidth, kHeight, Tiff) : EncodeTestJpeg(Rgb, kWidth, kHeight, App1);
        const std::string strPath = WriteTemp(File, File.size());
        tagDECODED_IMAGE Image;
        std::string strError;
        // A page ten times the picture: decoded whole, one pixel a pixel.
        ASSERT_TRUE(DecodePicture(strPath.c_str(), 640, 320, &Image, &strError)) << strError;
        std::remove(strPath.c_str());
        const char* pszWhat = bPng ? "PNG" : "JPEG";
        EXPECT_EQ(Image.nOrientation, Case.nOrientation) << pszWhat;
        ASSERT_EQ(Image.lWidth, bTransposed ? kHeight : kWidth) << pszWhat;
        ASSERT_EQ(Image.lHeight, bTransposed ? kWidth : kHeight) << pszWhat;
        auto Pixel = [&](ECorner e) {
            const long x = e == ECorner::TopLeft || e == ECorner::BottomLeft ? 3 : Image.lWidth - 4;
            const long y = e == ECorner::TopLeft || e == ECorner::TopRight ? 3 : Image.lHeight - 4;
            return &Image.Pixels[3 * static_cast<std::size_t>(y * Image.lWidth + x)];
        };
        int nBlack = 0, nRed = 0;
        for (ECorner e : {ECorner::TopLeft, ECorner::TopRight, ECorner::BottomLeft, ECorner::BottomRight}) {
            const unsigned char* p = Pixel(e);
            const bool bBlack = p[0] < 60 && p[1] < 60 && p[2] < 60;
            const bool bRed = p[0] > 200 && p[1] < 60 && p[2] < 60;
            nBlack += bBlack;
            nRed += bRed;
            EXPECT_EQ(bBlack, e == Case.eBlack) << pszWhat << " corner " << static_cast<int>(e);
            EXPECT_EQ(bRed, e == Case.eRed) << pszWhat << " corner " << static_cast<int>(e);
        }
        EXPECT_EQ(nBlack, 1) << pszWhat;
        EXPECT_EQ(nRed, 1) << pszWhat;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryExifOrientation, OrientationTest,
    ::testing::Values(tagORIENT_CASE{1, ECorner::TopLeft, ECorner::TopRight},
                      tagORIENT_CASE{2, ECorner::TopRight, ECorner::TopLeft},
                      tagORIENT_CASE{3, ECorner::BottomRight, ECorner::BottomLeft},
                      tagORIENT_CASE{4, ECorner::BottomLeft, ECorner::BottomRight},
                      tagORIENT_CASE{5, ECorner::TopLeft, ECorner::BottomLeft},
                      tagORIENT_CASE{6, ECorner::TopRight, ECorner::BottomRight},
                      tagORIENT_CASE{7, ECorner::BottomRight, ECorner::TopRight},
                      tagORIENT_CASE{8, ECorner::BottomLeft, ECorner::TopLeft}));

// print-scaling=none keeps only the part of a picture the page shows, one
// pixel a page pixel: a 1600 x 800 picture for a 100 x 400 page (turned:
// the picture's 400 x 100 centre), so a large picture never takes more
// than the page. A damaged orientation is ignored.
TEST(DecodePictureTest, NoneKeepsTheCentreAtItsOwnSize)
{
    const std::vector<unsigned char> Jpeg = MakeJpeg(1600, 800);
    const std::string strPath = WriteTemp(Jpeg, Jpeg.size());
    tagDECODED_IMAGE Image;
    Image.eRequest = EPrintScaling::None;
    std::string strError;
    ASSERT_TRUE(DecodePicture(strPath.c_str(), 100, 400, &Image, &strError)) << strError;
    EXPECT_EQ(Image.eScaling, EPageScaling::None);
    EXPECT_EQ(Image.lWidth, 400);
    EXPECT_EQ(Image.lHeight, 100);
    // The centre: red (left half) then blue (right half) either side of
    // the middle column.
    EXPECT_GT(Image.Pixels[3 * (50 * 400 + 150)], 200);
    EXPECT_GT(Image.Pixels[3 * (50 * 400 + 250) + 2], 200);
    // auto-fit: larger than the page, so fitted.
    tagDECODED_IMAGE Fitted;
    Fitted.eRequest = EPrintScaling::AutoFit;
    ASSERT_TRUE(DecodePicture(strPath.c_str(), 100, 400, &Fitted, &strError)) << strError;
    EXPECT_EQ(Fitted.eScaling, EPageScaling::Fit);
    std::remove(strPath.c_str());

    std::vector<unsigned char> Rgb(3 * 16 * 8, 128);
    std::vector<unsigned char> App1 = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<unsigned char> Tiff = ExifTiff(6, false);
    Tiff[4] = 0xF0;  // IFD0 offset far past the end
    App1.insert(App1.end(), Tiff.begin(), Tiff.end());
    const std::vector<unsigned char> Bad = EncodeTestJpeg(Rgb, 16, 8, App1);
    const std::string strBad = WriteTemp(Bad, Bad.size());
    ASSERT_TRUE(DecodePicture(strBad.c_str(), 160, 80, &Image, &strError)) << strError;
    EXPECT_EQ(Image.nOrientation, 1);
    EXPECT_EQ(Image.lWidth, 16);
    std::remove(strBad.c_str());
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

// A window keeps only its part of the source, and an orientation writes
// each reduced pixel where it is shown (6: a quarter turn clockwise).
TEST(BoxReducerTest, WindowAndOrientation)
{
    // 6 x 4 picture, value = x + 10 * y; the window is columns 1..4, lines
    // 1..2 (4 x 2), turned by orientation 6 into 2 x 4.
    CBoxReducer Reducer;
    tagREDUCE_WINDOW Window;
    Window.lLeft = 1;
    Window.lTop = 1;
    Window.lWidth = 4;
    Window.lHeight = 2;
    ASSERT_TRUE(Reducer.Start(6, 4, 1, 6, Window));
    for (int y = 0; y < 4; ++y) {
        unsigned char abyLine[18];
        for (int x = 0; x < 6; ++x)
            abyLine[3 * x] = abyLine[3 * x + 1] = abyLine[3 * x + 2] = static_cast<unsigned char>(x + 10 * y);
        Reducer.AddLine(abyLine);
    }
    const tagRGB_IMAGE Image = Reducer.Image();
    ASSERT_EQ(Image.lWidth, 2);
    ASSERT_EQ(Image.lHeight, 4);
    // Shown (x, y) is stored (y, 1 - x) of the window: the window's first
    // line is the right column, read downwards.
    const int anExpected[4][2] = {{21, 11}, {22, 12}, {23, 13}, {24, 14}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Image.pPixels[y * Image.nStride + 3 * x], anExpected[y][x]) << x << "," << y;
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
    pappl_scaling_t eScaling = PAPPL_SCALING_AUTO;
};

void PrintTo(const tagSETTINGS_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszMedia;
    switch (Case.eScaling) {
    case PAPPL_SCALING_AUTO: break;
    case PAPPL_SCALING_AUTO_FIT: *pOut << " print-scaling=auto-fit"; break;
    case PAPPL_SCALING_FILL: *pOut << " print-scaling=fill"; break;
    case PAPPL_SCALING_FIT: *pOut << " print-scaling=fit"; break;
    case PAPPL_SCALING_NONE: *pOut << " print-scaling=none"; break;
    }
}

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
    Options.print_scaling = Case.eScaling;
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
        // High quality, luster, matte, every adjustment offered. The
        // sharpening mode the application no longer offers is not passed
        // on: the record keeps the filter's default for it.
        tagSETTINGS_CASE{"PageSize=P6x8 PrintQuality=1 PaperStyle=1 EnableMatte=1 U_Brightness=-20 U_Contrast=30 "
                         "U_Saturation=40 U_Red=5 U_Green=-5 U_Blue=10 U_Gamma=180 U_Sharpness=0 "
                         "RenderingIntent=2",
                         "P6x8", IPP_QUALITY_HIGH, "photographic-semi-gloss",
                         "v93m-finish=matte v93m-brightness=-20 v93m-contrast=30 v93m-saturation=40 v93m-red=5 "
                         "v93m-green=-5 v93m-blue=10 v93m-gamma=180 v93m-sharpness=0 "
                         "print-rendering-intent=relative"},
        // Perceptual.
        tagSETTINGS_CASE{"PageSize=P6x4 RenderingIntent=1", "P6x4", IPP_QUALITY_NORMAL, "photographic-glossy",
                         "print-rendering-intent=perceptual"},
        // Split layout, metallic; draft prints as standard.
        tagSETTINGS_CASE{"PageSize=P6x8_6x4_2split PaperStyle=2", "P6x8_6x4_2split", IPP_QUALITY_DRAFT,
                         "photographic-metallic", "v93m-finish=glossy"},
        // Two-up, high gloss.
        tagSETTINGS_CASE{"PageSize=P5x7_2up PaperStyle=3", "P5x7_2up", IPP_QUALITY_NORMAL, "photographic-high-gloss",
                         ""},
        // Unknown media and media type fall back like the filter's.
        tagSETTINGS_CASE{"PageSize=A4", "iso_a4_210x297mm", IPP_QUALITY_NORMAL, "stationery", ""},
        // print-scaling, by its keyword.
        tagSETTINGS_CASE{"PageSize=P6x8 print-scaling=fit", "P6x8", IPP_QUALITY_NORMAL, "photographic-glossy", "",
                         PAPPL_SCALING_FIT},
        tagSETTINGS_CASE{"PageSize=P6x8 print-scaling=none", "P6x8", IPP_QUALITY_NORMAL, "photographic-glossy", "",
                         PAPPL_SCALING_NONE}),
    IndexedCaseName());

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

// Each printer state maps to the nearest reason PAPPL 1.3.1 can report.
struct tagREASON_CASE {
    EJobStatus dwStatus;
    pappl_preason_t uBit;
};

void PrintTo(const tagREASON_CASE& Case, std::ostream* pOut)
{
    PrintTo(Case.dwStatus, pOut);
}

class ReasonBitTest : public ::testing::TestWithParam<tagREASON_CASE> {};

TEST_P(ReasonBitTest, StatusGivesTheNearestReportableReason)
{
    const tagREASON_CASE& Case = GetParam();
    const pappl_preason_t uBit = PapplReasonBitForStatus(Case.dwStatus);
    EXPECT_EQ(uBit, Case.uBit) << std::hex << ToRaw(Case.dwStatus);
    // Every bit the sink raises is one PAPPL 1.3.1 reports (up to toner-low).
    EXPECT_LE(uBit, PAPPL_PREASON_TONER_LOW);
    EXPECT_EQ(uBit & ~PapplAllReasonBits(), 0u) << "PrinterReady must be able to take it back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonBitTest,
    ::testing::Values(tagREASON_CASE{kStatusPaperMissing, PAPPL_PREASON_MEDIA_EMPTY},
                      tagREASON_CASE{kStatusPaperMismatch, PAPPL_PREASON_MEDIA_NEEDED},
                      tagREASON_CASE{kStatusRibbonMissing, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
                      tagREASON_CASE{kStatusRibbonEmpty, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
                      // A ribbon of another kind is no empty ribbon ("Out of ink").
                      tagREASON_CASE{kStatusRibbonMismatch, PAPPL_PREASON_MEDIA_NEEDED},
                      // Door open lies past toner-low: cover-open is reported.
                      tagREASON_CASE{StatusOfPrinterError(0x50001), PAPPL_PREASON_COVER_OPEN},
                      tagREASON_CASE{StatusOfPrinterError(0x100), PAPPL_PREASON_COVER_OPEN},
                      tagREASON_CASE{StatusOfPrinterError(0x30100), PAPPL_PREASON_MEDIA_JAM},
                      tagREASON_CASE{kStatusNoMemory, PAPPL_PREASON_NONE}), PrintedCaseName());

TEST(ReasonBitTest, BitsPastTonerLowBecomeReportableOnes)
{
    for (pappl_preason_t uBit = PAPPL_PREASON_OTHER; uBit <= PAPPL_PREASON_TONER_LOW; uBit *= 2)
        EXPECT_EQ(PapplReportableBit(uBit), uBit);
    EXPECT_EQ(PapplReportableBit(PAPPL_PREASON_DOOR_OPEN), PAPPL_PREASON_COVER_OPEN);
    EXPECT_LE(PapplReportableBit(PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED), PAPPL_PREASON_TONER_LOW);
}

TEST(ReasonBitTest, RibbonLowBelowTheThresholdOnly)
{
    EXPECT_FALSE(RibbonIsLow(0)) << "an empty ribbon is marker-supply-empty, not low";
    EXPECT_TRUE(RibbonIsLow(1));
    EXPECT_TRUE(RibbonIsLow(kRibbonLowPrints - 1));
    EXPECT_FALSE(RibbonIsLow(kRibbonLowPrints));
    EXPECT_FALSE(RibbonIsLow(300));
    EXPECT_EQ(RibbonSupply(5).color, PAPPL_SUPPLY_COLOR_NO_COLOR) << "PAPPL's supplies page draws no bar for 'multiple'";
}

// The job gate's plan: one job at a time per printer, oldest first, over
// PAPPL's newest-first choice and its unlocked start (app/JobGate.h).
struct tagGATE_CASE {
    const char* pszName;
    std::vector<tagGATE_JOB> Jobs;  // as PAPPL lists them (newest first)
    int nOwner;
    bool bMayStart;
    std::vector<int> Hold;
    int nStart;
};

void PrintTo(const tagGATE_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class GatePlanTest : public ::testing::TestWithParam<tagGATE_CASE> {};

TEST_P(GatePlanTest, OneJobAtATimeOldestFirst)
{
    const tagGATE_CASE& Case = GetParam();
    const tagGATE_PLAN Plan = PlanGate(Case.Jobs, Case.nOwner, Case.bMayStart);
    EXPECT_EQ(Plan.Hold, Case.Hold) << Case.pszName;
    EXPECT_EQ(Plan.nStart, Case.nStart) << Case.pszName;
}

constexpr ipp_jstate_t P = IPP_JSTATE_PENDING, H = IPP_JSTATE_HELD, R = IPP_JSTATE_PROCESSING;
// A pending spooled job; one the gate holds; a user's held job; a raster
// stream (no spool file) before it waits; a thread waiting for its turn.
tagGATE_JOB Pend(int n) { return {n, P, false, false, false}; }
tagGATE_JOB Gate(int n) { return {n, H, true, false, false}; }
tagGATE_JOB User(int n) { return {n, H, false, false, false}; }
tagGATE_JOB Stream(int n) { return {n, P, false, true, false}; }
tagGATE_JOB Waits(int n, bool bStream) { return {n, P, false, bStream, true}; }
tagGATE_JOB Runs(int n) { return {n, R, false, false, false}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, GatePlanTest,
    ::testing::Values(
        // Three Print-Jobs at once on an idle printer: only the oldest
        // starts; the two newer are held before PAPPL can pick one.
        tagGATE_CASE{"burst", {Pend(3), Pend(2), Pend(1)}, 0, true, {2, 3}, 1},
        // A job arrives while job 1 has the printer (its thread may not have
        // set processing_job yet): it is held, nothing starts.
        tagGATE_CASE{"while printing", {Pend(2), Pend(1)}, 1, true, {2}, 0},
        tagGATE_CASE{"while processing", {Pend(3), Gate(2), Runs(1)}, 1, true, {3}, 0},
        // Job 1 ended: the oldest the gate holds starts, a newer pending one
        // is held.
        tagGATE_CASE{"next", {Pend(5), Gate(4), Gate(3)}, 0, true, {5}, 3},
        // A user's held job is not the gate's: passed over, never released.
        tagGATE_CASE{"user hold", {Pend(4), Gate(3), User(2)}, 0, true, {4}, 3},
        tagGATE_CASE{"only user holds", {User(3), User(2)}, 0, true, {}, 0},
        // "Release" after "Hold New Jobs" made them all pending at once: the
        // oldest starts, the others go back to the gate.
        tagGATE_CASE{"release all", {Pend(4), Pend(3), Pend(2)}, 0, true, {3, 4}, 2},
        // The status query has the device, or the printer is stopped: hold,
        // start nothing.
        tagGATE_CASE{"may not start", {Pend(2), Gate(1)}, 0, false, {2}, 0},
        // A job processing that the gate did not start: nothing starts.
        tagGATE_CASE{"foreign processing", {Pend(2), Runs(1)}, 0, true, {2}, 0},
        // A raster stream is its client's: never held; before it waits for
        // its turn it is not the gate's to start either.
        tagGATE_CASE{"stream arriving", {Stream(3), Pend(2)}, 0, true, {}, 2},
        // Waiting for its turn (a stream, or a thread PAPPL started that the
        // gate did not): it goes in job order, without being held.
        tagGATE_CASE{"stream turn", {Waits(3, true), Gate(2)}, 0, true, {}, 2},
        tagGATE_CASE{"stream first", {Pend(4), Waits(3, true)}, 0, true, {4}, 3},
        tagGATE_CASE{"thread waits", {Waits(5, false), Pend(4)}, 2, true, {4}, 0},
        // Nothing waiting.
        tagGATE_CASE{"idle", {}, 0, true, {}, 0},
        tagGATE_CASE{"owner only", {Runs(1)}, 1, true, {}, 0}), PrintedCaseName());

// The vendor setting of an IPP name; null for none.
const tagVENDOR_SETTING* FindVendorSetting(const char* pszIppName)
{
    for (const tagVENDOR_SETTING& Setting : VendorSettings())
        if (Setting.strIppName == pszIppName)
            return &Setting;
    return nullptr;
}

// Vendor values: what -supported says, in jobs, defaults and forms alike.
struct tagVALUE_CASE {
    const char* pszName;
    const char* pszValue;
    bool bSupported;
};

void PrintTo(const tagVALUE_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
    if (Case.pszValue != nullptr)
        *pOut << "=" << Case.pszValue;
    else
        *pOut << " without a value";
}

class VendorValueTest : public ::testing::TestWithParam<tagVALUE_CASE> {};

TEST_P(VendorValueTest, OnlyValuesInSupportedPass)
{
    const tagVALUE_CASE& Case = GetParam();
    const tagVENDOR_SETTING* pSetting = FindVendorSetting(Case.pszName);
    ASSERT_NE(pSetting, nullptr) << Case.pszName;
    std::string strWhy;
    EXPECT_EQ(VendorValueIsSupported(*pSetting, Case.pszValue, &strWhy), Case.bSupported)
        << Case.pszName << "=" << (Case.pszValue != nullptr ? Case.pszValue : "(null)");
    if (!Case.bSupported) {
        EXPECT_NE(strWhy.find(pSetting->strLabel), std::string::npos) << strWhy;
        EXPECT_NE(strWhy.find("not supported"), std::string::npos) << strWhy;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VendorValueTest,
    ::testing::Values(tagVALUE_CASE{"v93m-brightness", "-100", true}, tagVALUE_CASE{"v93m-brightness", "100", true},
                      tagVALUE_CASE{"v93m-brightness", "+5", true}, tagVALUE_CASE{"v93m-brightness", "500", false},
                      tagVALUE_CASE{"v93m-brightness", "-101", false}, tagVALUE_CASE{"v93m-brightness", "abc", false},
                      tagVALUE_CASE{"v93m-brightness", "", false}, tagVALUE_CASE{"v93m-brightness", nullptr, false},
                      tagVALUE_CASE{"v93m-brightness", "10abc", false},
                      tagVALUE_CASE{"v93m-brightness", "99999999999999999999", false},
                      tagVALUE_CASE{"v93m-gamma", "1", false}, tagVALUE_CASE{"v93m-gamma", "50", true},
                      tagVALUE_CASE{"v93m-gamma", "301", false}, tagVALUE_CASE{"v93m-finish", "matte", true},
                      tagVALUE_CASE{"v93m-finish", "shiny", false}, tagVALUE_CASE{"v93m-finish", "1", false},
                      tagVALUE_CASE{"print-rendering-intent", "auto", true},
                      tagVALUE_CASE{"print-rendering-intent", "perceptual", true},
                      tagVALUE_CASE{"print-rendering-intent", "relative", true},
                      tagVALUE_CASE{"print-rendering-intent", "saturation", false},
                      tagVALUE_CASE{"print-rendering-intent", "absolute", false}),
    PrintedCaseName());

// Every vendor setting comes from the option table, with its label and
// named choices, and a job gets the table's default where the printer has
// none (no printer here).
TEST(VendorSettingsTest, TableRowsLabelsAndDefaults)
{
    for (std::size_t i = 0; i < kJobOptionCount; ++i) {
        const tagJOB_OPTION& Row = kJobOptions[i];
        const tagVENDOR_SETTING* pSetting = FindVendorSetting(Row.pszIppName);
        // print-rendering-intent is standard, but PAPPL 1.3.1 has no field
        // for it: it goes the vendor attributes' way.
        if (std::strncmp(Row.pszIppName, "v93m-", 5) != 0 &&
            std::strcmp(Row.pszIppName, "print-rendering-intent") != 0) {
            EXPECT_EQ(pSetting, nullptr) << Row.pszIppName << " is a standard attribute the driver maps";
            continue;
        }
        if (!Row.bOffered) {
            EXPECT_EQ(pSetting, nullptr) << Row.pszIppName << " changes nothing and is not offered";
            continue;
        }
        ASSERT_NE(pSetting, nullptr) << Row.pszIppName;
        EXPECT_EQ(pSetting->strLabel, Row.pszLabel);
        EXPECT_EQ(pSetting->bKeywords, Row.pChoices != nullptr);
        EXPECT_TRUE(VendorValueIsSupported(*pSetting, pSetting->strDefault.c_str(), nullptr)) << Row.pszIppName;
    }
    const tagVENDOR_SETTING* pFinish = FindVendorSetting("v93m-finish");
    ASSERT_NE(pFinish, nullptr);
    EXPECT_TRUE(pFinish->bKeywords) << "the finish is a choice, not a number box";
    // The sharpening mode changes nothing in the print: no attribute, no
    // -supported or -default, no label for the web form; the filter still
    // reads its job option.
    EXPECT_EQ(FindVendorSetting("v93m-sharpen-mode"), nullptr);
    ASSERT_NE(FindJobOption("SharpenMode"), nullptr);
    EXPECT_FALSE(FindJobOption("SharpenMode")->bOffered);
    {
        pappl_pr_driver_data_t Data;
        std::memset(&Data, 0, sizeof(Data));
        ipp_t* pAttrs = ippNew();
        AddVendorAttributes(&Data, pAttrs);
        for (int i = 0; i < Data.num_vendor; ++i)
            EXPECT_STRNE(Data.vendor[i], "v93m-sharpen-mode");
        EXPECT_GT(Data.num_vendor, 0);
        EXPECT_EQ(ippFindAttribute(pAttrs, "v93m-sharpen-mode-supported", IPP_TAG_ZERO), nullptr);
        EXPECT_EQ(ippFindAttribute(pAttrs, "v93m-sharpen-mode-default", IPP_TAG_ZERO), nullptr);
        ippDelete(pAttrs);
        for (const auto& Label : VendorLabels())
            EXPECT_EQ(Label.first.rfind("v93m-sharpen-mode", 0), std::string::npos) << Label.first;
    }

    pappl_pr_options_t Options;
    std::memset(&Options, 0, sizeof(Options));
    Options.num_vendor = cupsParseOptions("v93m-brightness=20", 0, &Options.vendor);
    std::string strWhy;
    EXPECT_TRUE(CompleteJobVendorOptions(nullptr, &Options, &strWhy)) << strWhy;
    EXPECT_STREQ(cupsGetOption("v93m-brightness", Options.num_vendor, Options.vendor), "20");
    EXPECT_STREQ(cupsGetOption("v93m-gamma", Options.num_vendor, Options.vendor), "100");
    EXPECT_STREQ(cupsGetOption("v93m-finish", Options.num_vendor, Options.vendor), "glossy");
    EXPECT_STREQ(cupsGetOption("print-rendering-intent", Options.num_vendor, Options.vendor), "auto");
    Options.num_vendor = cupsAddOption("v93m-contrast", "500", Options.num_vendor, &Options.vendor);
    EXPECT_FALSE(CompleteJobVendorOptions(nullptr, &Options, &strWhy));
    EXPECT_NE(strWhy.find("Contrast"), std::string::npos) << strWhy;
    cupsFreeOptions(Options.num_vendor, Options.vendor);
}

// Labels: every vendor setting and choice, written as a strings file PAPPL
// reads; no label is a raw key.
TEST(WebLabelsTest, EverySettingAndChoiceHasAReadableLabel)
{
    const std::vector<tagLABEL> Labels = AppLabels();
    auto LabelOf = [&](const std::string& strKey) -> std::string {
        for (const tagLABEL& Label : Labels)
            if (Label.first == strKey)
                return Label.second;
        return "";
    };
    for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
        EXPECT_EQ(LabelOf(Setting.strIppName), Setting.strLabel);
        for (const auto& Choice : Setting.Choices)
            EXPECT_EQ(LabelOf(Setting.strIppName + "." + Choice.first), Choice.second);
    }
    for (const tagLABEL& Label : Labels)
        EXPECT_EQ(Label.second.find("v93m-"), std::string::npos) << Label.first;
    EXPECT_EQ(StringsFileText({{"a\"b", "c\\d"}, {"e", "f"}}), "\"a\\\"b\" = \"c\\\\d\";\n\"e\" = \"f\";\n");
}

// Where the server listens and whether changes need a password.
struct tagACCESS_CASE {
    const char* pszName;
    tagSERVER_ACCESS_OPTIONS Options;
    bool bValid;
    std::vector<std::string> Hosts;
    bool bAuth;
};

void PrintTo(const tagACCESS_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class ServerAccessTest : public ::testing::TestWithParam<tagACCESS_CASE> {};

TEST_P(ServerAccessTest, LoopbackUnlessAskedAdministratorsUnlessPrivate)
{
    const tagACCESS_CASE& Case = GetParam();
    const tagSERVER_ACCESS Access = DecideServerAccess(Case.Options);
    EXPECT_EQ(Access.bValid, Case.bValid) << Case.pszName;
    if (!Case.bValid) {
        EXPECT_FALSE(Access.strError.empty());
        return;
    }
    EXPECT_EQ(Access.ListenHosts, Case.Hosts) << Case.pszName;
    EXPECT_EQ(!Access.strAuthService.empty(), Case.bAuth) << Case.pszName;
    // Every server with administrators has the local socket's gate, which
    // relays to 127.0.0.1: a listener there, asked for or added.
    EXPECT_EQ(Access.bLocalGate, Case.bAuth) << Case.pszName;
    if (Case.bAuth) {
        EXPECT_FALSE(Access.strAdminGroup.empty()) << Case.pszName;
        const std::string& strFirst = Access.ListenHosts.front();
        const bool bLoopbackV4 =
            strFirst == "*" || strFirst == "127.0.0.1" || strFirst == "localhost" ||
            std::find(Access.OptionalHosts.begin(), Access.OptionalHosts.end(), "127.0.0.1") != Access.OptionalHosts.end();
        EXPECT_TRUE(bLoopbackV4) << Case.pszName;
    }
}

tagSERVER_ACCESS_OPTIONS AccessOptions(const char* pszPrivate, const char* pszListen, const char* pszSharing)
{
    tagSERVER_ACCESS_OPTIONS Options;
    Options.pszPrivateServer = pszPrivate;
    Options.pszListenHostname = pszListen;
    Options.pszSharing = pszSharing;
    return Options;
}

tagSERVER_ACCESS_OPTIONS WithSocket(tagSERVER_ACCESS_OPTIONS Options, const char* pszSocket)
{
    Options.pszLocalSocket = pszSocket;
    return Options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAccessTest,
    ::testing::Values(
        tagACCESS_CASE{"default", AccessOptions(nullptr, nullptr, nullptr), true, {"127.0.0.1"}, true},
        tagACCESS_CASE{"private", AccessOptions("true", nullptr, nullptr), true, {}, false},
        tagACCESS_CASE{"private and sharing", AccessOptions("true", nullptr, "yes"), false, {}, false},
        tagACCESS_CASE{"private and a socket", WithSocket(AccessOptions("true", nullptr, nullptr), "/run/x.sock"),
                       false, {}, false},
        tagACCESS_CASE{"sharing", AccessOptions(nullptr, nullptr, "yes"), true, {"*"}, true},
        tagACCESS_CASE{"sharing off", AccessOptions(nullptr, nullptr, "no"), true, {"127.0.0.1"}, true},
        tagACCESS_CASE{"sharing garbage", AccessOptions(nullptr, nullptr, "maybe"), false, {}, false},
        tagACCESS_CASE{"loopback named", AccessOptions(nullptr, "localhost", nullptr), true, {"localhost"}, true},
        tagACCESS_CASE{"IPv6 loopback", AccessOptions(nullptr, "[::1]", nullptr), true, {"[::1]"}, true},
        tagACCESS_CASE{"address named", AccessOptions(nullptr, "192.0.2.7", nullptr), true, {"192.0.2.7"}, true},
        tagACCESS_CASE{"every address", AccessOptions(nullptr, "*", nullptr), true, {"*"}, true},
        tagACCESS_CASE{"socket path", WithSocket(AccessOptions(nullptr, nullptr, nullptr), "/run/x/x.sock"), true,
                       {"127.0.0.1"}, true},
        tagACCESS_CASE{"relative socket path", WithSocket(AccessOptions(nullptr, nullptr, nullptr), "x.sock"), false,
                       {}, false}), PrintedCaseName());

// A shared server: changes need an administrator's password, printing none.
bool FakeCheck(const tagADMIN_AUTH&, const char* pszUser, const char* pszPassword, bool* pbInGroup)
{
    *pbInGroup = std::strcmp(pszUser, "admin") == 0;
    return std::strcmp(pszPassword, "secret") == 0;
}

struct tagAUTH_CASE {
    const char* pszName;
    const char* pszGroup;
    const char* pszAuthorization;
    http_status_t eStatus;
};

void PrintTo(const tagAUTH_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class AdminAuthTest : public ::testing::TestWithParam<tagAUTH_CASE> {};

TEST_P(AdminAuthTest, ChangesNeedAnAdministratorPrintingDoesNot)
{
    const tagAUTH_CASE& Case = GetParam();
    const tagADMIN_AUTH Auth{"login", "lpadmin"};
    std::string strUser;
    EXPECT_EQ(DecideAdminAuth(Auth, Case.pszGroup, Case.pszAuthorization, FakeCheck, &strUser), Case.eStatus)
        << Case.pszName;
}

// "admin:secret", "guest:secret", "admin:wrong", "admin" (no colon).
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminAuthTest,
    ::testing::Values(tagAUTH_CASE{"print, no group", nullptr, nullptr, HTTP_STATUS_CONTINUE},
                      tagAUTH_CASE{"change, no credentials", "lpadmin", nullptr, HTTP_STATUS_UNAUTHORIZED},
                      tagAUTH_CASE{"change, admin", "lpadmin", "Basic YWRtaW46c2VjcmV0", HTTP_STATUS_CONTINUE},
                      tagAUTH_CASE{"change, not in group", "lpadmin", "Basic Z3Vlc3Q6c2VjcmV0", HTTP_STATUS_FORBIDDEN},
                      tagAUTH_CASE{"change, wrong password", "lpadmin", "Basic YWRtaW46d3Jvbmc=",
                                   HTTP_STATUS_UNAUTHORIZED},
                      tagAUTH_CASE{"change, no colon", "lpadmin", "Basic YWRtaW4=", HTTP_STATUS_UNAUTHORIZED},
                      tagAUTH_CASE{"change, other scheme", "lpadmin", "Bearer abc", HTTP_STATUS_UNAUTHORIZED},
                      tagAUTH_CASE{"change, garbage", "lpadmin", "Basic !!!!", HTTP_STATUS_UNAUTHORIZED}),
                  PrintedCaseName());

// Who may do what: the local socket's peer decides there; over TCP an
// administrator's password, and a job's owner by requesting-user-name.
struct tagDECIDE_CASE {
    const char* pszName;
    bool bLocal;          // through the local socket's gate
    bool bLocalAdmin;     // ... by an administrator
    const char* pszGroup;  // null: printing or a job's owner; "lpadmin": a change
    const char* pszRequestingUser;
    const char* pszAuthorization;
    http_status_t eStatus;
    const char* pszUser;  // the name the client is known by after
    ipp_op_t eOperation = IPP_OP_CUPS_NONE;
};

void PrintTo(const tagDECIDE_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class AccessDecisionTest : public ::testing::TestWithParam<tagDECIDE_CASE> {};

TEST_P(AccessDecisionTest, PeerOnTheSocketPasswordOverTcpOwnerByName)
{
    const tagDECIDE_CASE& Case = GetParam();
    const tagADMIN_AUTH Auth{"login", "lpadmin"};
    tagLOCAL_PEER Peer;
    Peer.Uid = 1000;
    Peer.strUser = "alice";
    tagCLIENT_SEEN Client;
    Client.pLocalPeer = Case.bLocal ? &Peer : nullptr;
    Client.bLocalAdmin = Case.bLocalAdmin;
    Client.pszRequestingUser = Case.pszRequestingUser;
    Client.pszAuthorization = Case.pszAuthorization;
    Client.eOperation = Case.eOperation;
    std::string strUser;
    EXPECT_EQ(DecideAccess(Auth, Case.pszGroup, Client, FakeCheck, &strUser), Case.eStatus) << Case.pszName;
    EXPECT_EQ(strUser, Case.pszUser) << Case.pszName;
}

// "YWRtaW46c2VjcmV0" is admin:secret, "Z3Vlc3Q6c2VjcmV0" guest:secret.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessDecisionTest,
    ::testing::Values(
        tagDECIDE_CASE{"socket, print", true, false, nullptr, "root", nullptr, HTTP_STATUS_CONTINUE, "alice"},
        tagDECIDE_CASE{"socket, change by a user", true, false, "lpadmin", "root", nullptr, HTTP_STATUS_FORBIDDEN,
                       "alice"},
        tagDECIDE_CASE{"socket, change by a user with a password", true, false, "lpadmin", nullptr,
                       "Basic YWRtaW46c2VjcmV0", HTTP_STATUS_FORBIDDEN, "alice"},
        tagDECIDE_CASE{"socket, change by an administrator", true, true, "lpadmin", nullptr, nullptr,
                       HTTP_STATUS_CONTINUE, "alice"},
        tagDECIDE_CASE{"tcp, print", false, false, nullptr, "bob", nullptr, HTTP_STATUS_CONTINUE, "bob"},
        tagDECIDE_CASE{"tcp, print, no name", false, false, nullptr, nullptr, nullptr, HTTP_STATUS_CONTINUE, ""},
        tagDECIDE_CASE{"tcp, change naming root", false, false, "lpadmin", "root", nullptr, HTTP_STATUS_UNAUTHORIZED,
                       ""},
        tagDECIDE_CASE{"tcp, change by an administrator", false, false, "lpadmin", "bob", "Basic YWRtaW46c2VjcmV0",
                       HTTP_STATUS_CONTINUE, "admin"},
        tagDECIDE_CASE{"tcp, change by a user", false, false, "lpadmin", "guest", "Basic Z3Vlc3Q6c2VjcmV0",
                       HTTP_STATUS_FORBIDDEN, ""},
        // PAPPL asks the print group for these three, the admin group for
        // another's job's attributes.
        tagDECIDE_CASE{"tcp, disable printer", false, false, nullptr, "bob", nullptr, HTTP_STATUS_UNAUTHORIZED, "",
                       IPP_OP_DISABLE_PRINTER},
        tagDECIDE_CASE{"socket, enable printer by a user", true, false, nullptr, nullptr, nullptr,
                       HTTP_STATUS_FORBIDDEN, "alice", IPP_OP_ENABLE_PRINTER},
        tagDECIDE_CASE{"socket, cancel current job by an administrator", true, true, nullptr, nullptr, nullptr,
                       HTTP_STATUS_CONTINUE, "alice", IPP_OP_CANCEL_CURRENT_JOB},
        tagDECIDE_CASE{"tcp, another's job attributes", false, false, "lpadmin", "bob", nullptr,
                       HTTP_STATUS_CONTINUE, "bob", IPP_OP_GET_JOB_ATTRIBUTES},
        tagDECIDE_CASE{"tcp, cancel another's job", false, false, "lpadmin", "bob", nullptr,
                       HTTP_STATUS_UNAUTHORIZED, "", IPP_OP_CANCEL_JOB}), PrintedCaseName());

// Root, the server's own user and the admin group's members administer
// over the local socket; the group is found by the peer's primary group
// too (nobody's is nogroup on Debian; skipped where it is not).
TEST(LocalAdminTest, RootTheServerAndTheGroup)
{
    tagADMIN_AUTH Auth{"login", "lpadmin"};
    Auth.ServerUid = 4242;
    tagLOCAL_PEER Peer;
    Peer.Uid = 0;
    EXPECT_TRUE(IsLocalAdmin(Auth, Peer));
    Peer.Uid = 4242;
    Peer.Gid = 4242;
    EXPECT_TRUE(IsLocalAdmin(Auth, Peer));
    Peer.Uid = 65534;
    Peer.Gid = 65534;
    EXPECT_FALSE(IsLocalAdmin(Auth, Peer));
    if (UserNameOfUid(65534) == "nobody" && IsUserInGroup("nobody", 65534, "nogroup")) {
        Auth.strAdminGroup = "nogroup";
        EXPECT_TRUE(IsLocalAdmin(Auth, Peer));
        Auth.strAdminGroup = "no-such-group-v93m";
        EXPECT_FALSE(IsLocalAdmin(Auth, Peer));
    }
}

// The local socket's gate: bytes go both ways, the server learns who is
// behind the relayed connection's port while it is open, and only then.
TEST(LocalGateTest, RelaysAndNamesThePeerWhileConnected)
{
    const int nServer = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(nServer, 0);
    struct sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof(Addr);
    ASSERT_EQ(bind(nServer, reinterpret_cast<struct sockaddr*>(&Addr), sizeof(Addr)), 0);
    ASSERT_EQ(listen(nServer, 4), 0);
    ASSERT_EQ(getsockname(nServer, reinterpret_cast<struct sockaddr*>(&Addr), &nLen), 0);
    char szDir[] = "/tmp/v93m-gate.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string strPath = std::string(szDir) + "/gate.sock";

    CLocalGate Gate;
    std::string strError;
    ASSERT_TRUE(Gate.Start(strPath, ntohs(Addr.sin_port), &strError)) << strError;
    const int nClient = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un Un{};
    Un.sun_family = AF_UNIX;
    std::snprintf(Un.sun_path, sizeof(Un.sun_path), "%s", strPath.c_str());
    ASSERT_EQ(connect(nClient, reinterpret_cast<struct sockaddr*>(&Un), sizeof(Un)), 0);
    ASSERT_EQ(send(nClient, "ping", 4, 0), 4);
    // The client is done sending: the server still answers (a half close).
    shutdown(nClient, SHUT_WR);

    struct sockaddr_in Peer{};
    nLen = sizeof(Peer);
    const int nConn = accept(nServer, reinterpret_cast<struct sockaddr*>(&Peer), &nLen);
    ASSERT_GE(nConn, 0);
    const int nPort = ntohs(Peer.sin_port);
    char szBuf[16] = {};
    std::size_t nGot = 0;
    while (nGot < 4) {
        const ssize_t n = recv(nConn, szBuf + nGot, sizeof(szBuf) - 1 - nGot, 0);
        ASSERT_GT(n, 0);
        nGot += static_cast<std::size_t>(n);
    }
    EXPECT_STREQ(szBuf, "ping");
    // Known from the first byte the server reads (the gate notes the peer
    // before it relays anything), as the auth callback needs it.
    tagLOCAL_PEER Found;
    ASSERT_TRUE(Gate.FindPeer(nPort, &Found));
    EXPECT_EQ(Found.Uid, getuid());
    EXPECT_EQ(Found.strUser, UserNameOfUid(getuid()));
    EXPECT_FALSE(Gate.FindPeer(nPort == 65535 ? 1 : nPort + 1, &Found));
    ASSERT_EQ(send(nConn, "pong", 4, 0), 4);
    close(nConn);

    std::string strReply;
    for (;;) {
        const ssize_t n = recv(nClient, szBuf, sizeof(szBuf), 0);
        if (n <= 0)
            break;
        strReply.append(szBuf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(strReply, "pong");
    close(nClient);
    // The relay forgets the peer as it ends (the server's close ends it).
    bool bForgotten = false;
    for (int i = 0; i < 500 && !bForgotten; ++i) {
        bForgotten = !Gate.FindPeer(nPort, &Found);
        if (!bForgotten)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bForgotten);
    Gate.Stop();
    EXPECT_NE(access(strPath.c_str(), F_OK), 0);
    close(nServer);
    rmdir(szDir);
}

// Printers are made only on a V93m's device: usb:, and the emulated
// printer's scheme only when it is on (it is not in this test).
TEST(DevicePolicyTest, OnlyTheV93msDevices)
{
    struct tagURI_CASE {
        const char* pszUri;
        bool bAllowed;
    };
    for (const tagURI_CASE& Case : {tagURI_CASE{"usb://Quorvane/V93m?serial=A1", true},
                                    tagURI_CASE{"file:///etc/passwd", false},
                                    tagURI_CASE{"file:///tmp/out.prn", false},
                                    tagURI_CASE{"socket://192.0.2.7:9100", false},
                                    tagURI_CASE{"ipp://192.0.2.7/ipp/print", false},
                                    tagURI_CASE{"ipps://192.0.2.7/ipp/print", false},
                                    tagURI_CASE{"dnssd://V93m._ipp._tcp.local./", false},
                                    tagURI_CASE{"usbx://Quorvane/V93m", false},
                                    tagURI_CASE{"USB://Quorvane/V93m", false},
                                    tagURI_CASE{"v93memu:/", false},
                                    tagURI_CASE{"", false}}) {
        std::string strWhy;
        EXPECT_EQ(IsDeviceUriAllowed(Case.pszUri, &strWhy), Case.bAllowed) << Case.pszUri;
        EXPECT_EQ(strWhy.empty(), Case.bAllowed) << Case.pszUri;
    }
    std::string strWhy;
    EXPECT_FALSE(IsDeviceUriAllowed(nullptr, &strWhy));
}

// The test page: the eight colour bars, a rising grey ramp, a black frame.
TEST(TestPageTest, ChartHasTheBarsTheRampAndTheFrame)
{
    const long lWidth = kTestPageWidth, lHeight = kTestPageHeight;
    const std::vector<unsigned char> Pixels = MakeTestChart(lWidth, lHeight);
    ASSERT_EQ(Pixels.size(), static_cast<std::size_t>(lWidth * lHeight * 3));
    auto At = [&](long x, long y) { return &Pixels[static_cast<std::size_t>((y * lWidth + x) * 3)]; };
    const unsigned char kWant[8][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255},
                                       {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};
    for (int i = 0; i < 8; ++i) {
        const unsigned char* p = At(lWidth * (2 * i + 1) / 16, lHeight / 4);
        EXPECT_EQ(std::vector<unsigned char>(p, p + 3), std::vector<unsigned char>(kWant[i], kWant[i] + 3)) << i;
    }
    const long yRamp = lHeight * 5 / 8;
    for (long x = 20; x + 40 < lWidth; x += 100)  // inside the frame
        EXPECT_LT(At(x, yRamp)[0], At(x + 20, yRamp)[0]) << x;
    EXPECT_EQ(At(0, 0)[0], 0);
    EXPECT_EQ(At(lWidth - 1, lHeight - 1)[2], 0);
    EXPECT_TRUE(MakeTestChart(10, 10).empty());
}

// An aborted job of a format the printer does not take says so.
TEST(JobFormatsTest, UnprintableFormatsGetAMessage)
{
    const char* pszSupported = "application/octet-stream,image/pwg-raster,image/urf,image/jpeg,image/png,application/pdf";
    for (const char* pszFormat : {"image/jpeg", "image/png", "application/pdf", "image/pwg-raster", "image/urf"})
        EXPECT_EQ(UnprintableFormatMessage(pszFormat, pszSupported), "") << pszFormat;
    const std::string strText = UnprintableFormatMessage("text/plain", pszSupported);
    EXPECT_NE(strText.find("text/plain"), std::string::npos) << strText;
    EXPECT_NE(strText.find("image/jpeg"), std::string::npos) << strText;
    EXPECT_NE(UnprintableFormatMessage("application/octet-stream", pszSupported).find("not recognised"),
              std::string::npos);
    EXPECT_FALSE(UnprintableFormatMessage(nullptr, pszSupported).empty());
    EXPECT_FALSE(UnprintableFormatMessage("text/plain", nullptr).empty());
    // "image/png" must not match inside another name.
    EXPECT_FALSE(UnprintableFormatMessage("image/pn", pszSupported).empty());
}

// A job request under the limits goes on; one with a document above the
// size limit, or with too little spool space left after it, is refused
// with the status CUPS and phones act on, and the reason.
struct tagADMISSION_CASE {
    long long llDocument;  // -1: size not known
    long long llFree;      // -1: not spooled
    ipp_status_t eStatus;
    const char* pszReason;  // in the message
};

TEST(ClientLimitsTest, JobAdmission)
{
    const tagCLIENT_LIMITS Limits;  // 256 MB, 32 MB of spool kept free
    const long long MB = 1LL << 20;
    const tagADMISSION_CASE Cases[] = {
        {10 * MB, 1000 * MB, IPP_STATUS_OK, ""},
        {256 * MB, 1000 * MB, IPP_STATUS_OK, ""},
        {256 * MB + 1, 1000 * MB, IPP_STATUS_ERROR_REQUEST_ENTITY, "larger than the 256 MB"},
        {1024 * MB, -1, IPP_STATUS_ERROR_REQUEST_ENTITY, "(1024 MB)"},
        {-1, -1, IPP_STATUS_OK, ""},
        {-1, 33 * MB, IPP_STATUS_OK, ""},
        {-1, 31 * MB, IPP_STATUS_ERROR_BUSY, "spool area is full (31 MB free"},
        {10 * MB, 41 * MB, IPP_STATUS_ERROR_BUSY, "42 MB needed"},
        {10 * MB, 43 * MB, IPP_STATUS_OK, ""},
    };
    for (const tagADMISSION_CASE& c : Cases) {
        const tagJOB_ADMISSION a = DecideJobAdmission(Limits, c.llDocument, c.llFree);
        EXPECT_EQ(a.eStatus, c.eStatus) << c.llDocument << " " << c.llFree;
        EXPECT_NE(a.strMessage.find(c.pszReason), std::string::npos) << a.strMessage;
        EXPECT_EQ(a.strMessage.empty(), c.eStatus == IPP_STATUS_OK) << a.strMessage;
    }
    EXPECT_EQ(TooLargeDocument(Limits).eStatus, IPP_STATUS_ERROR_REQUEST_ENTITY);
}

TEST(ClientLimitsTest, ServerOptions)
{
    struct tagOPTION_CASE {
        const char* pszName;
        const char* pszValue;
        bool bValid;
    };
    const tagOPTION_CASE Cases[] = {
        {"max-job-size", "1", true},     {"max-job-size", "0", false},   {"max-job-size", "12MB", false},
        {"max-job-size", "", false},     {"max-clients", "64", true},    {"max-clients", "1", false},
        {"max-clients", "40000", false}, {"request-timeout", "2", true}, {"request-timeout", "-5", false},
    };
    for (const tagOPTION_CASE& c : Cases) {
        cups_option_t* pOptions = nullptr;
        const int nOptions = cupsAddOption(c.pszName, c.pszValue, 0, &pOptions);
        tagCLIENT_LIMITS Limits;
        std::string strWhy;
        EXPECT_EQ(ParseClientLimits(nOptions, pOptions, &Limits, &strWhy), c.bValid) << c.pszName << "=" << c.pszValue;
        EXPECT_EQ(strWhy.find(c.pszName) != std::string::npos, !c.bValid) << strWhy;
        cupsFreeOptions(nOptions, pOptions);
    }
    cups_option_t* pOptions = nullptr;
    int nOptions = cupsAddOption("max-job-size", "100", 0, &pOptions);
    nOptions = cupsAddOption("request-timeout", "7", nOptions, &pOptions);
    tagCLIENT_LIMITS Limits;
    std::string strWhy;
    ASSERT_TRUE(ParseClientLimits(nOptions, pOptions, &Limits, &strWhy));
    EXPECT_EQ(MaxJobKOctets(Limits), 102400);
    EXPECT_EQ(Limits.nRequestSeconds, 7);
    EXPECT_EQ(Limits.nMaxClients, tagCLIENT_LIMITS().nMaxClients);
    cupsFreeOptions(nOptions, pOptions);
}

// The k-octets ranges as PAPPL 1.3.1 makes them (the spool's size, and 0-0)
// get the limit, and the answer's encoded size stays what PAPPL measured.
TEST(ClientLimitsTest, KOctetsRangesGetTheLimit)
{
    ipp_t* pIpp = ippNew();
    ippAddRange(pIpp, IPP_TAG_PRINTER, "job-k-octets-supported", 0, 987654321);
    ippAddRange(pIpp, IPP_TAG_PRINTER, "jpeg-k-octets-supported", 0, 0);
    ippAddRange(pIpp, IPP_TAG_PRINTER, "pdf-k-octets-supported", 0, 0);
    ippAddInteger(pIpp, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "pages-per-minute", 1);
    const size_t nLength = ippLength(pIpp);
    EXPECT_EQ(SetKOctetsSupported(pIpp, 262144), 3);
    EXPECT_EQ(ippLength(pIpp), nLength);
    for (const char* pszName : {"job-k-octets-supported", "jpeg-k-octets-supported", "pdf-k-octets-supported"}) {
        int nUpper = 0;
        EXPECT_EQ(ippGetRange(ippFindAttribute(pIpp, pszName, IPP_TAG_RANGE), 0, &nUpper), 0) << pszName;
        EXPECT_EQ(nUpper, 262144) << pszName;
    }
    ippDelete(pIpp);
    ipp_t* pOther = ippNew();
    ippAddInteger(pOther, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "pages-per-minute", 1);
    EXPECT_EQ(SetKOctetsSupported(pOther, 262144), 0);
    ippDelete(pOther);
}

// A job request is refused at submission only for media the reported
// ribbon cannot print; media the printer lacks altogether, no media, or no
// reported ribbon are left to PAPPL and to the job's start.
TEST(RibbonCheckTest, MediaTheRibbonCannotPrint)
{
    struct tagCASE {
        ERibbonKind eRibbon;
        const char* pszMedia;  // "media", or null
        int nWidth, nLength;   // media-col's media-size, 0: none
        const char* pszSizeName;  // media-col's media-size-name, or null
        const char* pszWhy;    // in the refusal; null: no refusal
    };
    const tagCASE Cases[] = {
        {ERibbonKind::R6x8, "na_5x7_5x7in", 0, 0, nullptr, "The 6 x 8 in ribbon loaded cannot print 5 x 7 in"},
        {ERibbonKind::R6x8, nullptr, 12700, 17780, nullptr, "cannot print 5 x 7 in"},
        {ERibbonKind::R6x8, nullptr, 0, 0, "na_5x7_5x7in", "cannot print 5 x 7 in"},
        {ERibbonKind::R5x7, "na_5x7_5x7in", 0, 0, nullptr, nullptr},
        {ERibbonKind::R6x8, "na_index-4x6_4x6in", 0, 0, nullptr, nullptr},
        {ERibbonKind::R6x4, nullptr, 10160, 15240, nullptr, nullptr},
        {ERibbonKind::R6x4, "na_index-4x6-ext_6x8in", 0, 0, nullptr, "ribbon loaded cannot print"},
        {ERibbonKind::None, "na_5x7_5x7in", 0, 0, nullptr, nullptr},
        {ERibbonKind::R6x8, "iso_a4_210x297mm", 0, 0, nullptr, nullptr},
        {ERibbonKind::R6x8, nullptr, 0, 0, nullptr, nullptr},
    };
    for (const tagCASE& c : Cases) {
        ipp_t* pRequest = ippNew();
        if (c.pszMedia != nullptr)
            ippAddString(pRequest, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, c.pszMedia);
        if (c.nWidth > 0 || c.pszSizeName != nullptr) {
            ipp_t* pCol = ippNew();
            if (c.nWidth > 0) {
                ipp_t* pSize = ippNew();
                ippAddInteger(pSize, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", c.nWidth);
                ippAddInteger(pSize, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", c.nLength);
                ippAddCollection(pCol, IPP_TAG_ZERO, "media-size", pSize);
                ippDelete(pSize);
            }
            if (c.pszSizeName != nullptr)
                ippAddString(pCol, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, c.pszSizeName);
            ippAddCollection(pRequest, IPP_TAG_JOB, "media-col", pCol);
            ippDelete(pCol);
        }
        const std::string strWhy = MediaRefusal(c.eRibbon, pRequest);
        const std::string strCase = std::string(c.pszMedia ? c.pszMedia : "-") + " " + std::to_string(c.nWidth) +
                                    " on " + RibbonKindText(c.eRibbon);
        if (c.pszWhy == nullptr)
            EXPECT_EQ(strWhy, "") << strCase;
        else
            EXPECT_NE(strWhy.find(c.pszWhy), std::string::npos) << strCase << ": " << strWhy;
        ippDelete(pRequest);
    }
}

struct tagPLACE_CASE {
    double dWidthPt, dHeightPt;
    int nWidth, nHeight;
    pappl_scaling_t eScaling;
    bool bRotate;
    int nRenderWidth, nRenderHeight;
};

void PrintTo(const tagPLACE_CASE& Case, std::ostream* pOut)
{
    *pOut << Case.dWidthPt << " x " << Case.dHeightPt << " pt on " << Case.nWidth << " x " << Case.nHeight << ", ";
    switch (Case.eScaling) {
    case PAPPL_SCALING_AUTO: *pOut << "auto"; break;
    case PAPPL_SCALING_AUTO_FIT: *pOut << "auto-fit"; break;
    case PAPPL_SCALING_FILL: *pOut << "fill"; break;
    case PAPPL_SCALING_FIT: *pOut << "fit"; break;
    case PAPPL_SCALING_NONE: *pOut << "none"; break;
    default: *pOut << "scaling " << static_cast<unsigned>(Case.eScaling); break;
    }
}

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
        // auto on a letter page: larger than 6 x 4, so filled (the media
        // are borderless); auto-fit fits it.
        tagPLACE_CASE{612, 792, 1844, 1240, PAPPL_SCALING_AUTO, true, 1844, 1425},
        tagPLACE_CASE{612, 792, 1844, 1240, PAPPL_SCALING_AUTO_FIT, true, 1605, 1240},
        // auto and auto-fit on a 3 x 2 in page, within the 6 x 4 in
        // raster: its own size, as IPP's auto asks.
        tagPLACE_CASE{216, 144, 1844, 1240, PAPPL_SCALING_AUTO, false, 900, 600},
        tagPLACE_CASE{216, 144, 1844, 1240, PAPPL_SCALING_AUTO_FIT, false, 900, 600},
        // A degenerate page is refused.
        tagPLACE_CASE{0, 100, 1844, 1240, PAPPL_SCALING_AUTO, false, 0, 0}), PrintedCaseName());

} // namespace
