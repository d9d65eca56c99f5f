// The per-sheet image steps as plain per-pixel loops: the arithmetic the
// vector kernels must reproduce byte for byte. Slow on purpose; each is the
// rule written out once, with no tables beyond those the rule itself uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/ClrCvt.h"
#include "imaging/MapTable.h"

namespace Reference {

// Red and blue exchanged in every pixel (the raster's red, green, blue into
// blue, green, red).
inline void SwapRedBlue(unsigned char* pImage, unsigned long dwLines, unsigned long dwPixels,
                        unsigned long dwBytesPerLine)
{
    for (unsigned long y = 0; y < dwLines; ++y) {
        unsigned char* p = pImage + y * dwBytesPerLine;
        for (unsigned long x = 0; x < dwPixels; ++x, p += 3)
            std::swap(p[0], p[2]);
    }
}

// Blue-green-red pixels through the combined curves' low bytes.
inline void MapCurves(const CMapingTable& map, const unsigned char* pSrc, unsigned char* pDst,
                      unsigned long dwLines, unsigned long dwPixels, unsigned long dwBytesPerLine)
{
    for (unsigned long y = 0; y < dwLines; ++y) {
        const unsigned char* s = pSrc + y * dwBytesPerLine;
        unsigned char* d = pDst + y * dwBytesPerLine;
        for (unsigned long n = 0; n < dwPixels; ++n, s += 3, d += 3) {
            const unsigned char b = s[0], g = s[1], r = s[2];
            d[0] = static_cast<unsigned char>(map.GetCombinedTable(2)[b] & 0xFF);
            d[1] = static_cast<unsigned char>(map.GetCombinedTable(1)[g] & 0xFF);
            d[2] = static_cast<unsigned char>(map.GetCombinedTable(0)[r] & 0xFF);
        }
    }
}

// The saturation rule per pixel: sort, curve index from lightness and
// chroma, new extremes, the middle kept at its relative position.
inline void Saturate(const double* pCurve, const unsigned char* pSrc, unsigned char* pDst,
                     unsigned long dwLines, unsigned long dwPixels, unsigned long dwBytesPerLine,
                     unsigned byBytesPerPixel, unsigned f, unsigned s, unsigned t)
{
    for (unsigned long y = 0; y < dwLines; ++y) {
        const unsigned char* pS = pSrc + y * dwBytesPerLine;
        unsigned char* pD = pDst + y * dwBytesPerLine;
        for (unsigned long x = 0; x < dwPixels; ++x, pS += byBytesPerPixel, pD += byBytesPerPixel) {
            const unsigned a = pS[f], b = pS[s], c = pS[t];
            unsigned H, D, L, oH, oD, oL;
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
            const unsigned l = H + L, k = H - L;
            const double dL = static_cast<double>(l);
            const double dInverse = (l == 0 || l == 510) ? 1.0 : l <= 255 ? 1.0 / l : 1.0 / (510 - l);
            const double dChroma = k == 0 ? 0.0 : 255.0 * (k - 1);
            const double S = pCurve[static_cast<int>(dInverse * dChroma)];
            unsigned char byH, byD, byL;
            if (S < 0.00001) {
                byH = byD = byL = static_cast<unsigned char>(static_cast<int>(dL * 0.5 + 0.5));
            } else {
                const double dHigh = l <= 254 ? (dL * 0.5) * (S + 1.0) : S * 255.0 + ((1.0 - S) * 0.5) * dL;
                const double dLow = dL - dHigh;
                const double dMid = dLow + (static_cast<double>(D - L) / static_cast<double>(k)) * (dHigh - dLow);
                byH = static_cast<unsigned char>(static_cast<int>(dHigh + 0.5));
                byD = static_cast<unsigned char>(static_cast<int>(dMid + 0.5));
                byL = static_cast<unsigned char>(static_cast<int>(dLow + 0.5));
            }
            pD[oH] = byH;
            pD[oD] = byD;
            pD[oL] = byL;
        }
    }
}

// The sharpening rule: luminance (sum of three bytes) of the pixel and its
// eight neighbours (edges repeated; the last line is its own line below),
// e = (12 Z - K - 2 N) / 12, a dead band, gain and limit, e added to each
// byte, clamped and rounded half up. Images of two lines or fewer are left
// alone.
inline void Sharpen(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwBytesPerLine,
                    unsigned long dwWidth, unsigned long dwHeight, unsigned byLevel, unsigned nBytesPerPixel)
{
    if (dwHeight <= 2 || nBytesPerPixel < 3)
        return;
    if (byLevel > 100)
        byLevel = 100;
    const double x = byLevel / 100.0;
    const double dGain = ((5.0 - 2.0) * x) / 3.0 + 2.0;
    const double dThreshold = ((16.0 - 8.0) * (1.0 - x)) * 3.0 + 8.0;
    const double dLimit = ((96.0 - 32.0) * x) / 3.0 + 32.0;
    const std::vector<unsigned char> src(pSrc, pSrc + dwBytesPerLine * dwHeight);
    auto Light = [&](long px, long py) {
        px = std::clamp(px, 0L, static_cast<long>(dwWidth) - 1);
        py = std::clamp(py, 0L, static_cast<long>(dwHeight) - 1);
        const unsigned char* p = &src[py * dwBytesPerLine + px * nBytesPerPixel];
        return long(p[0]) + p[1] + p[2];
    };
    for (long py = 0; py < static_cast<long>(dwHeight); ++py)
        for (long px = 0; px < static_cast<long>(dwWidth); ++px) {
            const long Z = Light(px, py);
            const long K = Light(px - 1, py - 1) + Light(px + 1, py - 1) + Light(px - 1, py + 1) + Light(px + 1, py + 1);
            const long N = Light(px, py - 1) + Light(px - 1, py) + Light(px + 1, py) + Light(px, py + 1);
            double e = static_cast<double>(12 * Z - K - 2 * N) / 12.0;
            if (-dThreshold < e && e < dThreshold) {
                e = 0.0;
            } else {
                e = e > 0 ? e - dThreshold : e + dThreshold;
                e *= dGain;
                if (e > dLimit)
                    e = dLimit;
                else if (e < -dLimit)
                    e = -dLimit;
            }
            for (unsigned c = 0; c < 3; ++c) {
                const double v = src[py * dwBytesPerLine + px * nBytesPerPixel + c] + e;
                pDst[py * dwBytesPerLine + px * nBytesPerPixel + c] =
                    v > 255.0 ? 255 : v < 0.0 ? 0 : static_cast<unsigned char>(static_cast<int>(v + 0.5));
            }
        }
}

// Tetrahedral interpolation of one curve-mapped (red, green, blue) triple.
inline void Interpolate(const unsigned char* pTable, const unsigned char* pIn, unsigned char* pOut)
{
    unsigned n[3], f[3];
    for (int c = 0; c < 3; ++c) {
        n[c] = pIn[c] == 255 ? 31 : pIn[c] >> 3;
        f[c] = pIn[c] == 255 ? 8 : (pIn[c] & 7);
    }
    int a[3] = {0, 1, 2};
    std::stable_sort(a, a + 3, [&](int i, int j) { return f[i] > f[j]; });
    unsigned corner[4][3];
    for (int c = 0; c < 3; ++c) {
        corner[0][c] = n[c];
        corner[1][c] = n[c] + (c == a[0]);
        corner[2][c] = n[c] + (c == a[0] || c == a[1]);
        corner[3][c] = n[c] + 1;
    }
    const unsigned w[4] = {8 - f[a[0]], f[a[0]] - f[a[1]], f[a[1]] - f[a[2]], f[a[2]]};
    unsigned sum[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const unsigned char* cell = pTable + ((corner[k][2] * 33 + corner[k][1]) * 33 + corner[k][0]) * 3;
        for (int c = 0; c < 3; ++c)
            sum[c] += w[k] * cell[c];
    }
    for (int c = 0; c < 3; ++c)
        pOut[c] = static_cast<unsigned char>(sum[c] >> 3);
}

// The conversion: input curves (raised black for a dark image on the media
// that ask for it), interpolation, planes of 255 - value with rows padded to
// a multiple of four (padding not written). The curves come from the
// converter under test, whose curve rule is not what is being compared.
inline void Convert(CClrCvt& cvt, const unsigned char* pSrc, unsigned char* pDst, unsigned long dwBytesPerLine,
                    unsigned long dwWidth, unsigned long dwHeight, unsigned nBpp, unsigned nRed,
                    unsigned nGreen, unsigned nBlue)
{
    unsigned char aCurve[3][256];
    if (cvt.IsCurveEnabled()) {
        cvt.ModifyRGBCurve(pSrc, dwBytesPerLine, dwWidth, dwHeight, static_cast<unsigned char>(nBpp),
                           static_cast<unsigned char>(nRed), static_cast<unsigned char>(nGreen),
                           static_cast<unsigned char>(nBlue), aCurve[0], aCurve[1], aCurve[2]);
    } else {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                aCurve[c][i] = static_cast<unsigned char>(i);
    }
    const unsigned long dwPitch = (dwWidth + 3) & ~3UL;
    const unsigned long dwPlane = dwPitch * dwHeight;
    for (unsigned long y = 0; y < dwHeight; ++y)
        for (unsigned long x = 0; x < dwWidth; ++x) {
            const unsigned char* p = pSrc + y * dwBytesPerLine + x * nBpp;
            const unsigned char in[3] = {aCurve[0][p[nRed]], aCurve[1][p[nGreen]], aCurve[2][p[nBlue]]};
            unsigned char out[3];
            Interpolate(cvt.GetColorTable(), in, out);
            pDst[y * dwPitch + x] = static_cast<unsigned char>(255 - out[2]);
            pDst[dwPlane + y * dwPitch + x] = static_cast<unsigned char>(255 - out[1]);
            pDst[2 * dwPlane + y * dwPitch + x] = static_cast<unsigned char>(255 - out[0]);
        }
}

}  // namespace Reference
