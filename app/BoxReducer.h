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

// The part of a source image that is kept, in source pixels; an empty
// window keeps all of it.
struct tagREDUCE_WINDOW {
    long lLeft = 0;
    long lTop = 0;
    long lWidth = 0;
    long lHeight = 0;
};

// Averages blocks of nFactor x nFactor pixels of an RGB image, streamed one
// source line at a time, into an image a factor smaller (the last partial
// block of a line or column averages what it has). Used to bring a picture
// much larger than the sheet down while it is decoded, so it is never held
// whole.
//
// The reduced image can be written turned or mirrored as an EXIF
// orientation (1 to 8) says the stored picture is to be shown: each reduced
// pixel goes straight to its shown place, so a turned picture takes no
// more memory than an upright one. Only a window of the source may be kept
// (lines and columns outside it are dropped as they come).
class CBoxReducer {
public:
    // False when the sizes are unusable or memory is short. An orientation
    // outside 1..8 is taken as 1; the window is clipped to the source.
    bool Start(long lSrcWidth, long lSrcHeight, int nFactor, int nOrientation = 1,
               const tagREDUCE_WINDOW& Window = tagREDUCE_WINDOW());
    // One source line, lSrcWidth RGB pixels; lines beyond the height are
    // ignored.
    void AddLine(const unsigned char* pLine);
    // The reduced image as shown, complete once every source line was
    // added.
    tagRGB_IMAGE Image() const;
    long Width() const { return m_bTranspose ? m_lHeight : m_lWidth; }
    long Height() const { return m_bTranspose ? m_lWidth : m_lHeight; }
    // Hands the reduced image's pixels over (the reducer is then empty).
    std::vector<unsigned char> TakePixels() { return std::move(m_Out); }

private:
    void FlushRow(long lLines);
    // Where reduced pixel (x, y), as stored, is shown.
    unsigned char* ShownPixel(long x, long y);

    long m_lSrcWidth = 0;   // the window's size
    long m_lSrcHeight = 0;
    long m_lLeft = 0;       // the window in the source
    long m_lTop = 0;
    long m_lSrcLine = 0;    // source lines seen, in or out of the window
    int m_nFactor = 1;
    long m_lWidth = 0;   // the reduced image as stored
    long m_lHeight = 0;
    bool m_bTranspose = false;  // orientations 5 to 8 swap the sides
    bool m_bMirrorX = false;    // stored columns run right to left when shown
    bool m_bMirrorY = false;    // stored lines run bottom to top when shown
    long m_lLine = 0;                // source lines added
    std::vector<unsigned long> m_Sums;  // one row of block sums
    std::vector<unsigned char> m_Out;  // the reduced image
};
