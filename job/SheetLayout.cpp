#include "job/SheetLayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Canvas heights and print-size codes by paper code. The split sheets print
// their lower half alone (after a rewind or at the end of an odd job) with
// the second pair of values.
constexpr tagSHEET_LAYOUT kLayouts[] = {
    {3, ESheetKind::Single, kSheetWidth, 1240, 0, 1240, 0, 0},
    {4, ESheetKind::Single, kSheetWidth, 1216, 0, 1216, 0, 0},
    {6, ESheetKind::Single, kSheetWidth, 2140, 2, 2140, 0, 0},
    {9, ESheetKind::Single, kSheetWidth, 2434, 3, 2434, 0, 0},
    {10, ESheetKind::Split, kSheetWidth, 2492, 17, 2492, 9, 1240},
    {11, ESheetKind::Split, kSheetWidth, 2492, 24, 2492, 16, 1240},
    {12, ESheetKind::Single, kSheetWidth, 2740, 6, 2740, 0, 0},
    {14, ESheetKind::Single, kSheetWidth, 2492, 7, 2492, 0, 0},
    {15, ESheetKind::Split, kSheetWidth, 2492, 7, 2492, 0, 1240},
    {17, ESheetKind::Single, kSheetWidth, 1248, 9, 1248, 0, 0},
    {20, ESheetKind::TwoUp, kSheetWidth, 2152, 11, 2152, 0, 0},
    {21, ESheetKind::Single, kSheetWidth, 1248, 16, 1248, 0, 0},
    {27, ESheetKind::Single, kSheetWidth, 1844, 21, 1844, 0, 0},
};

} // namespace

const tagSHEET_LAYOUT& GetSheetLayout(unsigned char byPaperType)
{
    for (const tagSHEET_LAYOUT& Layout : kLayouts)
        if (Layout.byPaperType == byPaperType)
            return Layout;
    return kLayouts[0];
}

void FillCanvasWhite(tagBITMAP& Canvas, long lFirstLine, long lLines)
{
    if (Canvas.bmBits == nullptr || lFirstLine < 0 || lLines <= 0 || lFirstLine >= Canvas.bmHeight)
        return;
    long lEnd = std::min(lFirstLine + lLines, static_cast<long>(Canvas.bmHeight));
    std::memset(Canvas.bmBits + lFirstLine * Canvas.bmWidthBytes, 255,
                static_cast<size_t>((lEnd - lFirstLine) * Canvas.bmWidthBytes));
}

bool IsUsablePage(const tagBITMAP& Page)
{
    return Page.bmWidth > 0 && Page.bmHeight > 0 && Page.bmBits != nullptr && Page.bmBitsPixel == 24 &&
           Page.bmWidthBytes >= 3 * Page.bmWidth;
}

void PlacePageCentred(tagBITMAP& Canvas, long lFirstLine, long lLines, const tagBITMAP& Page)
{
    if (!IsUsablePage(Page) || Canvas.bmBits == nullptr || lFirstLine < 0)
        return;
    lLines = std::min(lLines, static_cast<long>(Canvas.bmHeight) - lFirstLine);
    lLines = std::min(lLines, static_cast<long>(Page.bmHeight));
    if (lLines <= 0)
        return;

    // Offset (canvas width - page width) / 2, rounded toward zero: an odd
    // leftover pixel goes to the right margin, or is cut from the right.
    long lSrcX = 0, lDstX = 0, lPixels = 0;
    if (Page.bmWidth <= Canvas.bmWidth) {
        lDstX = (Canvas.bmWidth - Page.bmWidth) / 2;
        lPixels = Page.bmWidth;
    } else {
        lSrcX = (Page.bmWidth - Canvas.bmWidth) / 2;
        lPixels = Canvas.bmWidth;
    }
    const size_t nBytes = static_cast<size_t>(lPixels * 3);
    unsigned char* pDst = Canvas.bmBits + lFirstLine * Canvas.bmWidthBytes + lDstX * 3;
    const unsigned char* pSrc = Page.bmBits + lSrcX * 3;
    for (long i = 0; i < lLines; ++i) {
        std::memcpy(pDst, pSrc, nBytes);
        pDst += Canvas.bmWidthBytes;
        pSrc += Page.bmWidthBytes;
    }
}
