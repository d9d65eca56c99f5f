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
    // Planes 1, 2, 3, 32, 64 and 129, each with dwWords words.
    return BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, dwWords));
}
// The image is a count byte and 9 bytes per entry (6 × 9 = 54, plus 1 is 55), followed by 2 bytes
// per word for 6 planes. For dwWords 2 that gives 55 + 24 = 79.
unsigned long MinimalImageSize(uint32_t dwWords) { return 55 + 12ul * dwWords; }

struct HeatCase {
    const char* pszName;
    std::string strOptions;
    json Scenario;
    std::vector<std::pair<std::string, uint32_t>> Files;  // name, words per plane
    // A positive size names the chosen file, because each file of a case has its own word count
    // and so its own image size.
    long lExpectedSize;                                   // 0: the 0x8101 fallback
};

void PrintTo(const HeatCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class HeatChoice : public ::testing::TestWithParam<HeatCase> {};

TEST_P(HeatChoice, UploadsTheFileOfTheSheet)
{
    const HeatCase& C = GetParam();
    CE2eJob Job;
    Job.Options = C.strOptions;
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario = C.Scenario;
    // Every case gets ribbon_class 1 on top of its own scenario.
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    for (const auto& [strName, dwWords] : C.Files)
        Job.AddTable(strName, MinimalFile(dwWords));
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    json F = Job.Format(1);
    // In the fallback case, no heating image is uploaded, no 0x830B reaches the printer and the
    // format records parameters "00 01".
    if (C.lExpectedSize == 0) {
        EXPECT_EQ(F["heating_upload"], false);
        EXPECT_EQ(F["heating_fallback"], true);
        EXPECT_EQ(F["heating_fallback_params"], "00 01");
        EXPECT_FALSE(R.Sent("0x830B"));
    } else {
        EXPECT_EQ(F["heating_upload"], true);
        EXPECT_EQ(F["heating_fallback"], false);
        // For ByRibbonCode the sizes are 79 for hea5tcro.bin and 91 for hea4tcro.bin, so 79 shows
        // that the version-5 file was taken.
        EXPECT_EQ(static_cast<long>(Job.Heating(1).size()), C.lExpectedSize);
    }
    EXPECT_EQ(F["ended"], true);
}

json RibbonScenario(const char* pszCode, bool bAlternate = false)
{
    // The ribbon code drives the file name, and alternate chooses the name with the trailing "1".
    return json{{"ribbon_code", pszCode}, {"erdc", {{"length", 29}, {"alternate", bAlternate}}}};
}

// VersionSearchStepsDown has no version 5 file, so it expects hea3 (3 words, 91 bytes) rather than
// hea2. ImageTooLargeFallsBack's 6000 words give 55 + 72,000 = 72,055 bytes.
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
    // The image starts with the entry count; 25 entries make a header of 1 + 9 × 25 = 226 bytes,
    // so plane data begins at offset 226.
    std::vector<unsigned char> Expected = {25};
    for (size_t k = 0; k < Order.size(); ++k) {
        Expected.push_back(Order[k]);
        PutLe32(Expected, 2);
        // Each entry holds its id, its word count 2 and its data offset. Two words take 4 bytes,
        // so the offsets run 226, 230, 234 and so on.
        PutLe32(Expected, static_cast<uint32_t>(226 + 4 * k));
    }
    // The upload order differs from the file's order. The test expects the plane at position j of
    // Ids to carry four bytes of value j + 1, so the data shows which file plane went into each
    // slot.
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
    // Both 32 and 34 are in the file; with EnableMatte=1 the test expects 34 to be uploaded in
    // 32's place.
    Job.AddTable("hea5tcro.bin", BuildHeatFile(PlanesOf({1, 2, 3, 32, 34, 64, 129}, 1)));
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    std::vector<unsigned char> Image = Job.Heating(1);
    // The size is checked before Image is indexed, because entry k's id sits at byte 1 + 9k.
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

void PrintTo(const BrokenFileCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class HeatBrokenFile : public ::testing::TestWithParam<BrokenFileCase> {};

// A file that cannot be trusted never reaches the printer; the sheet
// prints with the fallback.
TEST_P(HeatBrokenFile, SheetPrintsWithTheFallback)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4";
    Job.Chart = {"-p", "P6x4"};
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    // Whatever the bytes are, the job must still end with exit 0.
    Job.AddTable("hea5tcro.bin", GetParam().Bytes);
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_FALSE(R.Sent("0x830B"));
    EXPECT_EQ(Job.Format(1)["heating_fallback"], true);
    EXPECT_EQ(Job.Format(1)["ended"], true);
}

// The vector is taken by value and truncated; DirectoryCutShort keeps 20 of MinimalFile(2)'s
// bytes.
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

// Every table fallback says where it happens: a WARNING line naming the
// file and why, when tables of that kind are installed but the one asked
// for cannot be used; only a DEBUG line when none of that kind is installed
// (the documented way without table files). The printed bytes are those of
// the fallback either way.
struct FallbackCase {
    const char* pszName;
    // Each entry is a file name and its bytes, written into the tables directory.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> Files;
    std::vector<std::string> Warnings;  // a part of each WARNING line expected, in order
    std::vector<std::string> Debug;     // parts of DEBUG lines expected
};

TEST(TableFallback, EveryFallbackWarnsWhereItHappens)
{
    // 1000 bytes is below the 107811-byte size the warning names, so this table is too short.
    const std::vector<unsigned char> kShortTable(1000, 0x80);
    const std::vector<FallbackCase> Cases = {
        {"no tables installed", {}, {}, {"No colour tables in", "No heating table files in"}},
        {"short colour table",
         {{"CCPP5ro.bin", kShortTable}},
         {"The colour table file " /* path */, "CCPP5ro.bin is shorter than 107811 bytes: the built-in colour table"},
         {"No heating table files in"}},
        {"long colour table",
         {{"CCPP5ro.bin", std::vector<unsigned char>(300000, 0x80)}},
         {"The colour table file ", "CCPP5ro.bin is longer than 107811 bytes, so it is no colour table"},
         {"No heating table files in"}},
        {"heat file missing among others",
         {{"hea5tcro1.bin", MinimalFile(2)}},
         {"No heating table file hea5tcro.bin (nor an older version of it)"},
         {"No colour tables in"}},
        {"heat file that is no heat table",
         {{"hea5tcro.bin", {1, 2, 3}}},
         {"hea5tcro.bin is missing, unreadable, too large or without a plane this print needs"},
         {"No colour tables in"}},
    };
    // The first case's plane 1 becomes the reference, and every later case must print the same
    // bytes.
    std::vector<unsigned char> FallbackPlane;
    for (const FallbackCase& c : Cases) {
        SCOPED_TRACE(c.pszName);
        CE2eJob Job;
        Job.Options = "PageSize=P6x4";
        Job.Chart = {"-p", "P6x4"};
        Job.Scenario = RibbonScenario("0x1005");
        Job.Scenario["media"] = {{"ribbon_class", 1}};
        for (const auto& [strName, Bytes] : c.Files)
            Job.AddTable(strName, Bytes);
        const E2eResult R = Job.Run();
        ASSERT_EQ(R.nExit, 0) << R.strStderr;
        const std::vector<std::string> Warnings = R.Lines("WARNING:");
        // A two-element Warnings list stands for one line split around the directory path, not for
        // two lines.
        if (c.Warnings.size() == 2) {
            // One line, in two parts around the directory.
            ASSERT_EQ(Warnings.size(), 1u) << R.strStderr;
            EXPECT_NE(Warnings[0].find(c.Warnings[0]), std::string::npos) << Warnings[0];
            EXPECT_NE(Warnings[0].find(c.Warnings[1]), std::string::npos) << Warnings[0];
        } else {
            ASSERT_EQ(Warnings.size(), c.Warnings.size()) << R.strStderr;
            for (size_t i = 0; i < Warnings.size(); ++i)
                EXPECT_NE(Warnings[i].find(c.Warnings[i]), std::string::npos) << Warnings[i];
        }
        // Debug parts are searched anywhere in stderr, each directly after "DEBUG: ".
        for (const std::string& strPart : c.Debug)
            EXPECT_NE(R.strStderr.find("DEBUG: " + strPart), std::string::npos) << R.strStderr;
        // The fallback prints what no table at all prints.
        EXPECT_EQ(Job.Format(1)["heating_fallback"], true);
        const std::vector<unsigned char> Plane = Job.Plane(1, 1);
        ASSERT_FALSE(Plane.empty());
        if (FallbackPlane.empty())
            FallbackPlane = Plane;
        EXPECT_TRUE(Plane == FallbackPlane);
    }
}
