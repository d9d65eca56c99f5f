#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "filter/rastertoV93m.h"
#include "tests/support/TestFiles.h"
#include "tests/support/CaseName.h"

namespace {

// The record as GetUISettings builds it from an options text that sets
// nothing it knows.
tagORBA_JOB_PROPERTY_RT DefaultRecord()
{
    tagORBA_JOB_PROPERTY_RT rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.byPaperType = 3;
    rec.bySizeClass = 1;
    rec.bySharpenMode = 1;
    rec.byMediaType = 7;
    rec.sSharpness = 50;
    rec.sGamma = 100;
    rec.wReserved = 2;
    rec.wPageWidth = 1844;
    rec.wPageHeight = 1240;
    return rec;
}

void ExpectRecordEq(const tagORBA_JOB_PROPERTY_RT& want, const tagORBA_JOB_PROPERTY_RT& got)
{
#define V93M_FIELD(f) EXPECT_EQ(static_cast<long>(want.f), static_cast<long>(got.f)) << #f
    V93M_FIELD(dwModelNumber);
    V93M_FIELD(wCopies);
    V93M_FIELD(byPrintQuality);
    V93M_FIELD(byPaperType);
    V93M_FIELD(bySplitLayout);
    V93M_FIELD(bySizeClass);
    V93M_FIELD(byEnableMatte);
    V93M_FIELD(bySharpenMode);
    V93M_FIELD(byMediaType);
    V93M_FIELD(sBrightness);
    V93M_FIELD(sContrast);
    V93M_FIELD(nSaturation);
    V93M_FIELD(sRed);
    V93M_FIELD(sGreen);
    V93M_FIELD(sBlue);
    V93M_FIELD(sSharpness);
    V93M_FIELD(sGamma);
    V93M_FIELD(wReserved);
    V93M_FIELD(wPageWidth);
    V93M_FIELD(wPageHeight);
    V93M_FIELD(byRenderingIntent);
#undef V93M_FIELD
}

// Keeps the PPD variable of the test process out of the way and puts it
// back afterwards.
class UISettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* psz = std::getenv("PPD"); psz != nullptr) {
            m_bHadPpd = true;
            m_strOldPpd = psz;
        }
        unsetenv("PPD");
    }
    void TearDown() override
    {
        if (m_bHadPpd)
            setenv("PPD", m_strOldPpd.c_str(), 1);
        else
            unsetenv("PPD");
    }

    static tagORBA_JOB_PROPERTY_RT Build(const char* pszOptions)
    {
        tagORBA_JOB_PROPERTY_RT rec;
        std::memset(&rec, 0, sizeof(rec));
        EXPECT_TRUE(GetUISettings(pszOptions, &rec)) << pszOptions;
        return rec;
    }

private:
    bool m_bHadPpd = false;
    std::string m_strOldPpd;
};

struct PaperCase {
    const char* pszOptions;
    uint8_t byPaperType;
    uint8_t bySizeClass;
    uint16_t wWidth;
    uint16_t wHeight;
    uint8_t bySplit;
};

void PrintTo(const PaperCase& c, std::ostream* os)
{
    *os << '"' << c.pszOptions << '"';
}

class PaperTableTest : public UISettingsTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperTableTest, PageSizeSelectsItsRowAndLeavesTheRestAtDefaults)
{
    const PaperCase& c = GetParam();
    tagORBA_JOB_PROPERTY_RT want = DefaultRecord();
    want.byPaperType = c.byPaperType;
    want.bySizeClass = c.bySizeClass;
    want.wPageWidth = c.wWidth;
    want.wPageHeight = c.wHeight;
    want.bySplitLayout = c.bySplit;
    ExpectRecordEq(want, Build(c.pszOptions));
}

