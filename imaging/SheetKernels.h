#pragma once

#include <cstddef>
#include <cstdint>

// Row kernels of the per-sheet image processing. Each runs on the widest
// vector unit the processor offers (picked once at run time; a portable
// fallback everywhere else) and gives exactly the bytes of the plain
// per-pixel arithmetic of the classes that call it. Pixels are three bytes;
// source and destination may be the same row.

// Maps every pixel's bytes 0, 1 and 2 through the byte tables pFirst,
// pSecond and pThird. With bSwapOuter the source pixel's bytes 0 and 2 are
// exchanged first (red, green, blue in; blue, green, red out).
void MapCurvesRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                  const unsigned char* pFirst, const unsigned char* pSecond,
                  const unsigned char* pThird, bool bSwapOuter);

// Luminance of one row for the sharpening: pLight[i + 1] = sum of the three
// bytes of pixel i; the ends repeat the first and the last pixel.
void LightRow(const unsigned char* pLine, size_t nPixels, uint16_t* pLight);

// Sharpens one row. pAbove, pCentre and pBelow are luminance rows of
// nPixels + 2 entries (see LightRow). pDelta, indexed by the kernel sum
// 12 Z - K - 2 N plus nDeltaBias, holds the whole-number correction that
// every byte of the pixel receives (the byte then clamped to 0..255), or
// kSharpenExactOnly where only the floating-point rule gives the right
// bytes: such pixels take pCorrection (indexed like pDelta) and the
// rule v + e, clamped, rounded half up.
inline constexpr int8_t kSharpenExactOnly = 127;
void SharpenRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                const uint16_t* pAbove, const uint16_t* pCentre, const uint16_t* pBelow,
                const int8_t* pDelta, const double* pCorrection, long nDeltaBias);

// Saturation of one row of three-byte pixels; byFirst, bySecond and byThird
// are the distinct byte positions of the three channels in the order the
// pixel rule ranks them (ties: the largest is the last of equal maxima, the
// smallest the first of equal minima). pPairHigh holds the rule's new
// largest value for every largest H and smallest L at H (H + 1) / 2 + L
// (the lightness for a pixel that turns grey); pMiddleShare is
// CSaturation's table of m / k.
void SaturateRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                 unsigned byFirst, unsigned bySecond, unsigned byThird,
                 const double* pPairHigh, const double* pMiddleShare);

// The corner table of ConvertRow: for each lower-corner node (red + 32
// green + kConvertBlueStride blue, nodes 0..31) and each of its six
// tetrahedra, the four corner cells in interpolation order, packed as red |
// green << 8 | blue << 16. The blue step is not a multiple of 4 KiB of table,
// so that nodes one blue step apart do not share cache sets.
constexpr size_t kConvertTetrahedra = 6;
constexpr size_t kConvertBlueStride = 1025;
constexpr size_t kConvertCornerInts = (31 * kConvertBlueStride + 32 * 32) * kConvertTetrahedra * 4;

// Fills pCorners (kConvertCornerInts entries) from a 33 x 33 x 33 table of
// red, green, blue byte triples, red varying fastest.
void BuildConvertCorners(const unsigned char* pTable, int32_t* pCorners);

// Tetrahedral conversion of one row of three-byte pixels into yellow,
// magenta and cyan bytes. nRed, nGreen and nBlue are the byte positions of
// the channels; pCurves (3 x 256 entries: red, green, blue) maps the input
// first, or is null for identity curves. pCorners is the corner table made
// by BuildConvertCorners.
void ConvertRow(const unsigned char* pSrc, size_t nPixels, unsigned nRed, unsigned nGreen,
                unsigned nBlue, const int32_t* pCurves, const int32_t* pCorners,
                unsigned char* pYellow, unsigned char* pMagenta, unsigned char* pCyan);

// The instruction set the kernels run on, for the benchmark's report.
const char* KernelTargetName();
