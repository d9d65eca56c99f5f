/*
 * Places an RGB picture onto a page raster. ComputePageFit picks the quarter turn, the scale and
 * the offsets. CPageFitter::Prepare turns that fit into taps for each column and each line, first
 * shrinking the source through the fitter's own CBoxReducer when the scale is under one half.
 * DrawLine then samples every destination pixel bilinearly from its two taps, so Prepare must
 * succeed before any line is drawn. A reduced source lives in the fitter's reducer until the next
 * Prepare restarts it.
 */
#include "app/PageFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

tagPAGE_FIT ComputePageFit(long lSrcWidth, long lSrcHeight, long lDstWidth, long lDstHeight, bool bFill)
{
    tagPAGE_FIT Fit;
    // A non-positive size on either side returns the default fit, whose dScale of 0 means nothing
    // to place.
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || lDstWidth <= 0 || lDstHeight <= 0)
        return Fit;
    // The picture turns only when both shapes are oblong and their orientations differ: a 4000 x
    // 3000 picture on a 2400 x 3600 sheet turns and lies as 3000 x 4000.
    Fit.bRotate = lSrcWidth != lSrcHeight && lDstWidth != lDstHeight &&
                  (lSrcWidth > lSrcHeight) != (lDstWidth > lDstHeight);
    // The picture as it lies on the sheet.
    const double dWidth = static_cast<double>(Fit.bRotate ? lSrcHeight : lSrcWidth);
    const double dHeight = static_cast<double>(Fit.bRotate ? lSrcWidth : lSrcHeight);
    const double dScaleX = static_cast<double>(lDstWidth) / dWidth;
    const double dScaleY = static_cast<double>(lDstHeight) / dHeight;
    // In that example the scales are 2400/3000 = 0.8 and 3600/4000 = 0.9. Fit takes 0.8, giving
    // dLeft 0 and dTop (3600 - 3200) / 2 = 200. Fill takes 0.9, giving dLeft (2400 - 2700) / 2 =
    // -150 and dTop 0.
    Fit.dScale = bFill ? std::max(dScaleX, dScaleY) : std::min(dScaleX, dScaleY);
    Fit.dLeft = (static_cast<double>(lDstWidth) - dWidth * Fit.dScale) / 2;
    Fit.dTop = (static_cast<double>(lDstHeight) - dHeight * Fit.dScale) / 2;
    return Fit;
}

// dCoord(i) = (i + 0.5 - dOrigin) / dScale is the continuous source
// coordinate of destination pixel i's centre (source pixel k spans
// [k, k + 1)); bMirror reads it from the far end (the turned picture's
// source columns run against the sheet's lines).
std::vector<CPageFitter::tagTAP> CPageFitter::MakeTaps(long lCount, double dOrigin, double dScale, long lSourceLength,
                                                       bool bMirror)
{
    std::vector<tagTAP> Taps(static_cast<std::size_t>(lCount));
    const double dLength = static_cast<double>(lSourceLength);
    for (long i = 0; i < lCount; ++i) {
        // With dScale 2 and dOrigin 0, destination pixel 3 has its centre at 3.5 / 2 = 1.75;
        // mirrored against a length of 10, that becomes 8.25.
        double dCoord = (static_cast<double>(i) + 0.5 - dOrigin) / dScale;
        if (bMirror)
            dCoord = dLength - dCoord;
        tagTAP& Tap = Taps[static_cast<std::size_t>(i)];
        Tap.bInside = dCoord >= 0 && dCoord < dLength;
        // Centres are at k + 0.5: interpolate between the two around it.
        const double dPos = dCoord - 0.5;
        const double dFloor = std::floor(dPos);
        // Clamping the floor to [-1, length] before the cast keeps a huge coordinate from
        // overflowing long. For 1.75, dPos is 1.25, so lFirst is 1 with weight round(0.25 * 256) =
        // 64 toward index 2.
        long lFirst = static_cast<long>(std::max(-1.0, std::min(dFloor, dLength)));
        unsigned uWeight = static_cast<unsigned>(std::lround((dPos - dFloor) * 256.0));
        // Before the first centre (dPos -0.25 floors to -1) and past the last centre, the edge
        // pixel is used alone with weight 0, repeating the border.
        if (lFirst < 0) {
            lFirst = 0;
            uWeight = 0;
        }
        if (lFirst >= lSourceLength - 1) {
            lFirst = lSourceLength - 1;
            uWeight = 0;
        }
        Tap.lFirst = lFirst;
        Tap.lSecond = std::min(lFirst + 1, lSourceLength - 1);
        // Rounding a fraction above 255.5/256 gives 256, which puts the whole weight on the second
        // index; the cap keeps it at that.
        Tap.uWeight = std::min(uWeight, 256u);
    }
    return Taps;
}