INSTANTIATE_TEST_SUITE_P(
    EveryName, PaperTableTest,
    ::testing::Values(PaperCase{"PageSize=P5x7", 6, 2, 1548, 2140, 0},
                      PaperCase{"PageSize=P6x8", 9, 4, 1844, 2434, 0},
                      PaperCase{"PageSize=P6x9", 12, 3, 1844, 2740, 0},
                      PaperCase{"PageSize=P6x8_split", 14, 3, 1844, 2492, 1},
                      PaperCase{"PageSize=P6x9_split", 14, 3, 1844, 2492, 1},
                      PaperCase{"PageSize=P6x4_2split", 17, 1, 1844, 1248, 1},
                      PaperCase{"PageSize=P6x4_3split", 21, 1, 1844, 1248, 1},
                      PaperCase{"PageSize=P5x7_2up", 20, 2, 1548, 1072, 1},
                      PaperCase{"PageSize=P6x8_2up", 15, 3, 1844, 1240, 1},
                      PaperCase{"PageSize=P6x8_6x4_2split", 10, 3, 1844, 1240, 1},
                      PaperCase{"PageSize=P6x8_6x4_3split", 11, 3, 1844, 1240, 1},
                      PaperCase{"PageSize=P6x3.94", 4, 1, 1844, 1216, 0},
                      PaperCase{"PageSize=P6x6", 27, 4, 1844, 1844, 0},
                      // Unknown, differently cased or prefixed names and no
                      // page size at all print on the 6 x 4 sheet.
                      PaperCase{"PageSize=Letter", 3, 1, 1844, 1240, 0},
                      PaperCase{"PageSize=p6x8", 3, 1, 1844, 1240, 0},
                      PaperCase{"PageSize=P6x8x", 3, 1, 1844, 1240, 0},
                      PaperCase{"PrintQuality=0", 3, 1, 1844, 1240, 0},
                      // Every alternative option name is honoured...
                      PaperCase{"page-size=P6x9", 12, 3, 1844, 2740, 0},
                      PaperCase{"media=P5x7_2up", 20, 2, 1548, 1072, 1},
                      PaperCase{"MediaSize=P6x6", 27, 4, 1844, 1844, 0},
                      PaperCase{"media-size=P5x7", 6, 2, 1548, 2140, 0},
                      // ...and the first present in the order PageSize,
                      // page-size, media, MediaSize, media-size wins,
                      // wherever it stands in the text.
                      PaperCase{"media=P5x7_2up PageSize=P6x6", 27, 4, 1844, 1844, 0},
                      PaperCase{"PageSize=P6x6 media=P5x7_2up", 27, 4, 1844, 1844, 0},
                      PaperCase{"media=P6x6 page-size=P5x7", 6, 2, 1548, 2140, 0},
                      PaperCase{"MediaSize=P6x6 media=P6x8", 9, 4, 1844, 2434, 0},
                      PaperCase{"media-size=P6x6 MediaSize=P6x9", 12, 3, 1844, 2740, 0},
                      // A present but unknown name still wins over a known
                      // one further down the list.
                      PaperCase{"PageSize=A4 media=P6x8", 3, 1, 1844, 1240, 0}), IndexedCaseName());

// One case: an options text and the fields it changes from the defaults.
struct OptionCase {
    const char* pszOptions;
    void (*pfnExpect)(tagORBA_JOB_PROPERTY_RT&);
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << '"' << c.pszOptions << '"';
}

