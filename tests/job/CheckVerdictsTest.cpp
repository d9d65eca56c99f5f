// The decisions of the ribbon and paper checks, from decoded replies.
#include <gtest/gtest.h>

#include "base/StatusCodes.h"
#include "job/CheckVerdicts.h"
#include "job/RibbonScale.h"
#include "tests/support/PrintStatus.h"
#include "tests/support/CaseName.h"

namespace {

struct RibbonCase {
    unsigned char byPaperType;
    unsigned char byLoaded;
    unsigned long dwPrintsLeft;
    EJobStatus dwVerdict;
};

void PrintTo(const RibbonCase& Case, std::ostream* pOut)
{
    *pOut << "paper code " << unsigned{Case.byPaperType} << ", ribbon class " << unsigned{Case.byLoaded} << ", "
          << Case.dwPrintsLeft << " left: " << ::testing::PrintToString(Case.dwVerdict);
}

class Ribbon : public ::testing::TestWithParam<RibbonCase> {};

TEST_P(Ribbon, Verdict)
{
    const RibbonCase& c = GetParam();
    EXPECT_EQ(RibbonVerdict(GetPaperCode(c.byPaperType), c.byLoaded, c.dwPrintsLeft), c.dwVerdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ribbon,
    ::testing::Values(
        // 6 x 8 needs class 4 and also takes class 3.
        RibbonCase{9, 4, 300, kStatusOk}, RibbonCase{9, 3, 300, kStatusOk},
        RibbonCase{9, 1, 300, kStatusRibbonMismatch}, RibbonCase{9, 0, 300, kStatusRibbonMissing},
        // A used-up ribbon of the right kind; a wrong one says so first.
        RibbonCase{9, 4, 0, kStatusRibbonEmpty}, RibbonCase{9, 2, 0, kStatusRibbonMismatch},
        RibbonCase{9, 0, 0, kStatusRibbonMissing},
        // 5 x 7 needs class 2 exactly; 6 x 4 class 1 (class 3 is not taken).
        RibbonCase{6, 2, 1, kStatusOk}, RibbonCase{6, 4, 1, kStatusRibbonMismatch},
        RibbonCase{3, 1, 5, kStatusOk}, RibbonCase{3, 3, 5, kStatusRibbonMismatch},
        // No ribbon class serves 6 x 9.
        RibbonCase{12, 4, 300, kStatusRibbonMismatch}, RibbonCase{12, 0, 300, kStatusRibbonMissing}),
    PrintedCaseName());

struct PaperCase {
    unsigned char byPaperType;
    unsigned char byLoaded;
    EJobStatus dwVerdict;
};

void PrintTo(const PaperCase& Case, std::ostream* pOut)
{
    *pOut << "paper code " << unsigned{Case.byPaperType} << ", paper class " << unsigned{Case.byLoaded} << ": "
          << ::testing::PrintToString(Case.dwVerdict);
}

class Paper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(Paper, Verdict)
{
    const PaperCase& c = GetParam();
    EXPECT_EQ(PaperVerdict(GetPaperCode(c.byPaperType), c.byLoaded), c.dwVerdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, Paper,
                         ::testing::Values(PaperCase{9, 1, kStatusOk}, PaperCase{9, 2, kStatusPaperMismatch},
                                           PaperCase{9, 0, kStatusPaperMissing}, PaperCase{6, 2, kStatusOk},
                                           PaperCase{20, 2, kStatusOk}, PaperCase{20, 1, kStatusPaperMismatch},
                                           PaperCase{27, 7, kStatusPaperMismatch}), PrintedCaseName());

// The words both front ends use for a ribbon that does not fit: the ribbon
// by its class and the sizes the verdict above lets it print.
struct WordingCase {
    unsigned char byLoaded;
    const char* pszAsked;
    const char* pszText;
};

class RibbonWording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(RibbonWording, NamesTheRibbonAndWhatItPrints)
{
    const WordingCase& c = GetParam();
    EXPECT_EQ(RibbonMismatchText(c.byLoaded, c.pszAsked), c.pszText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RibbonWording,
    ::testing::Values(
        WordingCase{1, "6 x 8 in",
                    "The 6 x 4 in ribbon loaded cannot print 6 x 8 in. It prints 6 x 4 in and 6 x 3.94 in (15 x 10 "
                    "cm)."},
        WordingCase{2, "6 x 4 in", "The 5 x 7 in ribbon loaded cannot print 6 x 4 in. It prints 5 x 7 in."},
        // Both 6 x 8 classes print every 6 x 8 layout; cut and two-up
        // sheets count by their sheet's size.
        WordingCase{3, "5 x 7 in", "The 6 x 8 in ribbon loaded cannot print 5 x 7 in. It prints 6 x 8 in and 6 x 6 in."},
        WordingCase{4, "6 x 9 in", "The 6 x 8 in ribbon loaded cannot print 6 x 9 in. It prints 6 x 8 in and 6 x 6 in."},
        WordingCase{9, "6 x 4 in",
                    "The unknown ribbon (class 9) loaded cannot print 6 x 4 in. It prints none of the sizes offered."},
        WordingCase{2, nullptr, "The 5 x 7 in ribbon loaded cannot print the size asked for. It prints 5 x 7 in."}));

// The ribbon's level on the scale both front ends report: a share of 400
// prints, rounded down, never above 100, and never 0 while prints are left.
struct LevelCase {
    unsigned long dwPrintsLeft;
    int nPercent;
};

void PrintTo(const LevelCase& Case, std::ostream* pOut)
{
    *pOut << Case.dwPrintsLeft << " prints left";
}

class RibbonLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RibbonLevel, Percent)
{
    EXPECT_EQ(RibbonLevelPercent(GetParam().dwPrintsLeft), GetParam().nPercent);
}

INSTANTIATE_TEST_SUITE_P(Cases, RibbonLevel,
                         ::testing::Values(LevelCase{0, 0}, LevelCase{1, 1}, LevelCase{3, 1}, LevelCase{4, 1},
                                           LevelCase{8, 2}, LevelCase{199, 49}, LevelCase{300, 75},
                                           LevelCase{399, 99}, LevelCase{400, 100}, LevelCase{100000, 100},
                                           LevelCase{0xFFFFFFFFUL, 100}), PrintedCaseName());

}  // namespace
