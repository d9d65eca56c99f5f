// Heat file names, the version search and the upload image built from a
// heat file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeatFileWriter.h"
#include "tests/support/TestFiles.h"
#include "job/HeatFile.h"
#include "job/HeatSelection.h"

namespace {

// One expectation of the name search: the ribbon code, print quality, media type and alternate
// mark passed to FindHeatFilePath, and the file name it must return when that file exists.
struct NameCase {
    unsigned short wRibbonCode;
    unsigned char byPrintQuality;
    unsigned char byMediaType;
    bool bAlternate;
    const char* pszFirstName;
};

// Lets gtest print a failing case readably; the ribbon code goes out in hex, and std::dec is
// restored so the numbers after it print in decimal.
void PrintTo(const NameCase& Case, std::ostream* pOut)
{
    *pOut << "ribbon 0x" << std::hex << Case.wRibbonCode << std::dec << ", quality " << unsigned{Case.byPrintQuality}
          << ", media " << unsigned{Case.byMediaType} << (Case.bAlternate ? ", alternate" : "") << ": "
          << Case.pszFirstName;
}

class HeatFirstName : public ::testing::TestWithParam<NameCase> {};

// With every candidate present the search stops at the first name.
TEST_P(HeatFirstName, IsTheNameOfTheRibbonQualityMediaAndBit)
{
    const NameCase& C = GetParam();
    CTempDir Dir;
    // Only the first candidate and the final 't' candidate exist, so getting the 't' file back
    // would mean the search passed over its first name.
    WriteBytes(Dir.File(C.pszFirstName), {0});
    // The last name of the search exists too and must not be chosen.
    WriteBytes(Dir.File(MakeVersionedHeatName('t', HeatFinishChar(C.byPrintQuality, C.byMediaType), C.bAlternate)),
                   {0});
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), C.wRibbonCode, C.byPrintQuality, C.byMediaType, C.bAlternate),
              Dir.File(C.pszFirstName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, HeatFirstName,
    ::testing::Values(NameCase{0x1005, 0, 7, false, "hea5tcro.bin"}, NameCase{0x1005, 0, 7, true, "hea5tcro1.bin"},
                      NameCase{0x000C, 0, 9, false, "heacmcro.bin"}, NameCase{0x0003, 1, 7, false, "hea3qcro.bin"},
                      NameCase{0x0003, 0x11, 7, false, "hea3qcro.bin"},  // low four bits of the quality
                      NameCase{0x0003, 1, 8, false, "hea3rcro.bin"},     // media 8 beats quality 1
                      NameCase{0x0023, 0, 10, false, "heazhcro.bin"},    // 35 -> 'z'
                      NameCase{0x000A, 0, 0, false, "heaatcro.bin"}),
    [](const ::testing::TestParamInfo<NameCase>& Info) {
        // Each test name is the file stem plus the case index, because the quality 1 and quality
        // 0x11 cases share the stem hea3qcro and gtest names must differ.
        std::string strName = Info.param.pszFirstName;
        strName = strName.substr(0, strName.find('.'));
        return strName + "_" + std::to_string(Info.index);
    });

TEST(HeatFileName, FixedNamesForOtherRibbonFamiliesWithoutLooking)
{
    CTempDir Dir;  // empty: the fixed name is returned all the same
    // These names do not depend on what the directory holds. Quality 1 with media 9 and quality
    // 0x21 with media 7 both give heatqhro.bin, and the alternate mark adds no suffix here.
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x2005, 0, 7, false), Dir.File("heatthro.bin"));
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x2005, 1, 9, true), Dir.File("heatqhro.bin"));
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0xF000, 0x21, 7, false), Dir.File("heatqhro.bin"));
}

