/*
 * Raises the colour saturation of interleaved pixels while keeping each pixel's lightness, the sum
 * of its largest and smallest channel. MakeSaturationTable must run first: it allocates the lookup
 * tables once through InitialParameter, then fills the 256-entry curve for a parameter and a table
 * of the new largest value for each (largest, smallest) pair. DoImageSaturation maps each pixel's
 * chroma and lightness to a curve index, pushes the largest and smallest apart by the curve value,
 * and puts the middle channel at its old relative place between them. StopProcess sets a flag that
 * the image pass checks after each line.
 */
#include "imaging/CSaturation.h"

#include <new>

#include "imaging/SheetKernels.h"

CSaturation::CSaturation()
    : m_pChromaScale(nullptr), m_pLightInverse(nullptr), m_pSaturationCurve(nullptr), m_bStop(0)
{
}

CSaturation::~CSaturation()
{
    MemoryFree();
}

// Clears m_bCurveBuilt along with the tables, so DoImageSaturation refuses until
// MakeSaturationTable runs again.
void CSaturation::MemoryFree()
{
    m_pChromaScale.reset();
    m_pLightInverse.reset();
    m_pSaturationCurve.reset();
    m_pMiddleShare.reset();
    m_pPairHigh.reset();
    m_bCurveBuilt = false;
}

// Allocates each table only when it is absent, so later calls keep the fixed tables; returns 0 if
// any allocation fails, leaving the earlier tables in place.
int CSaturation::InitialParameter()
{
    if (m_pChromaScale == nullptr) {
        m_pChromaScale.reset(new (std::nothrow) int64_t[256]);
        if (m_pChromaScale == nullptr)
            return 0;
        // Entries 0 and 1 are both 0: chroma 0 and 1 give saturation index 0.
        m_pChromaScale[0] = 0;
        for (int i = 1; i < 256; ++i)
            m_pChromaScale[i] = 255 * (i - 1);
    }
    if (m_pLightInverse == nullptr) {
        m_pLightInverse.reset(new (std::nothrow) double[511]);
        if (m_pLightInverse == nullptr)
            return 0;
        // Sums 0 and 510 occur only with chroma 0, whose scale entry is 0, so these two values
        // never change the index.
        m_pLightInverse[0] = 1.0;
        m_pLightInverse[510] = 1.0;
        // Dividing by min(l, 510 - l) bounds the index: chroma never exceeds that minimum, so 255
        // * (k - 1) / min stays under 255.
        for (int l = 1; l <= 255; ++l)
            m_pLightInverse[l] = 1.0 / l;
        for (int l = 256; l <= 509; ++l)
            m_pLightInverse[l] = 1.0 / (510 - l);
    }
    if (m_pMiddleShare == nullptr) {
        m_pMiddleShare.reset(new (std::nothrow) double[256 * 257 / 2]);
        if (m_pMiddleShare == nullptr)
            return 0;
        // Triangular layout: row k holds m / k for m = 0..k at k * (k + 1) / 2 + m; row 0 holds 0.
        for (int k = 0; k < 256; ++k)
            for (int m = 0; m <= k; ++m)
                m_pMiddleShare[k * (k + 1) / 2 + m] = k == 0 ? 0.0 : static_cast<double>(m) / static_cast<double>(k);
    }
    if (m_pSaturationCurve == nullptr) {
        m_pSaturationCurve.reset(new (std::nothrow) double[256]);
        if (m_pSaturationCurve == nullptr)
            return 0;
        // A new curve buffer holds no values until MakeSaturationTable fills it.
        m_bCurveBuilt = false;
    }
    return 1;
}

