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

// The layout of the corner table: where each entry lies. An entry's byte
// offset is made of bit fields of the pixel's red, green and blue values
// (0..255; only the node bits 3..7 count, the node being the value / 8),
// of the tetrahedron number (0..5) and of green xor blue. This one
// description gives the encoder (ConvertEntryOffset, per pixel), the vector
// kernel's byte lanes (each field lies inside one byte of the offset, so
// that the kernel forms the offset's bytes in byte lanes) and the decoder
// that BuildConvertCorners walks the table with. A node has 128 bytes (the
// last 32 unused). Mixing blue into the low bits of green puts nodes that
// differ in blue only into different cache sets.
enum EEntrySource : uint8_t { kEntryRed, kEntryGreen, kEntryBlue, kEntryTetrahedron, kEntryGreenXorBlue };
struct tagENTRY_FIELD {
    uint8_t bySource;  // an EEntrySource
    uint8_t byFrom;    // lowest bit of the source taken
    uint8_t byBits;    // how many bits
    uint8_t byTo;      // where they go in the offset
};
inline constexpr tagENTRY_FIELD kConvertEntryFields[] = {
    {kEntryTetrahedron, 0, 3, 4},   // byte 0: 16 x the tetrahedron
    {kEntryBlue, 3, 1, 7},          //         bit 7: the blue node's bit 0
    {kEntryGreenXorBlue, 3, 3, 8},  // byte 1: the low three bits of the green node xor the blue node
    {kEntryRed, 3, 5, 11},          //         bits 3..7: the red node
    {kEntryGreen, 6, 2, 16},        // byte 2: the green node's bits 3..4
    {kEntryBlue, 4, 4, 18},         //         bits 2..5: the blue node's bits 1..4
};

constexpr uint32_t EntryFieldMask(const tagENTRY_FIELD& Field)
{
    return ((uint32_t(1) << Field.byBits) - 1) << Field.byFrom;
}

// Byte offset of the entry of tetrahedron nTetrahedron (0..5) of the node
// holding the values nRed, nGreen and nBlue (0..255).
constexpr uint32_t ConvertEntryOffset(unsigned nRed, unsigned nGreen, unsigned nBlue, uint32_t nTetrahedron)
{
    const uint32_t aSource[] = {nRed, nGreen, nBlue, nTetrahedron, nGreen ^ nBlue};
    uint32_t dwOffset = 0;
    for (const tagENTRY_FIELD& Field : kConvertEntryFields)
        dwOffset |= (aSource[Field.bySource] & EntryFieldMask(Field)) >> Field.byFrom << Field.byTo;
    return dwOffset;
}

// The node (red, green, blue: 0..31) and the tetrahedron an entry offset
// stands for: ConvertEntryOffset read backwards.
struct tagENTRY_NODE {
    unsigned nRed, nGreen, nBlue, nTetrahedron;
};
constexpr tagENTRY_NODE DecodeConvertEntryOffset(uint32_t dwOffset)
{
    uint32_t aSource[5] = {};
    uint32_t dwXorMask = 0;
    for (const tagENTRY_FIELD& Field : kConvertEntryFields) {
        aSource[Field.bySource] |= (dwOffset >> Field.byTo << Field.byFrom) & EntryFieldMask(Field);
        if (Field.bySource == kEntryGreenXorBlue)
            dwXorMask |= EntryFieldMask(Field);
    }
    aSource[kEntryGreen] |= (aSource[kEntryGreenXorBlue] ^ aSource[kEntryBlue]) & dwXorMask;
    return {aSource[kEntryRed] >> 3, aSource[kEntryGreen] >> 3, aSource[kEntryBlue] >> 3,
            aSource[kEntryTetrahedron]};
}

namespace convert_layout_detail {

// The fields fill the table exactly: no two share an offset bit, each lies
// in one byte (the kernel's byte lanes), an entry's 16 bytes are below
// them, and every node bit of every channel is taken once.
constexpr bool FieldsFitTheTable()
{
    uint32_t dwUsed = 0;
    uint32_t aTaken[5] = {};
    for (const tagENTRY_FIELD& Field : kConvertEntryFields) {
        const uint32_t dwBits = EntryFieldMask(Field) >> Field.byFrom << Field.byTo;
        if ((dwUsed & dwBits) != 0 || Field.byTo % 8 + Field.byBits > 8 || Field.byTo < 4)
            return false;
        dwUsed |= dwBits;
        aTaken[Field.bySource] |= EntryFieldMask(Field);
    }
    const uint32_t dwGreen = aTaken[kEntryGreen] | aTaken[kEntryGreenXorBlue];
    return dwUsed + 16 == 4 * kConvertCornerInts && aTaken[kEntryRed] == 0xF8 && aTaken[kEntryBlue] == 0xF8 &&
           dwGreen == 0xF8 && (aTaken[kEntryGreen] & aTaken[kEntryGreenXorBlue]) == 0 &&
           aTaken[kEntryTetrahedron] == 7;
}

// A sample of nodes and tetrahedra comes back from the decoder unchanged.
constexpr bool DecoderReadsTheEncoder()
{
    for (unsigned n = 0; n < 32; ++n)
        for (unsigned t = 0; t < 6; ++t) {
            const unsigned r = n, g = (n * 7 + t) % 32, b = (n * 13 + 5) % 32;
            const tagENTRY_NODE Node = DecodeConvertEntryOffset(ConvertEntryOffset(8 * r + 7, 8 * g, 8 * b + 3, t));
            if (Node.nRed != r || Node.nGreen != g || Node.nBlue != b || Node.nTetrahedron != t)
                return false;
        }
    return true;
}

}  // namespace convert_layout_detail

static_assert(convert_layout_detail::FieldsFitTheTable(), "the corner table's offset fields overlap or leave gaps");
static_assert(convert_layout_detail::DecoderReadsTheEncoder(), "DecodeConvertEntryOffset does not invert ConvertEntryOffset");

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
