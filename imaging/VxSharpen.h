#pragma once

#include <cstdint>
#include <memory>

// Luminance sharpening of 24-bit (or deeper) images: a 3x3 high-pass over
// the sum of the three channel bytes, a dead band, a gain and a limit; the
// same correction is added to the three channels of a pixel.
// What a sharpening did: a domain of its own, which no other code is
// compared with.
enum class ESharpenResult : unsigned long {
    Done = 0,
    NoMemory = 8,   // memory ran out: image unchanged
    BadImage = 13,  // 2 lines or fewer, or fewer than 3 bytes a pixel: unchanged
};

class CVxSharpen {
public:
    CVxSharpen();
    ~CVxSharpen();

    CVxSharpen(const CVxSharpen&) = delete;
    CVxSharpen& operator=(const CVxSharpen&) = delete;

    void MemoryFree();
    void SetBitsPerPixel(unsigned long dwBitsPerPixel);
    // Level 0..100: dead band, gain and limit. The correction tables are
    // built for the level; a sharpener kept across images keeps them while
    // the level stays the same.
    void SetLevel(unsigned char byLevel);
    // Done, BadImage when the image has 2 lines or fewer or fewer than 3
    // bytes a pixel, NoMemory when memory runs out (image unchanged in every
    // case but Done). Source and destination may be the same buffer.
    ESharpenResult DoSharpenImg(const unsigned char* pSrc, unsigned char* pDst,
                               unsigned long dwBytesPerLine, unsigned long dwWidth,
                               unsigned long dwHeight);
    void GetLineLight(const unsigned char* pLine, uint16_t* pLight);
    void DoSharpPerLine(const unsigned char* pSrc, unsigned char* pDst, const uint16_t* pAbove,
                        const uint16_t* pCentre, const uint16_t* pBelow);

    // Read access for tests.
    double GetGain() const { return m_dGain; }
    double GetThreshold() const { return m_dThreshold; }
    double GetLimit() const { return m_dLimit; }
    // What the last SharpenImage with this sharpener found (Done before
    // the first): its own result is always Done, so a caller that needs to
    // know that memory ran out asks here.
    ESharpenResult LastResult() const { return m_eLastResult; }

private:
    bool BuildCorrectionTable();

    double m_dGain;
    double m_dLimit;
    double m_dThreshold;
    std::unique_ptr<uint16_t[]> m_pLineLight;
    unsigned long m_nWidth;
    unsigned long m_nChannelStep;
    unsigned long m_nBytesPerPixel;
    unsigned long m_nDivisor;
    // The level the correction tables were built for, or -1.
    int m_nTableLevel = -1;
    ESharpenResult m_eLastResult = ESharpenResult::Done;
    friend ESharpenResult SharpenImage(CVxSharpen&, const unsigned char*, unsigned char*, unsigned long,
                                       unsigned long, unsigned long, unsigned char, unsigned long);

    // Correction for every value of the kernel's integer sum, indexed by the
    // sum + kKernelSpan; rebuilt by SetLevel.
    std::unique_ptr<double[]> m_pCorrection;
    // The same corrections as whole numbers for three-byte pixels (see
    // SharpenRow), built with m_pCorrection.
    std::unique_ptr<int8_t[]> m_pDelta;
};

// Sharpens an image at the level (above 100 acts as 100). Images of fewer
// than 24 bits per pixel are left unchanged. Always returns Done.
ESharpenResult SharpenImage(const unsigned char* pSrc, unsigned char* pDst,
                           unsigned long dwBytesPerLine, unsigned long dwWidth,
                           unsigned long dwHeight, unsigned char byLevel,
                           unsigned long dwBitsPerPixel);
// The same with a sharpener the caller keeps, so that images sharpened at
// one level (a job's sheets) build the correction tables once. The result
// is the same bytes.
ESharpenResult SharpenImage(CVxSharpen& Sharpen, const unsigned char* pSrc, unsigned char* pDst,
                           unsigned long dwBytesPerLine, unsigned long dwWidth,
                           unsigned long dwHeight, unsigned char byLevel,
                           unsigned long dwBitsPerPixel);
