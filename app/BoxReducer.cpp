/*
 * Carries out CBoxReducer's streaming downscale. Start sizes the kept window and the reduced
 * image, derives the orientation flags, and allocates a one-row accumulator and the whole output.
 * AddLine adds each window line into the accumulator, and FlushRow averages a finished block row
 * and writes each pixel through ShownPixel to its oriented place. Start must come first and lines
 * must arrive in source order, as the window and block rows are found by counting them.
 */
#include "app/BoxReducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool CBoxReducer::Start(long lSrcWidth, long lSrcHeight, int nFactor, int nOrientation,
                        const tagREDUCE_WINDOW& Window)
{
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || nFactor < 1)
        return false;
    // The window, clipped to the source; an empty one is the whole source.
    m_lLeft = std::clamp(Window.lLeft, 0L, lSrcWidth - 1);
    m_lTop = std::clamp(Window.lTop, 0L, lSrcHeight - 1);
    const bool bWindow = Window.lWidth > 0 && Window.lHeight > 0;
    if (!bWindow)
        m_lLeft = m_lTop = 0;
    m_lSrcWidth = bWindow ? std::min(Window.lWidth, lSrcWidth - m_lLeft) : lSrcWidth;
    m_lSrcHeight = bWindow ? std::min(Window.lHeight, lSrcHeight - m_lTop) : lSrcHeight;
    m_lSrcLine = 0;
    m_nFactor = nFactor;
    // Sizes round up: a 1000-pixel window at factor 3 gives 334 columns, the last from one source
    // column.
    m_lWidth = (m_lSrcWidth + nFactor - 1) / nFactor;
    m_lHeight = (m_lSrcHeight + nFactor - 1) / nFactor;
    m_lLine = 0;
    // EXIF orientations: 2 mirrored, 3 turned a half, 4 flipped, 5
    // transposed, 6 turned a quarter clockwise, 7 transposed the other way,
    // 8 turned a quarter anticlockwise (the stored picture's first line is
    // the shown picture's right column under 6, its left column under 8).
    if (nOrientation < 1 || nOrientation > 8)
        nOrientation = 1;
    m_bTranspose = nOrientation >= 5;
    m_bMirrorX = nOrientation == 2 || nOrientation == 3 || nOrientation == 7 || nOrientation == 8;
    // Example: orientation 6 sets transpose and mirror Y, so stored row 0 lands in the last shown
    // column.
    m_bMirrorY = nOrientation == 3 || nOrientation == 4 || nOrientation == 6 || nOrientation == 7;
    try {
        m_Sums.assign(3 * static_cast<std::size_t>(m_lWidth), 0);
        // Starting at 255 leaves rows that are never flushed white.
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
    // Lines above the window are dropped; columns left of it skipped.
    if (m_lSrcLine++ < m_lTop)
        return;
    pLine += 3 * static_cast<std::size_t>(m_lLeft);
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
    // m_lLine is already counted, so minus one gives the block row just completed.
    const long lRow = (m_lLine - 1) / m_nFactor;
    for (long x = 0; x < m_lWidth; ++x) {
        const long lColumns = std::min<long>(m_nFactor, m_lSrcWidth - x * m_nFactor);
        const unsigned long uCount = static_cast<unsigned long>(lColumns * lLines);
        unsigned char* pOut = ShownPixel(x, lRow);
        for (int c = 0; c < 3; ++c) {
            unsigned long& uSum = m_Sums[3 * static_cast<std::size_t>(x) + c];
            // uCount counts the pixels actually summed, fewer in the last column, and adding
            // uCount / 2 rounds to nearest.
            pOut[c] = static_cast<unsigned char>((uSum + uCount / 2) / uCount);
            uSum = 0;
        }
    }
}

unsigned char* CBoxReducer::ShownPixel(long x, long y)
{
    const long lX = m_bMirrorX ? m_lWidth - 1 - x : x;
    const long lY = m_bMirrorY ? m_lHeight - 1 - y : y;
    const long lShownX = m_bTranspose ? lY : lX;
    const long lShownY = m_bTranspose ? lX : lY;
    // The stride is the shown width, which is the stored height when transposed.
    return m_Out.data() + 3 * (static_cast<std::size_t>(lShownY) * static_cast<std::size_t>(Width()) +
                               static_cast<std::size_t>(lShownX));
}

tagRGB_IMAGE CBoxReducer::Image() const
{
    return tagRGB_IMAGE{m_Out.empty() ? nullptr : m_Out.data(), Width(), Height(),
                        3 * static_cast<std::size_t>(Width())};
}