TEST(HeatFileName, VersionCharactersAndTheirSearchOrder)
{
    EXPECT_EQ(HeatVersionChar(0x1009), '9');
    EXPECT_EQ(HeatVersionChar(0x0010), 'g');
    EXPECT_EQ(HeatVersionChar(0x1FFF), 0x96);

    // Collects the search order by calling NextHeatVersionChar until it returns 0, which ends the
    // search.
    auto Sequence = [](unsigned char chStart) {
        std::string str;
        for (unsigned char ch = chStart; ch != 0; ch = NextHeatVersionChar(ch))
            str += static_cast<char>(ch);
        return str;
    };
    // '3' steps down through the digits to '0' and then to 't'; 'c' runs down the letters to 'a'
    // and continues at '9'; letters above 't' step one code at a time to 't'; 't' is always the
    // last.
    EXPECT_EQ(Sequence('3'), "3210t");
    EXPECT_EQ(Sequence('c'), "cba9876543210t");
    EXPECT_EQ(Sequence('v'), "vut");
    EXPECT_EQ(Sequence('t'), "t");
    // From 0x96 one character code at a time down to 't'.
    std::string strHigh = Sequence(0x96);
    // 0x96 − 't' + 1 characters means every code from 0x96 down to 't' appears exactly once.
    ASSERT_EQ(strHigh.size(), 0x96u - 't' + 1);
    EXPECT_EQ(static_cast<unsigned char>(strHigh.front()), 0x96);
    EXPECT_EQ(strHigh.back(), 't');
}

TEST(HeatFileName, SearchStepsDownToAnOlderVersionAndEndsAtT)
{
    CTempDir Dir;
    WriteBytes(Dir.File("hea1tcro.bin"), {0});
    WriteBytes(Dir.File("heattcro.bin"), {0});
    WriteBytes(Dir.File("hea3tcro1.bin"), {0});  // other alternate mark: not a candidate
    // 0x0003 starts at version '3'; hea3tcro.bin and hea2tcro.bin are absent, so the search stops
    // at hea1tcro.bin.
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x0003, 0, 7, false), Dir.File("hea1tcro.bin"));
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x0000, 0, 7, false), Dir.File("heattcro.bin"));
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x001F, 0, 7, false), Dir.File("heattcro.bin"));  // 'v'
    // With the alternate mark only names ending in 1 count, so hea3tcro1.bin is found at once and
    // the unmarked files are ignored.
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x0003, 0, 7, true), Dir.File("hea3tcro1.bin"));
    // 0x0002 tries hea2tcro1.bin, hea1tcro1.bin, hea0tcro1.bin and heattcro1.bin; none of them
    // exists, so the result is an empty string.
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x0002, 0, 7, true), "");  // "t" is the end
}

TEST(HeatFileName, NoFileAnywhereGivesNoPath)
{
    CTempDir Dir;
    // 0x1FFF starts at 0x96, the longest search order the version test shows, and an empty
    // directory still yields no path.
    EXPECT_EQ(FindHeatFilePath(Dir.Path().c_str(), 0x1FFF, 0, 7, false), "");
}

// ---------------------------------------------------------------------------

class HeatImage : public ::testing::Test {
protected:
    // Every call writes the same heat.bin in the fixture's temporary directory, replacing what was
    // there before.
    std::string Write(const std::vector<unsigned char>& Bytes)
    {
        std::string strPath = m_Dir.File("heat.bin");
        WriteBytes(strPath, Bytes);
        return strPath;
    }
    // Size pass, then fill pass; false when either fails or they disagree.
    bool Build(const std::string& strPath, std::vector<unsigned char>& Image, unsigned short wFlags = 0x87)
    {
        unsigned long dwNeeded = 0;
        // Size pass: a null image with capacity 0 asks only for the byte count. Flags 0x87, true
        // and 2 are the same standard selection as the CompleteFileStandard case of
        // HeatSelectionTest.
        if (!GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, wFlags, true, 2))
            return false;
        Image.assign(dwNeeded, 0);
        unsigned long dwFilled = 0;
        if (!GetInsillicaHeatData(strPath.c_str(), Image.data(), dwNeeded, &dwFilled, wFlags, true, 2))
            return false;
        // The fill pass must report exactly the size that the size pass announced.
        return dwFilled == dwNeeded;
    }
    static unsigned long Le32(const std::vector<unsigned char>& B, size_t n)
    {
        // Reads four bytes little-endian. The top byte is widened before the shift by 24, so a
        // byte of 0x80 or more cannot land in the sign bit of an int.
        return B[n] | B[n + 1] << 8 | B[n + 2] << 16 | static_cast<unsigned long>(B[n + 3]) << 24;
    }
    // Holds the temporary directory for the life of each test.
    CTempDir m_Dir;
};

