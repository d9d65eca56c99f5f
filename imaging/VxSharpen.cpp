#include "imaging/VxSharpen.h"

#include <cstring>
#include <cmath>
#include <new>

#include "imaging/SheetKernels.h"

namespace {

// The kernel's integer sum 12 Z - K - 2 N spans -12 * 765 .. 12 * 765.
constexpr long kKernelSpan = 12 * 765;
constexpr long kCorrectionEntries = 2 * kKernelSpan + 1;

// The whole number d with clamp(v + d, 0, 255) equal to the byte the rule
// gives for every byte v: v + e clamped to 0..255 and rounded half up,
// i.e. d = floor(e + 0.5). The sum v + e and the added 0.5 are rounded to
// double, by at most 2^-44 here (|v + e| < 512), so the rule's byte is
// v + d whenever the fraction of e is not within a hair of one half (an
// exact half is exact in every step). For those few e there is no such d:
// kSharpenExactOnly sends the pixel to the floating-point rule.
int8_t WholeCorrection(double e)
{
    const double dFloor = std::floor(e);
    const double dFraction = e - dFloor;   // exact
    if (dFraction != 0.5 && std::fabs(dFraction - 0.5) < 0x1p-30)
        return kSharpenExactOnly;
    // |e| <= 96 / 3 + 32: the whole number fits a byte.
    return static_cast<int8_t>(static_cast<int>(dFloor) + (dFraction >= 0.5 ? 1 : 0));
}

}  // namespace

CVxSharpen::CVxSharpen()
    : m_dGain(0.0), m_dLimit(0.0), m_dThreshold(255.0), m_pLineLight(nullptr), m_nWidth(0),
      m_nChannelStep(1), m_nBytesPerPixel(3), m_nDivisor(12)
{
}

CVxSharpen::~CVxSharpen()
{
    MemoryFree();
    m_pCorrection.reset();
}

void CVxSharpen::MemoryFree()
{
    m_pLineLight.reset();
}

void CVxSharpen::SetBitsPerPixel(unsigned long dwBitsPerPixel)
{
    m_nBytesPerPixel = dwBitsPerPixel / 8;
}

void CVxSharpen::SetLevel(unsigned char byLevel)
{
    m_nDivisor = 12;
    const double x = byLevel / 100.0;
    m_dGain = ((5.0 - 2.0) * x) / 3.0 + 2.0;
    m_dThreshold = ((16.0 - 8.0) * (1.0 - x)) * 3.0 + 8.0;
    m_dLimit = ((96.0 - 32.0) * x) / 3.0 + 32.0;
    // The tables depend on the level alone (the divisor is always 12).
    if (m_nTableLevel == byLevel && m_pCorrection && m_pDelta)
        return;
    m_nTableLevel = BuildCorrectionTable() ? byLevel : -1;
}

// The correction depends on the kernel's integer sum alone, so it is worked
// out once per level for every possible sum: e = sum / divisor; inside the
// dead band (strictly) 0; else moved toward 0 by the threshold, times the
// gain, limited to +-limit. A correction of 0 leaves a byte as it is
// (v + 0.5 truncated), exactly like copying it.
bool CVxSharpen::BuildCorrectionTable()
{
    if (m_pCorrection == nullptr) {
        m_pCorrection.reset(new (std::nothrow) double[kCorrectionEntries]);
        if (m_pCorrection == nullptr)
            return false;
    }
    if (!m_pDelta) {
        m_pDelta.reset(new (std::nothrow) int8_t[kCorrectionEntries]);
        if (!m_pDelta) {
            // No half-built tables: a later image builds both again.
            m_pCorrection.reset();
            return false;
        }
    }
    const double dDivisor = static_cast<double>(m_nDivisor);
    // Each rounding step is monotonic, so e grows with |n| on either side of
    // 0: once a sum reaches the limit, every sum beyond it does too. The
    // walk goes outward from 0 and fills the clamped rest at once (most of
    // the table at any level).
    const auto Entry = [&](long n) {
        double e = static_cast<double>(n) / dDivisor;
        if (-m_dThreshold < e && e < m_dThreshold) {
            e = 0.0;
        } else {
            e = e > 0 ? e - m_dThreshold : e + m_dThreshold;
            e *= m_dGain;
            if (e > m_dLimit)
                e = m_dLimit;
            else if (e < -m_dLimit)
                e = -m_dLimit;
        }
        return e;
    };
    for (const long lSign : {1L, -1L}) {
        for (long k = 0; k <= kKernelSpan; ++k) {
            const long n = lSign * k;
            const double e = Entry(n);
            m_pCorrection[n + kKernelSpan] = e;
            m_pDelta[n + kKernelSpan] = WholeCorrection(e);
            if (e == lSign * m_dLimit && k < kKernelSpan) {
                const int8_t byDelta = WholeCorrection(e);
                for (long j = k + 1; j <= kKernelSpan; ++j) {
                    m_pCorrection[lSign * j + kKernelSpan] = e;
                    m_pDelta[lSign * j + kKernelSpan] = byDelta;
                }
                break;
            }
        }
    }
    return true;
}

