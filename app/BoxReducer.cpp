#include "app/BoxReducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool CBoxReducer::Start(long lSrcWidth, long lSrcHeight, int nFactor)
{
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || nFactor < 1)
        return false;
    m_lSrcWidth = lSrcWidth;
    m_lSrcHeight = lSrcHeight;
    m_nFactor = nFactor;
    m_lWidth = (lSrcWidth + nFactor - 1) / nFactor;
    m_lHeight = (lSrcHeight + nFactor - 1) / nFactor;
    m_lLine = 0;
    try {
        m_Sums.assign(3 * static_cast<std::size_t>(m_lWidth), 0);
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
        const long lColumns = std::min<long>(m_nFactor, m_lSrcWidth - x * m_nFactor);
        const unsigned long uCount = static_cast<unsigned long>(lColumns * lLines);
        for (int c = 0; c < 3; ++c) {
            unsigned long& uSum = m_Sums[3 * static_cast<std::size_t>(x) + c];
            pOut[3 * x + c] = static_cast<unsigned char>((uSum + uCount / 2) / uCount);
            uSum = 0;
        }
    }
}

tagRGB_IMAGE CBoxReducer::Image() const
{
    return tagRGB_IMAGE{m_Out.empty() ? nullptr : m_Out.data(), m_lWidth, m_lHeight,
                        3 * static_cast<std::size_t>(m_lWidth)};
}