TEST_F(HeatImage, CompleteFileGives25EntriesWithDataFromOffset226)
{
    std::vector<unsigned char> Ids = AllPlaneIds();
    std::vector<HeatPlane> Planes = PlanesOf(Ids, 3);
    std::vector<unsigned char> File = BuildHeatFile(Planes);
    std::vector<unsigned char> Image;
    ASSERT_TRUE(Build(Write(File), Image));
    ASSERT_EQ(Image[0], 25);
    // Image layout: one count byte, then 25 directory entries of 9 bytes (1 + 225 = 226), then 25
    // planes of 3 words, 6 bytes each.
    EXPECT_EQ(Image.size(), 226u + 25 * 6);

    // These are the same 25 ids, in the same order, that the standard selection picks from a
    // complete directory.
    const std::vector<unsigned char> Expected = {80,  81,  1,   161, 177, 193, 209, 2,   162, 178, 194, 210, 3,
                                                 163, 179, 195, 211, 32,  167, 183, 199, 215, 64,  129, 144};
    unsigned long dwOffset = 226;
    for (size_t k = 0; k < 25; ++k) {
        // Entry k starts at 1 + 9k, after the count byte: the id, then the word count at +1, then
        // the data offset at +5.
        const size_t n = 1 + 9 * k;
        EXPECT_EQ(Image[n], Expected[k]) << "entry " << k;
        EXPECT_EQ(Le32(Image, n + 1), 3u);
        EXPECT_EQ(Le32(Image, n + 5), dwOffset);
        // The data is the plane's own: the writer filled plane j with j + 1.
        size_t j = 0;
        // The writer filled file entry j with j + 1, so the plane's position in AllPlaneIds tells
        // which byte its data must hold.
        while (Ids[j] != Expected[k])
            ++j;
        for (size_t b = 0; b < 6; ++b)
            EXPECT_EQ(Image[dwOffset + b], j + 1) << "entry " << k;
        // Data is packed back to back in selection order, not in file order.
        dwOffset += 6;
    }
}

TEST_F(HeatImage, SizePassOnlyReportsTheSize)
{
    std::string strPath = Write(BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, 5)));
    unsigned long dwNeeded = 0;
    ASSERT_TRUE(GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
    // Six planes of 5 words: 1 + 54 directory bytes plus 60 data bytes make 115.
    EXPECT_EQ(dwNeeded, 1u + 9 * 6 + 6 * 10);
    // Too small an image is left untouched.
    std::vector<unsigned char> Small(dwNeeded - 1, 0xAB);
    // A capacity one byte short still returns true.
    ASSERT_TRUE(GetInsillicaHeatData(strPath.c_str(), Small.data(), Small.size(), &dwNeeded, 0x87, true, 2));
    for (unsigned char by : Small)
        ASSERT_EQ(by, 0xAB);
}

TEST_F(HeatImage, DuplicateIdUploadsTheFirstEntrysData)
{
    // Id 2 appears twice: file entry 1 is filled with 2 and file entry 2 with 3.
    std::vector<HeatPlane> Planes = PlanesOf({1, 2, 2, 3, 32, 64, 129}, 1);
    std::vector<unsigned char> Image;
    ASSERT_TRUE(Build(Write(BuildHeatFile(Planes)), Image));
    // Six distinct ids are selected, and the duplicate is taken only once.
    ASSERT_EQ(Image[0], 6);
    // Image[1 + 9] is the id of the second selected entry.
    EXPECT_EQ(Image[1 + 9], 2);
    const unsigned long dwData = Le32(Image, 1 + 9 + 5);
    EXPECT_EQ(Image[dwData], 2);  // entry 1 of the file, filled with 2 (not 3)
}