class OptionValueTest : public UISettingsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionValueTest, ValueLandsInItsFieldTruncatedToItsWidth)
{
    tagORBA_JOB_PROPERTY_RT want = DefaultRecord();
    GetParam().pfnExpect(want);
    ExpectRecordEq(want, Build(GetParam().pszOptions));
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionValueTest,
    ::testing::Values(
        OptionCase{"PageSize=P6x8 PaperStyle=1",
                   [](tagORBA_JOB_PROPERTY_RT& r) {
                       r.byPaperType = 9;
                       r.bySizeClass = 4;
                       r.wPageHeight = 2434;
                       r.byMediaType = 8;
                   }},
        OptionCase{"PaperStyle=0", [](tagORBA_JOB_PROPERTY_RT& r) { r.byMediaType = 7; }},
        OptionCase{"PaperStyle=2", [](tagORBA_JOB_PROPERTY_RT& r) { r.byMediaType = 9; }},
        OptionCase{"PaperStyle=3", [](tagORBA_JOB_PROPERTY_RT& r) { r.byMediaType = 10; }},
        OptionCase{"PaperStyle=4", [](tagORBA_JOB_PROPERTY_RT&) {}},
        OptionCase{"PaperStyle=-1", [](tagORBA_JOB_PROPERTY_RT&) {}},
        OptionCase{"PaperStyle=259", [](tagORBA_JOB_PROPERTY_RT& r) { r.byMediaType = 10; }},
        OptionCase{"PaperStyle=bogus", [](tagORBA_JOB_PROPERTY_RT&) {}},
        // Every integer option into its own field.
        OptionCase{"PrintQuality=1 EnableMatte=1 U_Brightness=-11 U_Contrast=12 U_Sharpness=13 "
                   "SharpenMode=2 U_Gamma=140 U_Red=-15 U_Green=16 U_Blue=-17 U_Saturation=18",
                   [](tagORBA_JOB_PROPERTY_RT& r) {
                       r.byPrintQuality = 1;
                       r.byEnableMatte = 1;
                       r.sBrightness = -11;
                       r.sContrast = 12;
                       r.sSharpness = 13;
                       r.bySharpenMode = 2;
                       r.sGamma = 140;
                       r.sRed = -15;
                       r.sGreen = 16;
                       r.sBlue = -17;
                       r.nSaturation = 18;
                   }},
        // Explicit zeros replace the non-zero defaults.
        OptionCase{"U_Sharpness=0 SharpenMode=0 U_Gamma=0",
                   [](tagORBA_JOB_PROPERTY_RT& r) {
                       r.sSharpness = 0;
                       r.bySharpenMode = 0;
                       r.sGamma = 0;
                   }},
        // Truncation: the low 16 bits of a 16-bit field, the low 8 of a byte.
        OptionCase{"U_Brightness=70000", [](tagORBA_JOB_PROPERTY_RT& r) { r.sBrightness = 4464; }},
        OptionCase{"U_Brightness=-40000", [](tagORBA_JOB_PROPERTY_RT& r) { r.sBrightness = 25536; }},
        OptionCase{"U_Gamma=65636", [](tagORBA_JOB_PROPERTY_RT& r) { r.sGamma = 100; }},
        OptionCase{"U_Contrast=32768", [](tagORBA_JOB_PROPERTY_RT& r) { r.sContrast = -32768; }},
        OptionCase{"PrintQuality=300", [](tagORBA_JOB_PROPERTY_RT& r) { r.byPrintQuality = 44; }},
        OptionCase{"EnableMatte=-1", [](tagORBA_JOB_PROPERTY_RT& r) { r.byEnableMatte = 255; }},
        // Beyond the int range: atoi keeps the low 32 bits, the field the
        // low 16 of those.
        OptionCase{"U_Red=99999999999", [](tagORBA_JOB_PROPERTY_RT& r) { r.sRed = -6145; }},
        // The atoi rule: leading blanks, a sign, digits up to the first
        // other character; no number gives 0.
        OptionCase{"PrintQuality=abc", [](tagORBA_JOB_PROPERTY_RT&) {}},
        OptionCase{"U_Sharpness=abc", [](tagORBA_JOB_PROPERTY_RT& r) { r.sSharpness = 0; }},
        OptionCase{"U_Blue='  -25x7'", [](tagORBA_JOB_PROPERTY_RT& r) { r.sBlue = -25; }},
        OptionCase{"U_Green=+9", [](tagORBA_JOB_PROPERTY_RT& r) { r.sGreen = 9; }},
        // An option given without a value counts as text, not a number.
        OptionCase{"EnableMatte", [](tagORBA_JOB_PROPERTY_RT&) {}}), IndexedCaseName());

TEST_F(UISettingsTest, OptionsTextWithoutAnOptionLeavesTheRecordAlone)
{
    for (const char* pszOptions : {"", "   ", "\t\n"}) {
        tagORBA_JOB_PROPERTY_RT rec;
        std::memset(&rec, 0xA5, sizeof(rec));
        // Copied byte for byte: an assignment need not copy the padding the
        // comparison below looks at.
        tagORBA_JOB_PROPERTY_RT before;
        std::memcpy(&before, &rec, sizeof(rec));
        EXPECT_FALSE(GetUISettings(pszOptions, &rec)) << '"' << pszOptions << '"';
        EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof(rec))) << '"' << pszOptions << '"';
    }
}

