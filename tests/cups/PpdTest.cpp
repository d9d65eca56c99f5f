// The compiled PPD against the filter that reads its options: every layout
// has a page size of its own, at the standard photo size where there is
// one; a job naming every default gives the record of a job naming none
// (the filter reads the defaults from the PPD); and every choice is an
// integer the filter stores as offered.
#include "base/JobProperty.h"
#include "base/ModelIdentity.h"
#include "base/PaperTable.h"
#include "filter/rastertoV93m.h"
#include "job/OptionTable.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

class PpdTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("PPD", V93M_PPD_PATH, 1);
        m_pPpd = ppdOpenFile(V93M_PPD_PATH);
        ASSERT_NE(m_pPpd, nullptr) << V93M_PPD_PATH;
    }
    void TearDown() override
    {
        if (m_pPpd != nullptr)
            ppdClose(m_pPpd);
    }
    static tagORBA_JOB_PROPERTY_RT Settings(const std::string& strOptions)
    {
        tagORBA_JOB_PROPERTY_RT rec;
        std::memset(&rec, 0, sizeof(rec));
        EXPECT_TRUE(GetUISettings(strOptions.c_str(), &rec)) << strOptions;
        return rec;
    }
    ppd_file_t* m_pPpd = nullptr;
};

TEST_F(PpdTest, DescribesTheDriver)
{
    EXPECT_EQ(m_pPpd->model_number, 93);
    EXPECT_TRUE(m_pPpd->color_device);
    EXPECT_FALSE(m_pPpd->manual_copies) << "the filter makes its own copies";
    ppd_attr_t* pFilter = ppdFindAttr(m_pPpd, "cupsFilter2", nullptr);
    ASSERT_NE(pFilter, nullptr);
    EXPECT_NE(std::strstr(pFilter->value, "application/vnd.cups-raster "), nullptr);
    EXPECT_NE(std::strstr(pFilter->value, " rastertoV93m"), nullptr);
    for (const char* pszKey : {"cupsSNMPSupplies", "cupsIPPSupplies"}) {
        ppd_attr_t* pAttr = ppdFindAttr(m_pPpd, pszKey, nullptr);
        ASSERT_NE(pAttr, nullptr) << pszKey;
        EXPECT_STREQ(pAttr->value, "False") << pszKey;
    }
    ASSERT_NE(m_pPpd->sizes, nullptr);
    for (int i = 0; i < m_pPpd->num_sizes; ++i) {
        const ppd_size_t& size = m_pPpd->sizes[i];
        EXPECT_EQ(size.left, 0) << size.name << " must print borderless";
        EXPECT_EQ(size.bottom, 0) << size.name;
        EXPECT_FLOAT_EQ(size.right, size.width) << size.name;
        EXPECT_FLOAT_EQ(size.top, size.length) << size.name;
    }
}

TEST_F(PpdTest, EveryLayoutHasAPageSizeOfItsOwnAtTheStandardPhotoSizes)
{
    // Every name the filter knows is offered and selects its layout, but
    // for the layout no ribbon prints (6 x 9 in).
    ASSERT_NE(m_pPpd->sizes, nullptr);
    EXPECT_EQ(m_pPpd->num_sizes, 13);
    EXPECT_EQ(ppdPageSize(m_pPpd, "P6x9"), nullptr);
    // A queue or job that still names it keeps its layout (and its verdict).
    EXPECT_EQ(Settings("PageSize=P6x9").byPaperType, 12);
    for (int i = 0; i < m_pPpd->num_sizes; ++i) {
        const ppd_size_t& size = m_pPpd->sizes[i];
        const tagPAPER_CODE& paper = FindPaperByName(size.name);
        EXPECT_STREQ(size.name, std::strcmp(paper.pszName, size.name) == 0 ? paper.pszName : paper.pszAltName);
        tagORBA_JOB_PROPERTY_RT rec = Settings(std::string("PageSize=") + size.name);
        EXPECT_EQ(rec.byPaperType, paper.byPaperType) << size.name;
        EXPECT_LE(size.width, size.length) << size.name << ": sizes are given short edge first";
    }

    // The sizes a standard names are those sizes, so that CUPS offers the
    // layout under that name (what phones and lp -o media=4x6 ask for).
    const std::map<std::string, std::string> kStandard = {
        {"P6x4", "na_index-4x6_4x6in"},        {"P5x7", "na_5x7_5x7in"},
        {"P6x8", "na_index-4x6-ext_6x8in"},
        {"P6x3.94", "om_small-photo_100x150mm"}, {"P5x7_2up", "oe_photo-l_3.5x5in"},
    };
    for (const auto& [strName, strPwg] : kStandard) {
        const ppd_size_t* pSize = ppdPageSize(m_pPpd, strName.c_str());
        ASSERT_NE(pSize, nullptr) << strName;
        pwg_media_t* pMedia = pwgMediaForSize(PWG_FROM_POINTS(pSize->width), PWG_FROM_POINTS(pSize->length));
        ASSERT_NE(pMedia, nullptr) << strName;
        EXPECT_EQ(pMedia->pwg, strPwg) << strName;
    }

    // CUPS gives one media name per size (in hundredths of a millimetre,
    // equal within 2): only the second name of one layout may share its
    // size.
    for (int i = 0; i < m_pPpd->num_sizes; ++i)
        for (int j = i + 1; j < m_pPpd->num_sizes; ++j) {
            const ppd_size_t& a = m_pPpd->sizes[i];
            const ppd_size_t& b = m_pPpd->sizes[j];
            const bool bSame = std::abs(PWG_FROM_POINTS(a.width) - PWG_FROM_POINTS(b.width)) < 2 &&
                               std::abs(PWG_FROM_POINTS(a.length) - PWG_FROM_POINTS(b.length)) < 2;
            const bool bOneLayout = FindPaperByName(a.name).byPaperType == FindPaperByName(b.name).byPaperType;
            EXPECT_EQ(bSame, bOneLayout) << a.name << " and " << b.name;
        }

    // The queue's default is the 6 x 8 in sheet.
    ppdMarkDefaults(m_pPpd);
    ppd_choice_t* pDefault = ppdFindMarkedChoice(m_pPpd, "PageSize");
    ASSERT_NE(pDefault, nullptr);
    EXPECT_STREQ(pDefault->choice, "P6x8");
}