struct BrokenCase {
    const char* pszName;
    std::vector<unsigned char> Bytes;
};

void PrintTo(const BrokenCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

// Takes the bytes by value and keeps only the first nKeep of them.
std::vector<unsigned char> Truncated(std::vector<unsigned char> Bytes, size_t nKeep)
{
    Bytes.resize(nKeep);
    return Bytes;
}

// With llOffset set, the writer writes no data for plane k, and the offsets of later planes do not
// advance past it.
std::vector<unsigned char> WithPlane(std::vector<HeatPlane> Planes, size_t k, uint32_t dwWords, int64_t llOffset)
{
    Planes[k].dwWords = dwWords;
    Planes[k].llOffset = llOffset;
    return BuildHeatFile(Planes);
}

class HeatImageBroken : public HeatImage, public ::testing::WithParamInterface<BrokenCase> {};

// Files whose directory or word counts cannot be trusted are refused before
// anything is allocated from them.
TEST_P(HeatImageBroken, IsRefused)
{
    std::string strPath = Write(GetParam().Bytes);
    // Seeded with a nonzero value so the test can see that a refusal writes 0.
    unsigned long dwNeeded = 12345;
    EXPECT_FALSE(GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
    EXPECT_EQ(dwNeeded, 0u);
}

// Six planes of 2 words that the standard selection accepts, as the last call of
// RefusesNoPathNoFileAndNoSelection shows. It is defined above the instantiation so that it is
// initialised first within this file.
const std::vector<HeatPlane> kSmallest = PlanesOf({1, 2, 3, 32, 64, 129}, 2);

INSTANTIATE_TEST_SUITE_P(
    Files, HeatImageBroken,
    ::testing::Values(
        BrokenCase{"DirectoryCutShort", Truncated(BuildHeatFile(kSmallest), 1 + 9 * 3)},
        BrokenCase{"CountByteOnlyWithEntriesAnnounced", {6}},
        BrokenCase{"NoEntries", {0}},
        BrokenCase{"PlaneDataBeyondTheEnd", Truncated(BuildHeatFile(kSmallest), 1 + 9 * 6 + 4 * 5)},
        BrokenCase{"AbsurdWordCount", WithPlane(kSmallest, 2, 0xFFFFFFFFu, 55)},
        BrokenCase{"OffsetBeyondTheEnd", WithPlane(kSmallest, 4, 1, 0x7FFFFFFF)},
        BrokenCase{"RequiredPlaneMissing", BuildHeatFile(PlanesOf({1, 2, 3, 32, 129}, 2))}),
    [](const ::testing::TestParamInfo<BrokenCase>& Info) { return std::string(Info.param.pszName); });

TEST_F(HeatImage, RefusesNoPathNoFileAndNoSelection)
{
    unsigned long dwNeeded = 0;
    std::string strPath = Write(BuildHeatFile(kSmallest));
    EXPECT_FALSE(GetInsillicaHeatData(nullptr, nullptr, 0, &dwNeeded, 0x87, true, 2));
    EXPECT_FALSE(GetInsillicaHeatData(m_Dir.File("absent.bin").c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
    // Flags 0, false and 0 select no plane, so a valid file is still refused.
    EXPECT_FALSE(GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, 0, false, 0));
    EXPECT_TRUE(GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
}

TEST_F(HeatImage, ImageCanBeLargerThanTheUploadTakes)
{
    // 6 planes of 6000 words: 72,055 bytes, more than one upload carries.
    // The size pass reports it honestly; the job then falls back.
    std::string strPath = Write(BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, 6000)));
    unsigned long dwNeeded = 0;
    ASSERT_TRUE(GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
    EXPECT_EQ(dwNeeded, 1u + 9 * 6 + 6 * 12000);
}

} // namespace