int CSaturation::MakeSaturationTable(unsigned char byParam)
{
    // Clears a stop left by an earlier pass, so a new table makes the image pass usable again.
    m_bStop = 0;
    if (InitialParameter() != 1)
        return 0;

    double* pCurve = m_pSaturationCurve.get();
    const int p = byParam;
    // Parameter 255 maps every nonzero index to 1, the strongest stretch; 0 maps all to 0, so
    // every pixel turns grey.
    if (p == 255) {
        pCurve[0] = 0.0;
        for (int j = 1; j < 256; ++j)
            pCurve[j] = 1.0;
    } else if (p == 0) {
        for (int j = 0; j < 256; ++j)
            pCurve[j] = 0.0;
    } else if (p >= 129) {
        // Above 128 the curve ramps to 1 over n steps and then stays there: p = 200 gives n = 111,
        // so index 55 gives about 0.495.
        const int n = 511 - 2 * p;
        for (int j = 0; j < 256; ++j)
            pCurve[j] = j < n ? static_cast<double>(j) / n : 1.0;
    } else if (p <= 127) {
        // Below 128 the curve is a line whose top falls with p: p = 64 gives j * 127 / 65536, at
        // most about 0.49.
        for (int j = 0; j < 256; ++j)
            pCurve[j] = static_cast<double>(j * (255 - 2 * (128 - p))) / 65536.0;
    } else {
        // Neutral: a running sum of the single-precision 1/255.
        const double dStep = static_cast<double>(1.0f / 255.0f);
        double dSum = 0.0;
        pCurve[0] = 0.0;
        for (int j = 1; j < 256; ++j) {
            dSum += dStep;
            pCurve[j] = dSum;
        }
    }
    // If this allocation fails, the image pass uses the per-pixel path; the table depends on the
    // curve, so it is refilled on every call.
    if (!m_pPairHigh)
        m_pPairHigh.reset(new (std::nothrow) double[256 * 257 / 2]);
    if (m_pPairHigh) {
        // The pixel rule's steps, in its order.
        for (unsigned H = 0; H < 256; ++H)
            for (unsigned L = 0; L <= H; ++L) {
                const unsigned l = H + L, k = H - L;
                const double dL = static_cast<double>(l);
                const double S = pCurve[static_cast<int>(m_pLightInverse[l] * static_cast<double>(m_pChromaScale[k]))];
                // Entry H * (H + 1) / 2 + L holds the unrounded new largest value, made with the
                // same expressions as the per-pixel branch.
                m_pPairHigh[H * (H + 1) / 2 + L] =
                    S < 0.00001 ? dL * 0.5 : l <= 254 ? (dL * 0.5) * (S + 1.0) : S * 255.0 + ((1.0 - S) * 0.5) * dL;
            }
    }
    m_bCurveBuilt = true;
    return 1;
}

// Only sets the flag; the image pass sees it at the end of the current line.
void CSaturation::StopProcess()
{
    m_bStop = 1;
}

