// The compiled PPD against the filter that reads its options: every page
// size gives the layout's pixel size, every default equals the filter's own
// default (CUPS passes only the options a user chose), and every choice is
// an integer the filter stores as offered.
#include "base/JobProperty.h"
#include "filter/rastertoV93m.h"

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
    // Pixels at 300 dpi as upstream filters compute them, truncating.
    static long Pixels(float fPoints) { return static_cast<long>(fPoints * 300.0 / 72.0); }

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

TEST_F(PpdTest, EveryPageSizeIsALayoutOfItsPixelSize)
{
    // Every name the filter knows is offered.
    for (const char* pszName : {"P5x7", "P6x8", "P6x9", "P6x8_split", "P6x9_split", "P6x4_2split", "P6x4_3split",
                                "P5x7_2up", "P6x8_2up", "P6x8_6x4_2split", "P6x8_6x4_3split", "P6x3.94", "P6x6"})
        EXPECT_NE(ppdPageSize(m_pPpd, pszName), nullptr) << pszName;

    ASSERT_NE(m_pPpd->sizes, nullptr);
    for (int i = 0; i < m_pPpd->num_sizes; ++i) {
        const ppd_size_t& size = m_pPpd->sizes[i];
        tagORBA_JOB_PROPERTY_RT rec = Settings(std::string("PageSize=") + size.name);
        // Truncated and rounded alike: the upstream filters must give the
        // layout's exact page whichever they use.
        EXPECT_EQ(Pixels(size.width), rec.wPageWidth) << size.name;
        EXPECT_EQ(Pixels(size.length), rec.wPageHeight) << size.name;
        EXPECT_EQ(std::lround(size.width * 300.0 / 72.0), rec.wPageWidth) << size.name;
        EXPECT_EQ(std::lround(size.length * 300.0 / 72.0), rec.wPageHeight) << size.name;
    }

    // The default is a 6 x 4 outside the paper table: paper code 3.
    ppdMarkDefaults(m_pPpd);
    ppd_choice_t* pDefault = ppdFindMarkedChoice(m_pPpd, "PageSize");
    ASSERT_NE(pDefault, nullptr);
    tagORBA_JOB_PROPERTY_RT rec = Settings(std::string("PageSize=") + pDefault->choice);
    EXPECT_EQ(rec.byPaperType, 3);
    EXPECT_EQ(rec.wPageWidth, 1844);
    EXPECT_EQ(rec.wPageHeight, 1240);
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
        {"SharpenMode", [](const auto& r) { return long(r.bySharpenMode); }},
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
                ASSERT_TRUE(pszEnd != pszChoice && *pszEnd == '\0') << option.keyword << "=" << pszChoice;
                tagORBA_JOB_PROPERTY_RT rec = Settings(std::string(option.keyword) + "=" + pszChoice);
                EXPECT_EQ(it->second(rec), lValue) << option.keyword << "=" << pszChoice;
            }
        }
    }
    EXPECT_EQ(nSeen, fields.size()) << "an option the filter reads is missing from the PPD";
}

} // namespace
