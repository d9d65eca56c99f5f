// The plan of a sheet: the print format, the plane lines sent and the copy
// chunks, worked out before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/PaperTable.h"
#include "job/SheetPlan.h"

namespace {

struct PlanCase {
    const char* pszName;
    unsigned char byPaperType;
    long lSheetLines;    // the canvas's lines
    bool bSecondHalf;
    int nCopies;
    unsigned char byQuality;
    unsigned char byMatte;
    // The plan.
    unsigned char byPrintSize;
    unsigned short wHeight;
    unsigned char byPlaneFlags;
    unsigned char byPrintMode;
    unsigned long dwFirstLine;
    unsigned long dwLinesSent;
    std::vector<int> Chunks;
};

void PrintTo(const PlanCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class SheetPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SheetPlan, HoldsTheFormatTheLinesAndTheCopyChunks)
{
    const PlanCase& c = GetParam();
    tagORBA_JOB_PROPERTY_RT Property;
    std::memset(&Property, 0, sizeof(Property));
    Property.byPaperType = c.byPaperType;
    Property.byPrintQuality = c.byQuality;
    Property.byEnableMatte = c.byMatte;
    tagBITMAP Sheet{};
    Sheet.bmWidth = kSheetWidth;
    Sheet.bmHeight = c.lSheetLines;
    Sheet.bmWidthBytes = 3 * kSheetWidth;
    Sheet.bmBitsPixel = 24;

    const tagSHEET_PLAN Plan = PlanSheet(Property, Sheet, c.bSecondHalf, c.nCopies);
    EXPECT_EQ(Plan.Format.wXResolution, 300);
    EXPECT_EQ(Plan.Format.wYResolution, 300);
    EXPECT_EQ(Plan.Format.wWidth, kSheetWidth);
    EXPECT_EQ(Plan.Format.byPrintSize, c.byPrintSize);
    EXPECT_EQ(Plan.Format.wHeight, c.wHeight);
    EXPECT_EQ(Plan.Format.byPlaneFlags, c.byPlaneFlags);
    EXPECT_EQ(Plan.Format.byPrintMode, c.byPrintMode);
    // Set for each printer job, not by the plan.
    EXPECT_EQ(Plan.Format.byCopies, 0);
    EXPECT_EQ(Plan.Format.byCalibOffset1, 0);
    EXPECT_EQ(Plan.Format.byCalibOffset2, 0);
    EXPECT_EQ(Plan.dwSheetLines, static_cast<unsigned long>(c.lSheetLines));
    EXPECT_EQ(Plan.dwPlaneStride, static_cast<unsigned long>(c.lSheetLines * kSheetWidth));
    EXPECT_EQ(Plan.dwFirstLine, c.dwFirstLine);
    EXPECT_EQ(Plan.dwLinesSent, c.dwLinesSent);
    EXPECT_EQ(Plan.CopyChunks, c.Chunks);
    int nSum = 0;
    for (int n : Plan.CopyChunks)
        nSum += n;
    EXPECT_EQ(Plan.nTotalCopies, nSum);
}

// Paper codes: 9 is 6 x 8 in (2434 lines, print size 3); 10 is a 6 x 8 in
// sheet split into two 6 x 4 halves (2492 lines, print size 17; the lower
// half alone 1240 lines from line 1252, print size 9).
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetPlan,
    ::testing::Values(
        PlanCase{"whole_sheet", 9, 2434, false, 1, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {1}},
        PlanCase{"fine_and_matte", 9, 2434, false, 1, 1, 1, 3, 2434, 0xC7, 0x0A, 0, 2434, {1}},
        PlanCase{"no_copies_is_one", 9, 2434, false, 0, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {1}},
        PlanCase{"split_both_halves", 10, 2492, false, 2, 0, 0, 17, 2492, 0x87, 8, 0, 2492, {2}},
        PlanCase{"split_lower_half_alone", 10, 2492, true, 1, 0, 0, 9, 1240, 0x87, 8, 1252, 1240, {1}},
        // The half flag means nothing on a sheet that is not split.
        PlanCase{"second_half_of_a_whole_sheet", 9, 2434, true, 1, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {1}},
        // What is sent stays inside the planes whatever the format says.
        PlanCase{"canvas_shorter_than_the_format", 9, 100, false, 1, 0, 0, 3, 2434, 0x87, 8, 0, 100, {1}},
        PlanCase{"lower_half_beyond_the_canvas", 10, 1000, true, 1, 0, 0, 9, 1240, 0x87, 8, 1252, 0, {1}},
        // The printer counts copies in one byte.
        PlanCase{"one_full_chunk", 9, 2434, false, 255, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {255}},
        PlanCase{"one_more_than_a_chunk", 9, 2434, false, 256, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {255, 1}},
        PlanCase{"three_chunks", 9, 2434, false, 600, 0, 0, 3, 2434, 0x87, 8, 0, 2434, {255, 255, 90}}),
    [](const ::testing::TestParamInfo<PlanCase>& Info) { return std::string(Info.param.pszName); });

} // namespace