void CVxSharpen::GetLineLight(const unsigned char* pLine, uint16_t* pLight)
{
    const unsigned long nStep = m_nChannelStep, nBpp = m_nBytesPerPixel;
    const unsigned char* p = pLine;
    for (unsigned long i = 0; i < m_nWidth; ++i, p += nBpp)
        pLight[i + 1] = static_cast<uint16_t>(p[0] + p[nStep] + p[2 * nStep]);
    pLight[0] = pLight[1];
    pLight[m_nWidth + 1] = pLight[m_nWidth];
}

void CVxSharpen::DoSharpPerLine(const unsigned char* pSrc, unsigned char* pDst,
                                const uint16_t* pAbove, const uint16_t* pCentre,
                                const uint16_t* pBelow)
{
    if (m_pCorrection == nullptr && !BuildCorrectionTable())
        return;
    const double* __restrict pCorr = m_pCorrection.get() + kKernelSpan;
    const unsigned long nStep = m_nChannelStep, nBpp = m_nBytesPerPixel;
    for (unsigned long i = 0; i < m_nWidth; ++i, pSrc += nBpp, pDst += nBpp) {
        const long Z = pCentre[i + 1];
        const long K = long(pAbove[i]) + pAbove[i + 2] + pBelow[i] + pBelow[i + 2];
        const long N = long(pAbove[i + 1]) + pCentre[i] + pCentre[i + 2] + pBelow[i + 1];
        const double e = pCorr[12 * Z - K - 2 * N];
        // Read all three bytes before writing, for in-place use.
        const unsigned char c0 = pSrc[0], c1 = pSrc[nStep], c2 = pSrc[2 * nStep];
        const unsigned char aIn[3] = {c0, c1, c2};
        unsigned char aOut[3];
        for (int c = 0; c < 3; ++c) {
            const double v = aIn[c] + e;
            aOut[c] = v > 255.0 ? 255 : v < 0.0 ? 0 : static_cast<unsigned char>(static_cast<int>(v + 0.5));
        }
        pDst[0] = aOut[0];
        pDst[nStep] = aOut[1];
        pDst[2 * nStep] = aOut[2];
    }
}

