#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Puts a picture (or a page) onto a paper layout's pixels the way CUPS's
// imagetoraster does: a picture whose orientation (portrait or landscape)
// differs from the sheet's is turned a quarter turn rather than cropped,
// then scaled to fill the sheet (borderless: the longer side's excess is
// cut off equally at both ends) or to fit it (white margins). Square
// pictures and square sheets are never turned.

struct tagPAGE_FIT {
    bool bRotate = false;  // turned 90 degrees counter-clockwise
    double dScale = 0;     // destination pixels per source pixel; 0: nothing to place
    double dLeft = 0;      // where the scaled picture's left and top edges
    double dTop = 0;       // land, in destination pixels (negative: cropped)
};

tagPAGE_FIT ComputePageFit(long lSrcWidth, long lSrcHeight, long lDstWidth, long lDstHeight, bool bFill);

// 24-bit RGB pixels: the first of a line at pPixels + y * nStride.
struct tagRGB_IMAGE {
    const unsigned char* pPixels;
    long lWidth;
    long lHeight;
    std::size_t nStride;
};

// Averages blocks of nFactor x nFactor pixels of an RGB image, streamed one
// source line at a time, into an image a factor smaller (the last partial
// block of a line or column averages what it has). Used to bring a picture
// much larger than the sheet down while it is decoded, so it is never held
// whole.
class CBoxReducer {
public:
    // False when the sizes are unusable or memory is short.
    bool Start(long lSrcWidth, long lSrcHeight, int nFactor);
    // One source line, lSrcWidth RGB pixels; lines beyond the height are
    // ignored.
    void AddLine(const unsigned char* pLine);
    // The reduced image, complete once every source line was added.
    tagRGB_IMAGE Image() const;
    long Width() const { return m_lWidth; }
    long Height() const { return m_lHeight; }
    // Hands the reduced image's pixels over (the reducer is then empty).
    std::vector<unsigned char> TakePixels() { return std::move(m_Out); }

private:
    void FlushRow(long lLines);

    long m_lSrcWidth = 0;
    long m_lSrcHeight = 0;
    int m_nFactor = 1;
    long m_lWidth = 0;
    long m_lHeight = 0;
    long m_lLine = 0;                // source lines added
    std::vector<unsigned long> m_Sums;  // one row of block sums
    std::vector<unsigned char> m_Out;  // the reduced image
};

// Draws Src onto a lDstWidth x lDstHeight RGB page as Fit says, one line
// at a time, sampling bilinearly; a picture reduced to less than half is
// first averaged over whole source pixels, so a large picture does not
// alias. Pixels the picture does not cover are white. Src must stay valid
// while lines are drawn.
class CPageFitter {
public:
    // False when the geometry is unusable or memory is short.
    bool Prepare(const tagRGB_IMAGE& Src, const tagPAGE_FIT& Fit, long lDstWidth, long lDstHeight);
    // Line v of the page: lDstWidth RGB pixels at pOut.
    void DrawLine(long v, unsigned char* pOut) const;
    // Every line into a buffer of nStride bytes a line.
    void DrawAll(unsigned char* pDst, std::size_t nStride) const;

private:
    // Where one destination column (or line) samples its source axis: two
    // neighbouring source indexes and the second one's weight in 256ths.
    struct tagTAP {
        long lFirst = 0;
        long lSecond = 0;
        unsigned uWeight = 0;
        bool bInside = false;  // the picture covers this column (line)
    };
    static std::vector<tagTAP> MakeTaps(long lCount, double dOrigin, double dScale, long lSourceLength, bool bMirror);

    CBoxReducer m_Reducer;
    tagRGB_IMAGE m_Src{};
    bool m_bRotate = false;
    long m_lDstWidth = 0;
    long m_lDstHeight = 0;
    std::vector<tagTAP> m_Columns;
    std::vector<tagTAP> m_Lines;
};
