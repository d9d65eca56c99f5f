#pragma once

#include "base/Bitmap.h"
#include "base/PaperTable.h"

// How the pages of a paper code go onto printer sheets, and what the
// printer is told about the sheet: the paper table's row of the code.
using tagSHEET_LAYOUT = tagPAPER_CODE;

// The layout of a paper code. A code the printer table does not know gets
// the layout of the default 6 x 4 paper (1844 x 1240, print size 0).
const tagSHEET_LAYOUT& GetSheetLayout(unsigned char byPaperType);

// Test seam: while one lives, GetSheetLayout answers the paper code of the
// layout given with that layout (not copied: it must outlive the object),
// on the thread that made it. A sheet of a few lines then goes through the
// whole job (composition, adjustments, sharpening, conversion, the printer
// job) in well under a millisecond, for the fuzzers. The next one made on
// the thread takes over until it ends.
class CSheetLayoutOverride {
public:
    explicit CSheetLayoutOverride(const tagSHEET_LAYOUT& Layout);
    ~CSheetLayoutOverride();
    CSheetLayoutOverride(const CSheetLayoutOverride&) = delete;
    CSheetLayoutOverride& operator=(const CSheetLayoutOverride&) = delete;

private:
    const tagSHEET_LAYOUT* m_pPrevious;
};

// Fills lines [lFirstLine, lFirstLine + lLines) of a 24-bit canvas white.
void FillCanvasWhite(tagBITMAP& Canvas, long lFirstLine, long lLines);

// Copies a 24-bit page into the lLines canvas lines from lFirstLine on,
// centred horizontally: a narrower page is copied whole with equal margins
// left and right, a wider page loses equal parts at both sides. At most
// lLines page lines are copied; canvas lines the page does not reach, and
// the margins, keep what they held. Nothing outside the canvas region or the
// page is read or written.
void PlacePageCentred(tagBITMAP& Canvas, long lFirstLine, long lLines, const tagBITMAP& Page);

// True when the descriptor describes 24-bit pixels the job can read.
bool IsUsablePage(const tagBITMAP& Page);

// True when a usable page has exactly the layout's canvas geometry (width,
// height, unpadded lines): placed on the canvas it would cover all of it.
bool IsSheetSized(const tagBITMAP& Page, const tagSHEET_LAYOUT& Layout);