int CSaturation::DoImageSaturation(const unsigned char* pSrc, unsigned char* pDst,
                                   unsigned long dwLines, unsigned long dwPixels,
                                   unsigned long dwBytesPerLine, unsigned char byBytesPerPixel,
                                   unsigned char byFirst, unsigned char bySecond,
                                   unsigned char byThird)
{
    // Refused: no curve yet, fewer than three bytes a pixel, or a channel
    // outside the pixel. The image is left as it was.
    if (!m_bCurveBuilt || m_pSaturationCurve == nullptr || m_pChromaScale == nullptr
        || m_pLightInverse == nullptr || m_pMiddleShare == nullptr || pSrc == nullptr || pDst == nullptr)
        return 0;
    // Channel indexes may repeat here; only the row kernel needs three distinct ones.
    if (byBytesPerPixel < 3 || byFirst >= byBytesPerPixel || bySecond >= byBytesPerPixel
        || byThird >= byBytesPerPixel)
        return 0;

    const int64_t* __restrict pChroma = m_pChromaScale.get();
    const double* __restrict pLightInv = m_pLightInverse.get();
    const double* __restrict pCurve = m_pSaturationCurve.get();
    const double* __restrict pShare = m_pMiddleShare.get();
    const unsigned f = byFirst, s = bySecond, t = byThird;

    // Three-byte pixels with three distinct channels: the row kernel.
    if (byBytesPerPixel == 3 && f != s && s != t && f != t && m_pPairHigh) {
        for (unsigned long y = 0; y < dwLines; ++y) {
            SaturateRow(pSrc + y * dwBytesPerLine, pDst + y * dwBytesPerLine, dwPixels, f, s, t,
                        m_pPairHigh.get(), pShare);
            // On a stop, the lines already done stay written and 0 is returned.
            if (m_bStop)
                return 0;
        }
        return 1;
    }

    for (unsigned long y = 0; y < dwLines; ++y) {
        const unsigned char* pS = pSrc + y * dwBytesPerLine;
        unsigned char* pD = pDst + y * dwBytesPerLine;
        for (unsigned long x = 0; x < dwPixels; ++x, pS += byBytesPerPixel, pD += byBytesPerPixel) {
            const unsigned a = pS[f], b = pS[s], c = pS[t];
            // Largest, middle and smallest value and where each lives.
            unsigned H, D, L, oH, oD, oL;
            // A tie picks either position; equal values still come out equal, because a middle
            // value equal to the largest or the smallest gets share 1 or 0.
            if (a > b) {
                if (a > c) {
                    H = a, oH = f;
                    if (b > c) D = b, oD = s, L = c, oL = t;
                    else D = c, oD = t, L = b, oL = s;
                } else {
                    H = c, oH = t, D = a, oD = f, L = b, oL = s;
                }
            } else {
                if (b > c) {
                    H = b, oH = s;
                    if (a > c) D = a, oD = f, L = c, oL = t;
                    else D = c, oD = t, L = a, oL = f;
                } else {
                    H = c, oH = t, D = b, oD = s, L = a, oL = f;
                }
            }

            const unsigned l = H + L;    // lightness sum 0..510
            const unsigned k = H - L;    // chroma 0..255
            const double dL = static_cast<double>(l);
            // Index 0..254: (1 / l or 1 / (510 - l)) * 255 * (k - 1).
            const int nIndex = static_cast<int>(pLightInv[l] * static_cast<double>(pChroma[k]));
            const double S = pCurve[nIndex];

            unsigned char byH, byD, byL;
            if (S < 0.00001) {
                // Grey at the pixel's lightness. Every curve has entry 0 = 0
                // and chroma 0 and 1 give index 0, so k < 2 always lands here.
                byH = byD = byL = static_cast<unsigned char>(static_cast<int>(dL * 0.5 + 0.5));
            } else {
                // Up to l = 254 the largest becomes (l/2)(1 + S); above that it moves from l/2
                // toward 255 by S, so it never passes 255. For (200,150,100) at parameter 128: l =
                // 300, k = 100, index = 25245 / 210 = 120, S ≈ 0.47, high ≈ 199.4, low ≈ 100.6,
                // middle ≈ 150, giving (199,150,101).
                const double dHigh = l <= 254 ? (dL * 0.5) * (S + 1.0) : S * 255.0 + ((1.0 - S) * 0.5) * dL;
                // Taking low as l minus high keeps the sum of largest and smallest, so the
                // lightness stays the same.
                const double dLow = dL - dHigh;
                // (m / k) from the quotient table: k >= 2 here.
                const double dMid = dLow + pShare[k * (k + 1) / 2 + (D - L)] * (dHigh - dLow);
                byH = static_cast<unsigned char>(static_cast<int>(dHigh + 0.5));
                byD = static_cast<unsigned char>(static_cast<int>(dMid + 0.5));
                byL = static_cast<unsigned char>(static_cast<int>(dLow + 0.5));
            }
            // Each value goes back to its own channel's position; any other bytes of a wider pixel
            // in pDst are not written.
            pD[oH] = byH;
            pD[oD] = byD;
            pD[oL] = byL;
        }
        if (m_bStop)
            return 0;
    }
    return 1;
}