ESharpenResult CVxSharpen::DoSharpenImg(const unsigned char* pSrc, unsigned char* pDst,
                                       unsigned long dwBytesPerLine, unsigned long dwWidth,
                                       unsigned long dwHeight)
{
    if (dwHeight <= 2)
        return ESharpenResult::BadImage;
    // Three channel bytes are read at every pixel: fewer than three bytes a
    // pixel cannot be sharpened.
    if (m_nBytesPerPixel < 3 || pSrc == nullptr || pDst == nullptr)
        return ESharpenResult::BadImage;
    if (m_pCorrection == nullptr && !BuildCorrectionTable())
        return ESharpenResult::NoMemory;

    m_nWidth = dwWidth;
    MemoryFree();
    const unsigned long nLine = dwWidth + 2;
    m_pLineLight.reset(new (std::nothrow) uint16_t[3 * nLine]);
    if (m_pLineLight == nullptr)
        return ESharpenResult::NoMemory;
    uint16_t* pAbove = m_pLineLight.get();
    uint16_t* pCentre = m_pLineLight.get() + nLine;
    uint16_t* pBelow = m_pLineLight.get() + 2 * nLine;

    if (m_nBytesPerPixel == 3 && m_nChannelStep == 1 && m_pDelta) {
        // Three-byte pixels: the row kernels, with the same rotation of
        // luminance lines as below.
        LightRow(pSrc, dwWidth, pAbove);
        std::memcpy(pCentre, pAbove, nLine * sizeof(uint16_t));
        LightRow(pSrc + dwBytesPerLine, dwWidth, pBelow);
        for (unsigned long r = 0; r < dwHeight; ++r) {
            SharpenRow(pSrc, pDst, dwWidth, pAbove, pCentre, pBelow, m_pDelta.get(), m_pCorrection.get(), kKernelSpan);
            pSrc += dwBytesPerLine;
            pDst += dwBytesPerLine;
            uint16_t* pFree = pAbove;
            pAbove = pCentre;
            pCentre = pBelow;
            // The last line is its own line below.
            if (r + 2 < dwHeight) {
                pBelow = pFree;
                LightRow(pSrc + dwBytesPerLine, dwWidth, pBelow);
            }
        }
        MemoryFree();
        return ESharpenResult::Done;
    }

    GetLineLight(pSrc, pAbove);
    std::memcpy(pCentre, pAbove, nLine * sizeof(uint16_t));
    GetLineLight(pSrc + dwBytesPerLine, pBelow);

    // The three lines rotate instead of being copied up: the line above
    // takes the old centre, the centre the old below, and the old above is
    // refilled as the new below.
    for (unsigned long r = 0; r + 2 < dwHeight; ++r) {
        DoSharpPerLine(pSrc, pDst, pAbove, pCentre, pBelow);
        uint16_t* pFree = pAbove;
        pAbove = pCentre;
        pCentre = pBelow;
        pBelow = pFree;
        pSrc += dwBytesPerLine;
        pDst += dwBytesPerLine;
        GetLineLight(pSrc + dwBytesPerLine, pBelow);
    }
    // The last two lines: the line below is not refilled, so the last line
    // uses its own luminance as the line below.
    for (int n = 0; n < 2; ++n) {
        DoSharpPerLine(pSrc, pDst, pAbove, pCentre, pBelow);
        pAbove = pCentre;
        pCentre = pBelow;
        pSrc += dwBytesPerLine;
        pDst += dwBytesPerLine;
    }

    MemoryFree();
    return ESharpenResult::Done;
}

ESharpenResult SharpenImage(const unsigned char* pSrc, unsigned char* pDst,
                           unsigned long dwBytesPerLine, unsigned long dwWidth,
                           unsigned long dwHeight, unsigned char byLevel,
                           unsigned long dwBitsPerPixel)
{
    CVxSharpen sharpen;
    return SharpenImage(sharpen, pSrc, pDst, dwBytesPerLine, dwWidth, dwHeight, byLevel, dwBitsPerPixel);
}

ESharpenResult SharpenImage(CVxSharpen& Sharpen, const unsigned char* pSrc, unsigned char* pDst,
                           unsigned long dwBytesPerLine, unsigned long dwWidth,
                           unsigned long dwHeight, unsigned char byLevel,
                           unsigned long dwBitsPerPixel)
{
    Sharpen.SetBitsPerPixel(dwBitsPerPixel);
    if (byLevel > 100)
        byLevel = 100;
    Sharpen.SetLevel(byLevel);
    // Fewer than 24 bits a pixel are refused inside (image unchanged).
    Sharpen.m_eLastResult = Sharpen.DoSharpenImg(pSrc, pDst, dwBytesPerLine, dwWidth, dwHeight);
    return ESharpenResult::Done;
}
