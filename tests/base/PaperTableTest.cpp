// The paper table: one row per code, names that find their row, and the
// facts the layouts and checks rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/PaperTable.h"

namespace {

// Each code and each name, main or alternate, may appear in only one row across the whole table;
// the sets catch a repeat anywhere. Lookups are compared by address, so a name or code must lead
// back to this very row and not merely to an equal one.
TEST(PaperTable, OneRowPerCodeAndEveryNameFindsItsRow)
{
    std::set<unsigned> Codes;
    std::set<std::string> Names;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        EXPECT_TRUE(Codes.insert(Paper.byPaperType).second) << int(Paper.byPaperType);
        // Rows without an alternate name hold null there, and null is skipped rather than inserted
        // or looked up.
        for (const char* pszName : {Paper.pszName, Paper.pszAltName}) {
            if (pszName == nullptr)
                continue;
            EXPECT_TRUE(Names.insert(pszName).second) << pszName;
            EXPECT_EQ(&FindPaperByName(pszName), &Paper) << pszName;
        }
        EXPECT_EQ(&GetPaperCode(Paper.byPaperType), &Paper);
    }
}

// Lookups never fail: anything unknown falls back to the row with code 3. Matching is exact, so
// the lower-case "p6x8" and "P6x8" with a trailing space both miss.
TEST(PaperTable, UnknownNamesAndCodesGetTheDefault6x4)
{
    for (const char* pszName : {static_cast<const char*>(nullptr), "", "A4", "p6x8", "P6x8 "})
        EXPECT_EQ(FindPaperByName(pszName).byPaperType, 3) << (pszName ? pszName : "(null)");
    for (unsigned char byCode : {0, 5, 99, 255})
        EXPECT_EQ(GetPaperCode(byCode).byPaperType, 3) << int(byCode);
}

TEST(PaperTable, LayoutsFitTheirCanvasAndPages)
{
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        SCOPED_TRACE(Paper.pszName);
        // Every layout shares one canvas width, and its lines and page size stay inside the
        // canvas.
        EXPECT_EQ(Paper.lWidth, kSheetWidth);
        EXPECT_LE(Paper.wLines, Paper.lHeight);
        EXPECT_LE(Paper.wPageWidth, Paper.lWidth);
        // Pages of two-page sheets are at most half a canvas high.
        if (PagesPerSheet(Paper) == 2)
            EXPECT_LE(2 * Paper.wPageHeight, Paper.lHeight);
        else
            EXPECT_LE(Paper.wPageHeight, Paper.lHeight);
        // Paper classes are only 1 or 2, and ribbon classes run from 0 to 4.
        EXPECT_TRUE(Paper.byPaperClass == 1 || Paper.byPaperClass == 2);
        EXPECT_LE(Paper.byRibbonClass, 4);
    }
}

}  // namespace
