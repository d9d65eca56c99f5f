/*
 * Holds the paper-code table and three linear look-ups into it: by code, by page-size name (or its
 * second name) returning null when unknown, and the same by name returning a row always. The first
 * row is what both defaulting look-ups fall back to, so it must stay the default 6 x 4 layout.
 */
#include "base/PaperTable.h"

#include <cstring>

#include "base/PrinterCodes.h"

// Page sizes in pixels at 300 dpi. Canvas heights and print-size codes per
// paper code; split sheets print their lower half alone (after a rewind or
// at the end of an odd job) with the second pair of values.
const tagPAPER_CODE kPaperCodes[] = {
    {3, "P6x4", nullptr, "6 x 4 in", nullptr, 1, 1844, 1240, 0, ESheetKind::Single, kSheetWidth, 1240, 0, 1240, 0, 0, kRibbon6x4, 1, 0, 0},
    {4, "P6x3.94", nullptr, "6 x 3.94 in (15 x 10 cm)", nullptr, 1, 1844, 1216, 0, ESheetKind::Single, kSheetWidth, 1216, 0,
     1216, 0, 0, kRibbon6x4, 1, 0, 0},
    {6, "P5x7", nullptr, "5 x 7 in", nullptr, 2, 1548, 2140, 0, ESheetKind::Single, kSheetWidth, 2140, 2, 2140, 0, 0, kRibbon5x7, 2, 0, 0},
    {9, "P6x8", nullptr, "6 x 8 in", nullptr, 4, 1844, 2434, 0, ESheetKind::Single, kSheetWidth, 2434, 3, 2434, 0, 0, kRibbon6x8, 1, 0, 0},
    {10, "P6x8_6x4_2split", nullptr, "6 x 8 in, two 6 x 4 prints", nullptr, 3, 1844, 1240, 1, ESheetKind::Split, kSheetWidth,
     2492, 17, 2492, 9, 1240, kRibbon6x8, 1, 1240, 1252},
    {11, "P6x8_6x4_3split", nullptr, "6 x 8 in, two 6 x 4 prints, three cuts", nullptr, 3, 1844, 1240, 1, ESheetKind::Split,
     kSheetWidth, 2492, 24, 2492, 16, 1240, kRibbon6x8, 1, 1240, 1252},
    {12, "P6x9", nullptr, "6 x 9 in", nullptr, 3, 1844, 2740, 0, ESheetKind::Single, kSheetWidth, 2740, 6, 2740, 0, 0, kRibbonNone, 1, 0, 0},
    {14, "P6x8_split", "P6x9_split", "6 x 8 in, cut in two", "6 x 9 in, cut in two", 3, 1844, 2492, 1, ESheetKind::Single, kSheetWidth, 2492,
     7, 2492, 0, 0, kRibbon6x8, 1, 0, 0},
    {15, "P6x8_2up", nullptr, "6 x 8 in, two 6 x 4 prints (two-up)", nullptr, 3, 1844, 1240, 1, ESheetKind::Split,
     kSheetWidth, 2492, 7, 2492, 0, 1240, kRibbon6x8, 1, 1240, 1252},
    {17, "P6x4_2split", nullptr, "6 x 4 in, cut into two 6 x 2 strips", nullptr, 1, 1844, 1248, 1, ESheetKind::Single,
     kSheetWidth, 1248, 9, 1248, 0, 0, kRibbon6x4, 1, 0, 0},
    {20, "P5x7_2up", nullptr, "5 x 7 in, two 5 x 3.5 prints (two-up)", nullptr, 2, 1548, 1072, 1, ESheetKind::TwoUp,
     kSheetWidth, 2152, 11, 2152, 0, 0, kRibbon5x7, 2, 1072, 1080},
    {21, "P6x4_3split", nullptr, "6 x 4 in, cut into three strips", nullptr, 1, 1844, 1248, 1, ESheetKind::Single,
     kSheetWidth, 1248, 16, 1248, 0, 0, kRibbon6x4, 1, 0, 0},
    {27, "P6x6", nullptr, "6 x 6 in", nullptr, 4, 1844, 1844, 0, ESheetKind::Single, kSheetWidth, 1844, 21, 1844, 0, 0, kRibbon6x8, 1, 0, 0},
};
// Counted here, where the array's bound is known; other files see an array of unknown bound.
const std::size_t kPaperCodeCount = sizeof(kPaperCodes) / sizeof(kPaperCodes[0]);

const tagPAPER_CODE& GetPaperCode(unsigned char byPaperType)
{
    for (const tagPAPER_CODE& Paper : kPaperCodes)
        if (Paper.byPaperType == byPaperType)
            return Paper;
    // An unknown code gets row 0 (code 3), not an error, so a caller cannot tell it from a real 6
    // x 4 request.
    return kPaperCodes[0];
}

const tagPAPER_CODE* FindKnownPaper(const char* pszName)
{
    // Null gives null without a scan; every row has a pszName, but pszAltName is tested for null
    // first, as only code 14 has one.
    if (pszName != nullptr)
        for (const tagPAPER_CODE& Paper : kPaperCodes)
            if (std::strcmp(Paper.pszName, pszName) == 0 ||
                (Paper.pszAltName != nullptr && std::strcmp(Paper.pszAltName, pszName) == 0))
                return &Paper;
    return nullptr;
}

const tagPAPER_CODE& FindPaperByName(const char* pszName)
{
    const tagPAPER_CODE* pPaper = FindKnownPaper(pszName);
    // Unlike FindKnownPaper, a null or unknown name gives the default row.
    return pPaper != nullptr ? *pPaper : kPaperCodes[0];
}
