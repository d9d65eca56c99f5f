/*
 * Chooses the sheet layout for a paper code and moves 24-bit pixel lines onto a sheet canvas.
 * GetSheetLayout first looks at a thread-local pointer that each CSheetLayoutOverride sets when it
 * is made and puts back when it ends. An override therefore reaches only its own thread, and the
 * one it replaced comes back afterwards. FillCanvasWhite and PlacePageCentred clip the lines asked
 * for to the canvas, and PlacePageCentred also to the page, before any memory is touched.
 */
#include "job/SheetLayout.h"

#include <algorithm>
#include <cstring>

namespace {

// The layout a CSheetLayoutOverride of this thread put in place; null: none.
thread_local const tagSHEET_LAYOUT* t_pOverride = nullptr;

}  // namespace

const tagSHEET_LAYOUT& GetSheetLayout(unsigned char byPaperType)
{
    // An override answers only its own paper code; any other code still comes from the paper
    // table.
    if (t_pOverride != nullptr && t_pOverride->byPaperType == byPaperType)
        return *t_pOverride;
    return GetPaperCode(byPaperType);
}

CSheetLayoutOverride::CSheetLayoutOverride(const tagSHEET_LAYOUT& Layout) : m_pPrevious(t_pOverride)
{
    t_pOverride = &Layout;
}

CSheetLayoutOverride::~CSheetLayoutOverride()
{
    t_pOverride = m_pPrevious;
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

bool IsSheetSized(const tagBITMAP& Page, const tagSHEET_LAYOUT& Layout)
{
    return IsUsablePage(Page) && Page.bmWidth == Layout.lWidth && Page.bmHeight == Layout.lHeight &&
           Page.bmWidthBytes == 3 * Page.bmWidth;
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
        // With a 1901-pixel page on an 1844-pixel canvas, 57 / 2 = 28 page pixels are skipped at
        // the left and 29 are cut at the right.
        lSrcX = (Page.bmWidth - Canvas.bmWidth) / 2;
        lPixels = Canvas.bmWidth;
    }
    const size_t nBytes = static_cast<size_t>(lPixels * 3);
    unsigned char* pDst = Canvas.bmBits + lFirstLine * Canvas.bmWidthBytes + lDstX * 3;
    // Copying always starts at the page's first line, so the page's top lands on canvas line
    // lFirstLine.
    const unsigned char* pSrc = Page.bmBits + lSrcX * 3;
    for (long i = 0; i < lLines; ++i) {
        std::memcpy(pDst, pSrc, nBytes);
        pDst += Canvas.bmWidthBytes;
        pSrc += Page.bmWidthBytes;
    }
}
