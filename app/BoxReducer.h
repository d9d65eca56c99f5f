#pragma once

#include <cstddef>
#include <utility>
#include <vector>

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
