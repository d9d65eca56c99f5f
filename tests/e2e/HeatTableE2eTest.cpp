// The heating table a sheet gets: which heat file is chosen, what image is
// uploaded, and when the sheet falls back to command 0x8101.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "E2eHarness.h"
#include "HeatFileWriter.h"

using nlohmann::json;

namespace {

// The smallest file the selection accepts, with dwWords words per plane:
// its upload image is 55 + 12 x dwWords bytes, so the size tells the files
// of a case apart.
std::vector<unsigned char> MinimalFile(uint32_t dwWords)
{
    return BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, dwWords));
}
unsigned long MinimalImageSize(uint32_t dwWords) { return 55 + 12ul * dwWords; }

struct HeatCase {
    const char* pszName;
    std::string strOptions;
    json Scenario;
    std::vector<std::pair<std::string, uint32_t>> Files;  // name, words per plane
    long lExpectedSize;                                   // 0: the 0x8101 fallback
};

class HeatChoice : public ::testing::TestWithParam<HeatCase> {};

TEST_P(HeatChoice, UploadsTheFileOfTheSheet)
{
    const HeatCase& C = GetParam();
    CE2eJob Job;
    Job.Options = C.strOptions;
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario = C.Scenario;
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    for (const auto& [strName, dwWords] : C.Files)
        Job.AddTable(strName, MinimalFile(dwWords));
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    json F = Job.Format(1);
    if (C.lExpectedSize == 0) {
        EXPECT_EQ(F["heating_upload"], false);
        EXPECT_EQ(F["heating_fallback"], true);
        EXPECT_EQ(F["heating_fallback_params"], "00 01");
        EXPECT_FALSE(R.Sent("0x830B"));
    } else {
        EXPECT_EQ(F["heating_upload"], true);
        EXPECT_EQ(F["heating_fallback"], false);
        EXPECT_EQ(static_cast<long>(Job.Heating(1).size()), C.lExpectedSize);
    }
    EXPECT_EQ(F["ended"], true);
}

json RibbonScenario(const char* pszCode, bool bAlternate = false)
{
    return json{{"ribbon_code", pszCode}, {"erdc", {{"length", 29}, {"alternate", bAlternate}}}};
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeatChoice,
    ::testing::Values(
        HeatCase{"ByRibbonCode", "PageSize=P6x4", RibbonScenario("0x1005"),
                 {{"hea5tcro.bin", 2}, {"hea4tcro.bin", 3}}, static_cast<long>(MinimalImageSize(2))},
        HeatCase{"VersionSearchStepsDown", "PageSize=P6x4", RibbonScenario("0x1005"),
                 {{"hea3tcro.bin", 3}, {"hea2tcro.bin", 4}}, static_cast<long>(MinimalImageSize(3))},
        HeatCase{"VersionSearchEndsAtT", "PageSize=P6x4", RibbonScenario("0x000C"), {{"heattcro.bin", 5}},
                 static_cast<long>(MinimalImageSize(5))},
        HeatCase{"FineQuality", "PageSize=P6x4 PrintQuality=1", RibbonScenario("0x1005"),
                 {{"hea5qcro.bin", 2}, {"hea5tcro.bin", 3}}, static_cast<long>(MinimalImageSize(2))},
        HeatCase{"MediaType", "PageSize=P6x4 PaperStyle=2", RibbonScenario("0x1005"),
                 {{"hea5mcro.bin", 2}, {"hea5tcro.bin", 3}}, static_cast<long>(MinimalImageSize(2))},
        HeatCase{"AlternateBit", "PageSize=P6x4", RibbonScenario("0x1005", true),
                 {{"hea5tcro1.bin", 2}, {"hea5tcro.bin", 3}}, static_cast<long>(MinimalImageSize(2))},
        HeatCase{"FixedName", "PageSize=P6x4", RibbonScenario("0x2005"), {{"heatthro.bin", 2}, {"hea5tcro.bin", 3}},
                 static_cast<long>(MinimalImageSize(2))},
        HeatCase{"FixedNameFine", "PageSize=P6x4 PrintQuality=1", RibbonScenario("0x2005"),
                 {{"heatqhro.bin", 2}, {"heatthro.bin", 3}}, static_cast<long>(MinimalImageSize(2))},
        HeatCase{"NoFileFallsBack", "PageSize=P6x4", RibbonScenario("0x1005"), {{"hea5tcro1.bin", 2}}, 0},
        HeatCase{"FixedNameMissingFallsBack", "PageSize=P6x4", RibbonScenario("0x3005"), {{"hea5tcro.bin", 2}}, 0},
        // 6 planes of 6000 words: 72,055 bytes, more than one upload carries.
        HeatCase{"ImageTooLargeFallsBack", "PageSize=P6x4", RibbonScenario("0x1005"), {{"hea5tcro.bin", 6000}}, 0}),
    [](const ::testing::TestParamInfo<HeatCase>& Info) { return std::string(Info.param.pszName); });