TEST(OptionValueIntTest, AbsentGivesTheDefaultPresentGivesItsNumber)
{
    cups_option_t* pOptions = nullptr;
    int nOptions = cupsParseOptions("A=42 B=-7kg C=x D=' 8'", 0, &pOptions);
    ASSERT_EQ(4, nOptions);
    EXPECT_EQ(42, myGetOptionValueInt("A", 5, nOptions, pOptions));
    EXPECT_EQ(-7, myGetOptionValueInt("B", 5, nOptions, pOptions));
    EXPECT_EQ(0, myGetOptionValueInt("C", 5, nOptions, pOptions));
    EXPECT_EQ(8, myGetOptionValueInt("D", 5, nOptions, pOptions));
    EXPECT_EQ(5, myGetOptionValueInt("E", 5, nOptions, pOptions));
    EXPECT_EQ(-3, myGetOptionValueInt("E", -3, 0, nullptr));
    cupsFreeOptions(nOptions, pOptions);
}

// The model number comes from the PPD named by the PPD variable; without
// a readable PPD it is 0 and the record is built all the same.
class PpdModelTest : public UISettingsTest {
protected:
    void SetUp() override
    {
        UISettingsTest::SetUp();
        ASSERT_FALSE(m_Dir.Path().empty());
        m_strDir = m_Dir.Path();
    }

    std::string WritePpd(const char* pszName, const std::string& strText)
    {
        std::string strPath = m_strDir + "/" + pszName;
        std::ofstream(strPath) << strText;
        return strPath;
    }

    static std::string TinyPpd(const char* pszModelLine)
    {
        return std::string("*PPD-Adobe: \"4.3\"\n"
                           "*FormatVersion: \"4.3\"\n"
                           "*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"TESTV93M.PPD\"\n"
                           "*Manufacturer: \"Test\"\n"
                           "*Product: \"(Test)\"\n"
                           "*ModelName: \"Test printer\"\n"
                           "*ShortNickName: \"Test printer\"\n"
                           "*NickName: \"Test printer\"\n") +
               pszModelLine +
               "*OpenUI *PageSize/Media Size: PickOne\n"
               "*DefaultPageSize: P6x8\n"
               "*PageSize P6x8/6x8: \"\"\n"
               "*PageSize P5x7/5x7: \"\"\n"
               "*CloseUI: *PageSize\n";
    }

    CTempDir m_Dir;
    std::string m_strDir;
};

TEST_F(PpdModelTest, ModelNumberIsReadFromThePpd)
{
    setenv("PPD", WritePpd("model93.ppd", TinyPpd("*cupsModelNumber: 93\n")).c_str(), 1);
    tagORBA_JOB_PROPERTY_RT want = DefaultRecord();
    want.dwModelNumber = 93;
    want.byPaperType = 6;
    want.bySizeClass = 2;
    want.wPageWidth = 1548;
    want.wPageHeight = 2140;
    // The job's page size wins over the PPD's default (P6x8).
    ExpectRecordEq(want, Build("PageSize=P5x7"));
}

// cupsd passes a size its PPD lacks as media=NAME without a PageSize, and
// CUPS renders the page at the size the PPD marks for it: the queue's
// default. The job prints that layout.
TEST_F(PpdModelTest, AnUnknownSizeTakesTheQueueDefault)
{
    std::string strPpd = TinyPpd("*cupsModelNumber: 93\n");
    strPpd.replace(strPpd.find("*DefaultPageSize: P6x8"), 22, "*DefaultPageSize: P5x7");
    setenv("PPD", WritePpd("default5x7.ppd", strPpd).c_str(), 1);
    for (const char* pszOptions : {"media=letter", "media=A4", "PageSize=Letter", "media-size=unknown"}) {
        SCOPED_TRACE(pszOptions);
        const tagORBA_JOB_PROPERTY_RT rec = Build(pszOptions);
        EXPECT_EQ(rec.byPaperType, 6);
        EXPECT_EQ(rec.wPageWidth, 1548);
        EXPECT_EQ(rec.wPageHeight, 2140);
    }
    // A size the PPD has still wins.
    EXPECT_EQ(Build("media=P6x8").byPaperType, 9);
}

TEST_F(PpdModelTest, NegativeModelNumberIsSignExtended)
{
    setenv("PPD", WritePpd("negative.ppd", TinyPpd("*cupsModelNumber: -5\n")).c_str(), 1);
    EXPECT_EQ(-5, Build("PageSize=P6x8").dwModelNumber);
}