bool CPageFitter::Prepare(const tagRGB_IMAGE& Source, const tagPAGE_FIT& FitIn, long lDstWidth, long lDstHeight)
{
    // The negated scale test also rejects NaN; the stride must hold 3 bytes for each pixel.
    if (Source.pPixels == nullptr || Source.lWidth <= 0 || Source.lHeight <= 0 ||
        Source.nStride < 3 * static_cast<std::size_t>(Source.lWidth) || !(FitIn.dScale > 0) || lDstWidth <= 0 ||
        lDstHeight <= 0)
        return false;

    // A reduction to less than half first averages whole blocks: bilinear
    // sampling alone would skip most source pixels and alias.
    m_Src = Source;
    tagPAGE_FIT Fit = FitIn;
    if (Fit.dScale < 0.5) {
        // nFactor is 1/scale truncated: a scale of 0.2 reduces by 5 and then samples at 1.0, while
        // 0.3 reduces by 3 and samples at 0.9, so unless the 4096 cap applies the sampling scale
        // lands above one half.
        const int nFactor = static_cast<int>(std::min(1.0 / Fit.dScale, 4096.0));
        if (!m_Reducer.Start(Source.lWidth, Source.lHeight, nFactor))
            return false;
        // Every source line is pushed through here, and m_Src then points into m_Reducer's pixels.
        for (long y = 0; y < Source.lHeight; ++y)
            m_Reducer.AddLine(Source.pPixels + static_cast<std::size_t>(y) * Source.nStride);
        m_Src = m_Reducer.Image();
        Fit.dScale *= nFactor;
    }

    // Turned counter-clockwise, the source's top edge lies along the
    // sheet's left edge: sheet columns walk the source's lines, sheet lines
    // walk its columns from the right.
    m_bRotate = Fit.bRotate;
    m_lDstWidth = lDstWidth;
    m_lDstHeight = lDstHeight;
    try {
        // Columns always use dLeft and lines dTop; the turn changes only which source axis each
        // one walks, and it mirrors the lines.
        m_Columns = MakeTaps(lDstWidth, Fit.dLeft, Fit.dScale, m_bRotate ? m_Src.lHeight : m_Src.lWidth, false);
        m_Lines = MakeTaps(lDstHeight, Fit.dTop, Fit.dScale, m_bRotate ? m_Src.lWidth : m_Src.lHeight, m_bRotate);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CPageFitter::DrawLine(long v, unsigned char* pOut) const
{
    if (v < 0 || v >= m_lDstHeight || pOut == nullptr)
        return;
    const tagTAP& Line = m_Lines[static_cast<std::size_t>(v)];
    for (long u = 0; u < m_lDstWidth; ++u, pOut += 3) {
        const tagTAP& Column = m_Columns[static_cast<std::size_t>(u)];
        // A pixel is covered only when both its column and its line are inside the picture, so a
        // fit's margins stay white.
        if (!Line.bInside || !Column.bInside) {
            pOut[0] = pOut[1] = pOut[2] = 255;
            continue;
        }
        // X taps pick source columns, Y taps source lines.
        const tagTAP& X = m_bRotate ? Line : Column;
        const tagTAP& Y = m_bRotate ? Column : Line;
        const unsigned char* pRow0 = m_Src.pPixels + static_cast<std::size_t>(Y.lFirst) * m_Src.nStride;
        const unsigned char* pRow1 = m_Src.pPixels + static_cast<std::size_t>(Y.lSecond) * m_Src.nStride;
        const std::size_t nX0 = 3 * static_cast<std::size_t>(X.lFirst);
        const std::size_t nX1 = 3 * static_cast<std::size_t>(X.lSecond);
        // Example: neighbours 0 and 255 with uWx 64 and uWy 0 give uTop 16320, then (16320 * 256 +
        // 32768) >> 16 = 64, which is 63.75 rounded. The largest sum, 255 * 65536 + 32768, fits in
        // 32 bits.
        const unsigned uWx = X.uWeight, uWy = Y.uWeight;
        for (int c = 0; c < 3; ++c) {
            const unsigned uTop = pRow0[nX0 + c] * (256 - uWx) + pRow0[nX1 + c] * uWx;
            const unsigned uBottom = pRow1[nX0 + c] * (256 - uWx) + pRow1[nX1 + c] * uWx;
            // Weights of 256ths twice: 16 fractional bits, rounded.
            pOut[c] = static_cast<unsigned char>((uTop * (256 - uWy) + uBottom * uWy + 32768) >> 16);
        }
    }
}

void CPageFitter::DrawAll(unsigned char* pDst, std::size_t nStride) const
{
    for (long v = 0; v < m_lDstHeight; ++v)
        DrawLine(v, pDst + static_cast<std::size_t>(v) * nStride);
}

bool CBoxReducer::Start(long lSrcWidth, long lSrcHeight, int nFactor)
{
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || nFactor < 1)
        return false;
    m_lSrcWidth = lSrcWidth;
    m_lSrcHeight = lSrcHeight;
    m_nFactor = nFactor;
    // Block counts round up: a width of 4001 with factor 5 gives 801 blocks.
    m_lWidth = (lSrcWidth + nFactor - 1) / nFactor;
    m_lHeight = (lSrcHeight + nFactor - 1) / nFactor;
    m_lLine = 0;
    try {
        m_Sums.assign(3 * static_cast<std::size_t>(m_lWidth), 0);
        // The output starts white, so rows never flushed stay white.
        m_Out.assign(3 * static_cast<std::size_t>(m_lWidth) * static_cast<std::size_t>(m_lHeight), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CBoxReducer::AddLine(const unsigned char* pLine)
{
    if (m_Sums.empty() || m_lLine >= m_lSrcHeight || pLine == nullptr)
        return;
    for (long x = 0; x < m_lSrcWidth; ++x) {
        unsigned long* pSum = &m_Sums[3 * static_cast<std::size_t>(x / m_nFactor)];
        pSum[0] += pLine[3 * x];
        pSum[1] += pLine[3 * x + 1];
        pSum[2] += pLine[3 * x + 2];
    }
    ++m_lLine;
    const long lInRow = m_lLine % m_nFactor;
    if (lInRow == 0)
        FlushRow(m_nFactor);
    else if (m_lLine == m_lSrcHeight)
        FlushRow(lInRow);
}

void CBoxReducer::FlushRow(long lLines)
{
    const long lRow = (m_lLine - 1) / m_nFactor;
    unsigned char* pOut = m_Out.data() + 3 * static_cast<std::size_t>(lRow) * static_cast<std::size_t>(m_lWidth);
    for (long x = 0; x < m_lWidth; ++x) {
        // The last block may be narrower: at width 4001 with factor 5, block 800 has 1 column, so
        // it divides by 1 * lLines.
        const long lColumns = std::min<long>(m_nFactor, m_lSrcWidth - x * m_nFactor);
        const unsigned long uCount = static_cast<unsigned long>(lColumns * lLines);
        for (int c = 0; c < 3; ++c) {
            unsigned long& uSum = m_Sums[3 * static_cast<std::size_t>(x) + c];
            // Adding half the count rounds to nearest; clearing the sum readies it for the next
            // block row.
            pOut[3 * x + c] = static_cast<unsigned char>((uSum + uCount / 2) / uCount);
            uSum = 0;
        }
    }
}

tagRGB_IMAGE CBoxReducer::Image() const
{
    // A view of m_Out, null before Start or after TakePixels, and valid only while m_Out is
    // unchanged.
    return tagRGB_IMAGE{m_Out.empty() ? nullptr : m_Out.data(), m_lWidth, m_lHeight,
                        3 * static_cast<std::size_t>(m_lWidth)};
}
