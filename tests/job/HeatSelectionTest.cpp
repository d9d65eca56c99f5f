// Plane selection of the heating upload: which plane ids, in which order,
// for a directory and a set of selection flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeatFileWriter.h"
#include "job/HeatSelection.h"

namespace {

// One run of GetPlaneNumWithHAC: the directory ids in file order, the plane flags, the plane-64
// switch, the extra flags, the expected result and, when it succeeds, the ids it must select.
struct SelectionCase {
    const char* pszName;
    std::vector<unsigned char> Directory;
    unsigned short wPlaneFlags;
    bool bPlane64;
    unsigned short wExtraFlags;
    bool bExpected;
    std::vector<unsigned char> Expected;  // selected ids in order (when bExpected)
};

void PrintTo(const SelectionCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

// Copies Ids with every id in Drop removed, keeping the order.
std::vector<unsigned char> Without(const std::vector<unsigned char>& Ids, std::initializer_list<unsigned char> Drop)
{
    std::vector<unsigned char> Out;
    for (unsigned char byId : Ids) {
        bool bDrop = false;
        for (unsigned char d : Drop)
            bDrop = bDrop || d == byId;
        if (!bDrop)
            Out.push_back(byId);
    }
    return Out;
}

// AllPlaneIds without 0xA1 to 0xA9; 0xAE (174) and 0xAF (175) of that group remain. In
// GroupA0MissingInCompleteFile they stand in for 161 and 167, and 162 and 163 are dropped with no
// replacement.
std::vector<unsigned char> A0Missing()
{
    std::vector<unsigned char> Ids = AllPlaneIds();
    std::vector<unsigned char> Out;
    for (unsigned char byId : Ids)
        if (byId < 0xA1 || byId > 0xA9)
            Out.push_back(byId);
    return Out;
}

const std::vector<SelectionCase>& Cases()
{
    // Built once, on the first call. In FirstFallbackOncePerGroupThenShortRuleSecond, 174 follows
    // plane 1 only and not planes 2 or 3, and 175 follows plane 32. OptionalOnlyWithPlane64 shows
    // that 80 and 81 lead and 144 ends the selection, whatever the directory order.
    static const std::vector<SelectionCase> kCases = {
        {"CompleteFileStandard", AllPlaneIds(), 0x87, true, 2, true,
         {80, 81, 1, 161, 177, 193, 209, 2, 162, 178, 194, 210, 3, 163, 179, 195, 211, 32, 167, 183, 199, 215, 64,
          129, 144}},
        {"CompleteFileMatte", AllPlaneIds(), 0xC7, true, 2, true,
         {80, 81, 1, 161, 177, 193, 209, 2, 162, 178, 194, 210, 3, 163, 179, 195, 211, 34, 168, 184, 200, 216, 64,
          129, 144}},
        {"PrimariesAndFallbacksOnly", {1, 2, 3, 32, 64, 129, 174, 190, 206, 222, 175, 191, 207, 223}, 0x87, true, 2,
         true, {1, 174, 190, 206, 222, 2, 3, 32, 175, 191, 207, 223, 64, 129}},
        {"SmallestFileTakes33WithoutA32", {129, 64, 33, 3, 2, 1}, 0x87, true, 2, true, {1, 2, 3, 33, 64, 129}},
        {"FirstFallbackOncePerGroupThenShortRuleSecond", {1, 2, 3, 32, 64, 129, 174, 175}, 0x87, true, 2, true,
         {1, 174, 2, 3, 32, 175, 64, 129}},
        {"GroupA0MissingInCompleteFile", A0Missing(), 0x87, true, 2, true,
         {80, 81, 1, 174, 177, 193, 209, 2, 178, 194, 210, 3, 179, 195, 211, 32, 175, 183, 199, 215, 64, 129, 144}},
        {"FullRuleFallsToSecondWhenFirstAbsent", {1, 2, 175}, 0x06, false, 0, true, {1, 175, 2}},
        {"Flag10Prefers33", {1, 2, 3, 4, 32, 33, 64, 129}, 0x97, true, 2, true, {1, 2, 3, 4, 33, 64, 129}},
        {"Flag10Plane4ShortRuleSkipsFirstFallback", {4, 174, 175}, 0x10, false, 0, true, {4, 175}},
        {"Plane16With0200", {16, 17, 165, 166}, 0x0208, false, 0, true, {16, 165}},
        {"Plane17With0100", {16, 17, 165, 166}, 0x0108, false, 0, true, {17, 166}},
        {"Flag08AloneSelectsNothing", {16, 17}, 0x0008, false, 0, true, {}},
        {"Flag40AloneSelectsNothing", {34, 32}, 0x0040, false, 0, true, {}},
        {"Plane19AndPlane18", {18, 19, 169, 185}, 0x0C00, false, 0, true, {19, 169, 185, 18}},
        {"Extra1Takes128", {128, 129, 130}, 0, false, 1, true, {128}},
        {"Extra4Takes130", {128, 129, 130}, 0, false, 4, true, {130}},
        {"Extra8Takes128", {128, 129, 130}, 0, false, 8, true, {128}},
        {"Extra3Takes128", {128, 129, 130}, 0, false, 3, true, {128}},
        {"OptionalOnlyWithPlane64", {144, 64, 81, 80}, 0, true, 0, true, {80, 81, 64, 144}},
        {"MissingPlane64Fails", Without(AllPlaneIds(), {64}), 0x87, true, 2, false, {}},
        {"MissingPlane2Fails", Without(AllPlaneIds(), {2}), 0x87, true, 2, false, {}},
        {"Missing129Fails", Without(AllPlaneIds(), {129}), 0x87, true, 2, false, {}},
        {"Missing32And33Fails", Without(AllPlaneIds(), {32, 33}), 0x87, true, 2, false, {}},
        {"MatteNeeds34", Without(AllPlaneIds(), {34}), 0xC7, true, 2, false, {}},
        {"EmptyDirectoryFails", {}, 0x87, true, 2, false, {}},
    };
    return kCases;
}

class HeatSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(HeatSelection, SelectsPlanesInRuleOrder)
{
    const SelectionCase& C = GetParam();
    // The extra element keeps data() non-null when the directory is empty. The empty case
    // therefore passes a count of 0 rather than a null list.
    std::vector<HEATTB_HEADER> Directory(C.Directory.size() + 1);
    for (size_t k = 0; k < C.Directory.size(); ++k)
        Directory[k] = HEATTB_HEADER{C.Directory[k], 10 + k, 100 + 20 * k, 0};
    std::vector<HEATTB_HEADER> Selection(C.Directory.size() + 1);
    unsigned char byCount = 0xEE;
    const bool bResult = GetPlaneNumWithHAC(Selection.data(), byCount, Directory.data(),
                                            static_cast<unsigned char>(C.Directory.size()), C.wPlaneFlags,
                                            C.bPlane64, C.wExtraFlags);
    ASSERT_EQ(bResult, C.bExpected);
    if (!C.bExpected)
        return;
    std::vector<unsigned char> Got;
    // Only the first byCount entries of Selection are filled.
    for (unsigned k = 0; k < byCount; ++k) {
        Got.push_back(Selection[k].byPlaneId);
        // The entry carries the directory's count and offset of that id.
        size_t nAt = 0;
        // Takes the first match, the same rule that FindPlaneIndex follows for duplicate ids.
        while (C.Directory[nAt] != Selection[k].byPlaneId)
            ++nAt;
        EXPECT_EQ(Selection[k].dwWordCount, 10 + nAt);
        EXPECT_EQ(Selection[k].dwFileOffset, 100 + 20 * nAt);
    }
    EXPECT_EQ(Got, C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, HeatSelection, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SelectionCase>& Info) {
                             return std::string(Info.param.pszName);
                         });

TEST(HeatSelectionLists, NullListsFailAndResetCount)
{
    HEATTB_HEADER Entry{1, 1, 1, 0};
    unsigned char byCount = 7;
    // A null selection list and a null directory are both refused, and each sets the count to 0
    // instead of leaving the 7.
    EXPECT_FALSE(GetPlaneNumWithHAC(nullptr, byCount, &Entry, 1, 0x87, true, 2));
    EXPECT_EQ(byCount, 0);
    byCount = 7;
    EXPECT_FALSE(GetPlaneNumWithHAC(&Entry, byCount, nullptr, 1, 0x87, true, 2));
    EXPECT_EQ(byCount, 0);
}

TEST(HeatSelectionLists, FindPlaneIndexTakesFirstOfDuplicateIdsAndLeavesCountOnMiss)
{
    HEATTB_HEADER Directory[3] = {{5, 1, 10, 0}, {2, 2, 20, 0}, {2, 3, 30, 0}};
    HEATTB_HEADER Selection[3] = {};
    unsigned char byCount = 0;
    // Id 2 sits at entries 1 and 2; entry 1 (2 words at offset 20) is copied and the count goes to
    // 1.
    ASSERT_TRUE(FindPlaneIndex(byCount, Selection, Directory, 3, 2));
    EXPECT_EQ(byCount, 1);
    EXPECT_EQ(Selection[0].dwWordCount, 2u);
    EXPECT_EQ(Selection[0].dwFileOffset, 20u);
    // Id 9 is absent: the call returns false and the count stays at 1.
    EXPECT_FALSE(FindPlaneIndex(byCount, Selection, Directory, 3, 9));
    EXPECT_EQ(byCount, 1);
}

} // namespace