TEST(HeatUpload, CompleteFileGives25EntriesWithDataFrom226)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4";
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    const std::vector<unsigned char> Ids = AllPlaneIds();
    Job.AddTable("hea5tcro.bin", BuildHeatFile(PlanesOf(Ids, 2)));
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;

    const std::vector<unsigned char> Order = {80,  81,  1,   161, 177, 193, 209, 2,   162, 178, 194, 210, 3,
                                              163, 179, 195, 211, 32,  167, 183, 199, 215, 64,  129, 144};
    std::vector<unsigned char> Expected = {25};
    for (size_t k = 0; k < Order.size(); ++k) {
        Expected.push_back(Order[k]);
        PutLe32(Expected, 2);
        PutLe32(Expected, static_cast<uint32_t>(226 + 4 * k));
    }
    for (unsigned char byId : Order) {
        size_t j = 0;
        while (Ids[j] != byId)
            ++j;
        Expected.insert(Expected.end(), 4, static_cast<unsigned char>(j + 1));
    }
    EXPECT_EQ(Job.Heating(1), Expected);
}

TEST(HeatUpload, MatteFinishTakesPlane34)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4 EnableMatte=1";
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    Job.AddTable("hea5tcro.bin", BuildHeatFile(PlanesOf({1, 2, 3, 32, 34, 64, 129}, 1)));
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    std::vector<unsigned char> Image = Job.Heating(1);
    ASSERT_GE(Image.size(), 1u + 9 * 6);
    ASSERT_EQ(Image[0], 6);
    std::vector<unsigned char> Got;
    for (int k = 0; k < 6; ++k)
        Got.push_back(Image[1 + 9 * k]);
    EXPECT_EQ(Got, (std::vector<unsigned char>{1, 2, 3, 34, 64, 129}));
}

struct BrokenFileCase {
    const char* pszName;
    std::vector<unsigned char> Bytes;
};

class HeatBrokenFile : public ::testing::TestWithParam<BrokenFileCase> {};

// A file that cannot be trusted never reaches the printer; the sheet
// prints with the fallback.
TEST_P(HeatBrokenFile, SheetPrintsWithTheFallback)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4";
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    Job.AddTable("hea5tcro.bin", GetParam().Bytes);
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_FALSE(R.Sent("0x830B"));
    EXPECT_EQ(Job.Format(1)["heating_fallback"], true);
    EXPECT_EQ(Job.Format(1)["ended"], true);
}

std::vector<unsigned char> Cut(std::vector<unsigned char> Bytes, size_t nKeep)
{
    Bytes.resize(nKeep);
    return Bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeatBrokenFile,
    ::testing::Values(BrokenFileCase{"MissingRequiredPlane", BuildHeatFile(PlanesOf({1, 2, 3, 32, 129}, 2))},
                      BrokenFileCase{"DirectoryCutShort", Cut(MinimalFile(2), 20)},
                      BrokenFileCase{"AbsurdWordCount",
                                     BuildHeatFile({{1, 2}, {2, 2}, {3, 0x7FFFFFFF, 60}, {32, 2}, {64, 2}, {129, 2}})}),
    [](const ::testing::TestParamInfo<BrokenFileCase>& Info) { return std::string(Info.param.pszName); });

} // namespace
