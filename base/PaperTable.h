#pragma once

#include <cstddef>

// The printer's paper layouts, one row per paper code. Everything that
// depends on the paper code reads this table: the option parsing (page-size
// name to code), the sheet layouts of the job, the ribbon and paper checks,
// the test chart maker and the scripts (through `v93m-testchart --list`).

// How the pages of a paper code go onto printer sheets.
enum class ESheetKind : unsigned char {
    Single,  // one page per sheet, from line 0, centred
    Split,   // two pages: the first in the lower half, the second on top
    TwoUp,   // two pages: the first at line 1080, the second at line 0
};

struct tagPAPER_CODE {
    unsigned char byPaperType;      // the paper code
    const char* pszName;            // page-size name ("P6x8")
    const char* pszAltName;         // a second name for the same code, or null
    const char* pszText;            // for people ("6 x 8 in")
    const char* pszAltText;         // for people, of the second name, or null
    unsigned char bySizeClass;      // 1 to 4
    unsigned short wPageWidth;      // page pixels at 300 dpi the layout takes
    unsigned short wPageHeight;
    unsigned char bySplitLayout;    // 1 for split and two-up page sizes
    ESheetKind eKind;
    long lWidth;                    // canvas pixels
    long lHeight;                   // canvas lines
    unsigned char byPrintSize;      // print-size code of the whole sheet
    unsigned short wLines;          // lines printed for the whole sheet
    unsigned char byPrintSizeLower; // split sheets holding the lower half only
    unsigned short wLinesLower;
    unsigned char byRibbonClass;    // ribbon class the layout needs (base/PrinterCodes.h)
    unsigned char byPaperClass;     // paper class the layout needs
    // Split and two-up sheets (0 for one-page sheets): the lines each of
    // the two pages takes, and the line the first page (the lower one)
    // starts at; the second page starts at line 0.
    unsigned short wPageSlotLines;
    unsigned short wLowerSlotLine;
};

// Every sheet is this wide; it is also the length of a plane line.
inline constexpr long kSheetWidth = 1844;

// The rows, default paper first.
extern const tagPAPER_CODE kPaperCodes[];
extern const std::size_t kPaperCodeCount;

// The row of a paper code; a code the table does not know gets the default
// 6 x 4 row (code 3).
const tagPAPER_CODE& GetPaperCode(unsigned char byPaperType);
// The row whose name (or second name) is pszName; the default 6 x 4 row
// for null or a name the table does not know.
// The row of a page-size name, or null when the table has no such name.
const tagPAPER_CODE* FindKnownPaper(const char* pszName);
const tagPAPER_CODE& FindPaperByName(const char* pszName);
// Pages that fill one sheet: 2 for split and two-up sheets, else 1.
inline unsigned PagesPerSheet(const tagPAPER_CODE& Paper)
{
    return Paper.eKind == ESheetKind::Single ? 1u : 2u;
}