TEST_F(PpdModelTest, WithoutAUsablePpdTheModelIsZeroAndTheRecordIsBuilt)
{
    const std::string strGarbage = WritePpd("garbage.ppd", "this is not a PPD file\n");
    const std::string strMissing = m_strDir + "/missing.ppd";
    for (const char* pszPpd : {static_cast<const char*>(nullptr), "", strMissing.c_str(), strGarbage.c_str(),
                               m_strDir.c_str()}) {
        if (pszPpd == nullptr)
            unsetenv("PPD");
        else
            setenv("PPD", pszPpd, 1);
        tagORBA_JOB_PROPERTY_RT want = DefaultRecord();
        want.byPaperType = 9;
        want.bySizeClass = 4;
        want.wPageHeight = 2434;
        want.sGamma = 120;
        SCOPED_TRACE(pszPpd == nullptr ? "(unset)" : pszPpd);
        ExpectRecordEq(want, Build("PageSize=P6x8 U_Gamma=120"));
    }
}

TEST_F(PpdModelTest, EmptyOptionsWithAPpdStillReturnFalse)
{
    setenv("PPD", WritePpd("model93.ppd", TinyPpd("*cupsModelNumber: 93\n")).c_str(), 1);
    tagORBA_JOB_PROPERTY_RT rec;
    std::memset(&rec, 0, sizeof(rec));
    EXPECT_FALSE(GetUISettings("", &rec));
    EXPECT_EQ(0, rec.dwModelNumber);
}

// A queue's defaults live in its PPD: lpadmin -o and the web interface
// rewrite its Default lines, and the scheduler does not copy them into the
// job's options. A setting the job does not name takes the PPD's marked
// choice; the job's own options win; a setting neither names keeps the
// filter's default.
TEST_F(PpdModelTest, QueueDefaultsFromThePpdFillWhatTheJobDoesNotName)
{
    const std::string strQueuePpd =
        TinyPpd("*cupsModelNumber: 93\n") +
        "*OpenUI *U_Brightness/Brightness: PickOne\n*DefaultU_Brightness: 20\n"
        "*U_Brightness 0/0: \"\"\n*U_Brightness 20/+20: \"\"\n*CloseUI: *U_Brightness\n"
        "*OpenUI *PaperStyle/Paper Type: PickOne\n*DefaultPaperStyle: 2\n"
        "*PaperStyle 0/Glossy: \"\"\n*PaperStyle 2/Metallic: \"\"\n*CloseUI: *PaperStyle\n"
        "*OpenUI *U_Gamma/Gamma: PickOne\n*DefaultU_Gamma: 150\n"
        "*U_Gamma 100/1.0: \"\"\n*U_Gamma 150/1.5: \"\"\n*CloseUI: *U_Gamma\n";
    setenv("PPD", WritePpd("queue.ppd", strQueuePpd).c_str(), 1);

    auto QueueDefaults = [] {
        tagORBA_JOB_PROPERTY_RT rec = DefaultRecord();
        rec.dwModelNumber = 93;
        rec.byPaperType = 9;  // *DefaultPageSize: P6x8
        rec.bySizeClass = 4;
        rec.wPageHeight = 2434;
        rec.sBrightness = 20;
        rec.byMediaType = 9;
        rec.sGamma = 150;
        return rec;
    };
    struct Case {
        const char* pszOptions;
        std::function<void(tagORBA_JOB_PROPERTY_RT&)> Change;
    };
    const Case kCases[] = {
        // Nothing chosen: every PPD default, and the filter's own for the
        // settings the PPD does not have (U_Sharpness 50).
        {"job-uuid=x", [](tagORBA_JOB_PROPERTY_RT&) {}},
        // The job's own choices win, also values the PPD does not offer.
        {"U_Brightness=-30 PaperStyle=0", [](auto& r) { r.sBrightness = -30; r.byMediaType = 7; }},
        {"U_Brightness=15", [](auto& r) { r.sBrightness = 15; }},
        {"U_Sharpness=80", [](auto& r) { r.sSharpness = 80; }},
        {"PageSize=P5x7", [](auto& r) { r.byPaperType = 6; r.bySizeClass = 2; r.wPageWidth = 1548; r.wPageHeight = 2140; }},
        // A page size the PPD does not have was rendered at the queue's
        // default: it prints as that, not as the 6 x 4 row.
        {"media=Letter", [](auto&) {}},
        {"media=iso_a4_210x297mm", [](auto&) {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszOptions);
        tagORBA_JOB_PROPERTY_RT want = QueueDefaults();
        c.Change(want);
        ExpectRecordEq(want, Build(c.pszOptions));
    }
}

} // namespace
