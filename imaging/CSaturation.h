#pragma once

#include <cstdint>
#include <memory>

// Colour saturation of 24-bit images in the hue-saturation-lightness model:
// each pixel keeps its lightness and hue and gets the saturation that the
// saturation curve (built from one byte parameter, 128 neutral, 0 grey, 255
// full) gives for its own.
class CSaturation {
public:
    CSaturation();
    ~CSaturation();

    CSaturation(const CSaturation&) = delete;
    CSaturation& operator=(const CSaturation&) = delete;

    void MemoryFree();
    // Creates the fixed tables and the curve; 1 when all three exist.
    int InitialParameter();
    // Builds the saturation curve for byParam; 0 when the tables cannot be
    // obtained.
    int MakeSaturationTable(unsigned char byParam);
    // Changes the saturation of every pixel; source and destination may be
    // the same buffer. Returns 1 when done, 0 when stopped by StopProcess or
    // refused (no curve built, fewer than 3 bytes a pixel, or a channel
    // offset outside the pixel; the image is then left as it was).
    int DoImageSaturation(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwLines,
                          unsigned long dwPixels, unsigned long dwBytesPerLine,
                          unsigned char byBytesPerPixel, unsigned char byFirst,
                          unsigned char bySecond, unsigned char byThird);
    void StopProcess();

    // Read access for tests.
    const int64_t* GetChromaScale() const { return m_pChromaScale.get(); }
    const double* GetLightInverse() const { return m_pLightInverse.get(); }
    const double* GetSaturationCurve() const { return m_pSaturationCurve.get(); }

private:
    std::unique_ptr<int64_t[]> m_pChromaScale;      // 256 entries
    std::unique_ptr<double[]> m_pLightInverse;      // 511 entries
    std::unique_ptr<double[]> m_pSaturationCurve;   // 256 entries
    volatile unsigned char m_bStop;
    bool m_bCurveBuilt = false;
    // m / k for every chroma k (2..255) and offset m (0..k), row k starting
    // at entry k * (k + 1) / 2: the same correctly rounded quotients the
    // pixel rule divides out, looked up instead.
    std::unique_ptr<double[]> m_pMiddleShare;
    // The new largest value for every largest H and smallest L of a pixel
    // (it depends on them alone), at H (H + 1) / 2 + L: (l / 2) (S + 1) or
    // 255 S + (1 - S) l / 2 with the lightness sum l and the curve's S, or
    // l / 2 for a pixel that turns grey (the smallest then comes out as
    // l - l / 2 = l / 2 too, and the middle as that plus share * 0).
    // Rebuilt with the curve.
    std::unique_ptr<double[]> m_pPairHigh;
};
