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

// The corner table of ConvertRow (4 MiB): for each lower-corner node (red,
// green and blue node 0..31, each the value / 8) and each of its six
// tetrahedra, a 16-byte entry: the first channel of the four corner cells in
// interpolation order, then the second channel, then the third, then four
// zero bytes. So each channel's corners are one 32-bit word, corner k in
// byte k (the kernels read the table on little-endian processors only).
constexpr size_t kConvertTetrahedra = 6;
constexpr size_t kConvertCornerInts = size_t(1) << 20;

// Byte offset of the entry of tetrahedron nTetrahedron (0..5) of the node
// holding the values nRed, nGreen and nBlue (0..255). A node has 128 bytes
// (the last 32 unused). Each of the offset's three bytes is made of the
// values' bits alone, so that vector code forms them in byte lanes:
//   byte 0: 16 x the tetrahedron, bit 7 the blue node's bit 0;
//   byte 1: the red node in bits 3..7, the low three bits of the green node
//           xor the blue node in bits 0..2;
//   byte 2: the green node's bits 3..4 in bits 0..1, the blue node's bits
//           1..4 in bits 2..5.
// Mixing blue into the low bits puts nodes that differ in blue only into
// different cache sets.
constexpr uint32_t ConvertEntryOffset(unsigned nRed, unsigned nGreen, unsigned nBlue, uint32_t nTetrahedron)
{
    const uint32_t byFirst = 16 * nTetrahedron | ((nBlue << 4) & 0x80);
    const uint32_t bySecond = (nRed & 0xF8) | (((nGreen ^ nBlue) >> 3) & 7);
    const uint32_t byThird = ((nGreen >> 6) & 3) | ((nBlue >> 2) & 0x3C);
    return byFirst | bySecond << 8 | byThird << 16;
}

// Fills pCorners (kConvertCornerInts 32-bit words) from a 33 x 33 x 33 table of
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