TEST_F(PpdTest, NamesThePrinterAsTheApplicationDoes)
{
    ppd_attr_t* pId = ppdFindAttr(m_pPpd, "1284DeviceID", nullptr);
    ASSERT_NE(pId, nullptr);
    EXPECT_STREQ(pId->value, kModelIdentity.pszDeviceId);
    EXPECT_STREQ(m_pPpd->manufacturer, kModelIdentity.pszMake);
    EXPECT_STREQ(m_pPpd->modelname, kModelIdentity.pszMakeAndModel);
}

TEST_F(PpdTest, DefaultsEqualTheFiltersOwnDefaults)
{
    // A job where the user chose nothing (one unrelated option, as the
    // scheduler always sends some) against one choosing every PPD default.
    std::string strDefaults = "job-uuid=x";
    for (int g = 0; g < m_pPpd->num_groups; ++g) {
        const ppd_group_t& group = m_pPpd->groups[g];
        for (int o = 0; o < group.num_options; ++o)
            strDefaults += std::string(" ") + group.options[o].keyword + "=" + group.options[o].defchoice;
    }
    tagORBA_JOB_PROPERTY_RT recNothing = Settings("job-uuid=x");
    tagORBA_JOB_PROPERTY_RT recDefaults = Settings(strDefaults);
    EXPECT_EQ(std::memcmp(&recNothing, &recDefaults, sizeof(recNothing)), 0) << strDefaults;
}

TEST_F(PpdTest, EveryChoiceIsStoredAsOffered)
{
    using Field = std::function<long(const tagORBA_JOB_PROPERTY_RT&)>;
    const std::map<std::string, Field> fields = {
        {"PrintQuality", [](const auto& r) { return long(r.byPrintQuality); }},
        {"PaperStyle", [](const auto& r) { return long(r.byMediaType) - 7; }},
        {"EnableMatte", [](const auto& r) { return long(r.byEnableMatte); }},
        {"U_Brightness", [](const auto& r) { return long(r.sBrightness); }},
        {"U_Contrast", [](const auto& r) { return long(r.sContrast); }},
        {"U_Saturation", [](const auto& r) { return long(r.nSaturation); }},
        {"U_Red", [](const auto& r) { return long(r.sRed); }},
        {"U_Green", [](const auto& r) { return long(r.sGreen); }},
        {"U_Blue", [](const auto& r) { return long(r.sBlue); }},
        {"U_Gamma", [](const auto& r) { return long(r.sGamma); }},
        {"U_Sharpness", [](const auto& r) { return long(r.sSharpness); }},
        {"print-scaling", [](const auto& r) { return long(r.byPrintScaling); }},
        {"RenderingIntent", [](const auto& r) { return long(r.byRenderingIntent); }},
    };
    size_t nSeen = 0;
    for (int g = 0; g < m_pPpd->num_groups; ++g) {
        const ppd_group_t& group = m_pPpd->groups[g];
        for (int o = 0; o < group.num_options; ++o) {
            const ppd_option_t& option = group.options[o];
            if (std::strcmp(option.keyword, "PageSize") == 0 || std::strcmp(option.keyword, "PageRegion") == 0
                || std::strcmp(option.keyword, "ColorModel") == 0 || std::strcmp(option.keyword, "Resolution") == 0)
                continue;
            auto it = fields.find(option.keyword);
            ASSERT_NE(it, fields.end()) << "the filter does not read option " << option.keyword;
            ++nSeen;
            for (int c = 0; c < option.num_choices; ++c) {
                const char* pszChoice = option.choices[c].choice;
                char* pszEnd = nullptr;
                long lValue = std::strtol(pszChoice, &pszEnd, 10);
                // A keyword choice (print-scaling=fit) stores its number.
                const tagJOB_OPTION* pRow = FindJobOption(option.keyword);
                if (pRow != nullptr && pRow->bKeywordChoices) {
                    const tagOPTION_CHOICE* pNamed = FindChoice(*pRow, pszChoice);
                    ASSERT_NE(pNamed, nullptr) << option.keyword << "=" << pszChoice;
                    lValue = pNamed->nValue;
                } else {
                    ASSERT_TRUE(pszEnd != pszChoice && *pszEnd == '\0') << option.keyword << "=" << pszChoice;
                }
                tagORBA_JOB_PROPERTY_RT rec = Settings(std::string(option.keyword) + "=" + pszChoice);
                EXPECT_EQ(it->second(rec), lValue) << option.keyword << "=" << pszChoice;
            }
        }
    }
    EXPECT_EQ(nSeen, fields.size()) << "an option the filter reads is missing from the PPD";
}

// "Sharpening mode" changes nothing in the print: the PPD does not offer
// it, and the filter still takes it from a job (and a queue's stored
// default) into its settings.
TEST_F(PpdTest, SharpeningModeIsNotOfferedButStillTaken)
{
    EXPECT_EQ(ppdFindOption(m_pPpd, "SharpenMode"), nullptr);
    EXPECT_EQ(Settings("SharpenMode=0").bySharpenMode, 0);
    EXPECT_EQ(Settings("job-uuid=x").bySharpenMode, 1);
}

} // namespace
