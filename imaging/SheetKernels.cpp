// Row kernels of the per-sheet image processing, written once with Google
// Highway and compiled for every instruction set it knows (SSE4, AVX2,
// AVX-512, NEON, ... and a portable fallback); the best one the processor
// supports is picked at the first call.
//
// Every kernel reproduces the plain per-pixel arithmetic exactly: integer
// steps are the same integers, floating-point steps are the same IEEE
// operations in the same order (this file is compiled without contraction
// into fused multiply-add), and table look-ups read the same tables.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/SheetKernels.cpp"
#include <hwy/foreach_target.h>   // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/SheetKernels.h"

HWY_BEFORE_NAMESPACE();
namespace SheetKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// (int)(x + 0.5) of doubles, then the low byte as a byte cast keeps it.
template <class D32, class VF>
HWY_INLINE hn::Vec<D32> RoundedByte(D32 d32, VF x)
{
    const hn::DFromV<VF> df;
    return hn::And(hn::DemoteTo(d32, hn::Add(x, hn::Set(df, 0.5))), hn::Set(d32, 0xFF));
}

// a >= b and a <= b for integer lanes.
template <class V>
HWY_INLINE auto IntGe(V a, V b) { return hn::Not(hn::Lt(a, b)); }
template <class V>
HWY_INLINE auto IntLe(V a, V b) { return hn::Not(hn::Gt(a, b)); }

// ---------------------------------------------------------------------------
// Curves: a 256-entry byte table looked up sixteen entries at a time. The
// low four bits pick the entry inside each of the sixteen 16-entry pieces
// (a byte shuffle), the high four bits pick the piece (a tree of selects).
// ---------------------------------------------------------------------------

// The entries of pTable's 16 << kLevel entries chosen by the low 4 + kLevel
// bits of v (lo: its low four bits). Written as a recursion, not an array of
// vectors: some instruction sets have vectors of no fixed size, which
// cannot be array elements.
template <int kLevel, class D>
HWY_INLINE hn::Vec<D> LookUpPieces(D d, hn::Vec<D> v, hn::Vec<D> lo, const uint8_t* HWY_RESTRICT pTable)
{
    if constexpr (kLevel == 0) {
        return hn::TableLookupBytes(hn::LoadDup128(d, pTable), lo);
    } else {
        const auto upper = hn::TestBit(v, hn::Set(d, static_cast<uint8_t>(0x08 << kLevel)));
        return hn::IfThenElse(upper, LookUpPieces<kLevel - 1>(d, v, lo, pTable + (16 << (kLevel - 1))),
                              LookUpPieces<kLevel - 1>(d, v, lo, pTable));
    }
}

template <class D>
HWY_INLINE hn::Vec<D> LookUp256(D d, hn::Vec<D> v, const uint8_t* HWY_RESTRICT pTable)
{
    return LookUpPieces<4>(d, v, hn::And(v, hn::Set(d, 0x0F)), pTable);
}

void MapCurvesRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                  const unsigned char* pFirst, const unsigned char* pSecond,
                  const unsigned char* pThird, bool bSwapOuter)
{
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // The byte shuffle needs whole 16-byte blocks.
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    for (; i + N <= nPixels; i += N) {
        hn::Vec<decltype(d)> v0, v1, v2;
        hn::LoadInterleaved3(d, pSrc + 3 * i, v0, v1, v2);
        if (bSwapOuter)
            hn::StoreInterleaved3(LookUp256(d, v2, pFirst), LookUp256(d, v1, pSecond),
                                  LookUp256(d, v0, pThird), d, pDst + 3 * i);
        else
            hn::StoreInterleaved3(LookUp256(d, v0, pFirst), LookUp256(d, v1, pSecond),
                                  LookUp256(d, v2, pThird), d, pDst + 3 * i);
    }
#endif
    for (; i < nPixels; ++i) {
        const unsigned char* s = pSrc + 3 * i;
        unsigned char* o = pDst + 3 * i;
        const unsigned char a = bSwapOuter ? s[2] : s[0], b = s[1], c = bSwapOuter ? s[0] : s[2];
        o[0] = pFirst[a];
        o[1] = pSecond[b];
        o[2] = pThird[c];
    }
}

// ---------------------------------------------------------------------------
// Sharpening.
// ---------------------------------------------------------------------------

void LightRow(const unsigned char* pLine, size_t nPixels, uint16_t* pLight)
{
    const hn::ScalableTag<uint16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const size_t N = hn::Lanes(d16);
    size_t i = 0;
    for (; i + N <= nPixels; i += N) {
        hn::Vec<decltype(d8)> v0, v1, v2;
        hn::LoadInterleaved3(d8, pLine + 3 * i, v0, v1, v2);
        const auto sum = hn::Add(hn::Add(hn::PromoteTo(d16, v0), hn::PromoteTo(d16, v1)), hn::PromoteTo(d16, v2));
        hn::StoreU(sum, d16, pLight + 1 + i);
    }
    for (; i < nPixels; ++i) {
        const unsigned char* p = pLine + 3 * i;
        pLight[i + 1] = static_cast<uint16_t>(p[0] + p[1] + p[2]);
    }
    pLight[0] = pLight[1];
    pLight[nPixels + 1] = pLight[nPixels];
}

// One pixel by the floating-point rule (the correction e of its kernel sum
// added to each byte, clamped, rounded half up).
HWY_INLINE void SharpenPixelExact(const unsigned char* s, unsigned char* o, double e)
{
    const unsigned char aIn[3] = {s[0], s[1], s[2]};
    for (int c = 0; c < 3; ++c) {
        const double v = aIn[c] + e;
        o[c] = v > 255.0 ? 255 : v < 0.0 ? 0 : static_cast<unsigned char>(static_cast<int>(v + 0.5));
    }
}

HWY_INLINE long KernelSum(const uint16_t* pAbove, const uint16_t* pCentre, const uint16_t* pBelow, size_t i)
{
    const long Z = pCentre[i + 1];
    const long K = long(pAbove[i]) + pAbove[i + 2] + pBelow[i] + pBelow[i + 2];
    const long N = long(pAbove[i + 1]) + pCentre[i] + pCentre[i + 2] + pBelow[i + 1];
    return 12 * Z - K - 2 * N;
}

void SharpenRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                const uint16_t* pAbove, const uint16_t* pCentre, const uint16_t* pBelow,
                const int8_t* pDelta, const double* pCorrection, long nDeltaBias)
{
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<int16_t> d16;
    const hn::Rebind<uint16_t, decltype(d16)> du16;
    const hn::Repartition<int8_t, decltype(d8)> ds8;
    const size_t N = hn::Lanes(d8);
    const size_t N16 = hn::Lanes(d16);
    constexpr size_t kMax = hn::MaxLanes(hn::ScalableTag<uint8_t>());
    HWY_ALIGN uint16_t aIndex[kMax];
    HWY_ALIGN int8_t aDelta[kMax];

    auto L = [&](const uint16_t* p) { return hn::BitCast(d16, hn::LoadU(du16, p)); };
    const auto bias = hn::Set(d16, static_cast<int16_t>(nDeltaBias));
    size_t i = 0;
    for (; i + N <= nPixels; i += N) {
        for (size_t q = 0; q < N; q += N16) {
            const size_t k = i + q;
            // 16-bit arithmetic: |12 Z - K - 2 N| <= 12 * 765 fits, and so
            // does the table position 0 .. 2 * 12 * 765.
            const auto Z = L(pCentre + k + 1);
            const auto K = hn::Add(hn::Add(L(pAbove + k), L(pAbove + k + 2)), hn::Add(L(pBelow + k), L(pBelow + k + 2)));
            const auto Nn = hn::Add(hn::Add(L(pAbove + k + 1), L(pCentre + k)), hn::Add(L(pCentre + k + 2), L(pBelow + k + 1)));
            const auto sum = hn::Sub(hn::Sub(hn::Mul(Z, hn::Set(d16, 12)), K), hn::Add(Nn, Nn));
            hn::Store(hn::BitCast(du16, hn::Add(sum, bias)), du16, aIndex + q);
        }
        // Plain loads: far cheaper than gathers on many processors.
        for (size_t j = 0; j < N; ++j)
            aDelta[j] = pDelta[aIndex[j]];
        const auto delta = hn::Load(ds8, aDelta);
        if (HWY_UNLIKELY(!hn::AllFalse(ds8, hn::Eq(delta, hn::Set(ds8, kSharpenExactOnly))))) {
            for (size_t k = i; k < i + N; ++k)
                SharpenPixelExact(pSrc + 3 * k, pDst + 3 * k, pCorrection[aIndex[k - i]]);
            continue;
        }
        const auto up = hn::BitCast(d8, hn::Max(delta, hn::Zero(ds8)));
        const auto down = hn::BitCast(d8, hn::Max(hn::Neg(delta), hn::Zero(ds8)));
        hn::Vec<decltype(d8)> v0, v1, v2;
        hn::LoadInterleaved3(d8, pSrc + 3 * i, v0, v1, v2);
        v0 = hn::SaturatedSub(hn::SaturatedAdd(v0, up), down);
        v1 = hn::SaturatedSub(hn::SaturatedAdd(v1, up), down);
        v2 = hn::SaturatedSub(hn::SaturatedAdd(v2, up), down);
        hn::StoreInterleaved3(v0, v1, v2, d8, pDst + 3 * i);
    }
    for (; i < nPixels; ++i) {
        const long n = KernelSum(pAbove, pCentre, pBelow, i) + nDeltaBias;
        const int delta = pDelta[n];
        if (delta == kSharpenExactOnly) {
            SharpenPixelExact(pSrc + 3 * i, pDst + 3 * i, pCorrection[n]);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            pDst[3 * i + c] = static_cast<unsigned char>(std::clamp(pSrc[3 * i + c] + delta, 0, 255));
    }
}

// ---------------------------------------------------------------------------
// Saturation: eight pixels at a time in double precision, the same
// operations as the per-pixel rule.
// ---------------------------------------------------------------------------

HWY_INLINE void SaturatePixel(const unsigned char* pS, unsigned char* pD, unsigned f, unsigned s, unsigned t,
                              const double* pPairHigh, const double* pShare)
{
    const unsigned a = pS[f], b = pS[s], c = pS[t];
    const unsigned H = std::max({a, b, c}), L = std::min({a, b, c});
    const unsigned D = a + b + c - H - L;
    const unsigned k = H - L;
    const double dL = static_cast<double>(H + L);
    const double dHigh = pPairHigh[H * (H + 1) / 2 + L];
    const double dLow = dL - dHigh;
    const double dMid = dLow + pShare[k * (k + 1) / 2 + (D - L)] * (dHigh - dLow);
    const unsigned char byH = static_cast<unsigned char>(static_cast<int>(dHigh + 0.5));
    const unsigned char byD = static_cast<unsigned char>(static_cast<int>(dMid + 0.5));
    const unsigned char byL = static_cast<unsigned char>(static_cast<int>(dLow + 0.5));
    // Largest: the last of equal maxima; smallest: the first of equal minima.
    const bool cH = c >= a && c >= b, bH = !cH && b >= a;
    const bool aL = a <= b && a <= c, bL = !aL && b <= c;
    pD[f] = !cH && !bH ? byH : aL ? byL : byD;
    pD[s] = bH ? byH : bL ? byL : byD;
    pD[t] = cH ? byH : (!aL && !bL) ? byL : byD;
}

void SaturateRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                 unsigned byFirst, unsigned bySecond, unsigned byThird,
                 const double* pPairHigh, const double* pMiddleShare)
{
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<uint8_t, decltype(di)> dbi;
    const hn::ScalableTag<double> df;
    const hn::Rebind<int32_t, decltype(df)> d32;
    const hn::Rebind<uint8_t, decltype(df)> db;
    const size_t N = hn::Lanes(d8);
    const size_t NI = hn::Lanes(di);
    const size_t NF = hn::Lanes(df);
    constexpr size_t kMax = hn::MaxLanes(hn::ScalableTag<uint8_t>());
    HWY_ALIGN uint8_t aRaw[3][kMax];
    HWY_ALIGN uint8_t aOut[3][kMax];
    HWY_ALIGN int32_t aPair[kMax], aShareIndex[kMax], aLight[kMax];
    HWY_ALIGN uint8_t aByH[kMax], aByD[kMax], aByL[kMax];
    HWY_ALIGN double aHigh[kMax], aShare[kMax];

    size_t i = 0;
    for (; i + N <= nPixels; i += N) {
        {
            hn::Vec<decltype(d8)> v0, v1, v2;
            hn::LoadInterleaved3(d8, pSrc + 3 * i, v0, v1, v2);
            hn::Store(v0, d8, aRaw[0]);
            hn::Store(v1, d8, aRaw[1]);
            hn::Store(v2, d8, aRaw[2]);
        }
        const uint8_t* pA = aRaw[byFirst];
        const uint8_t* pB = aRaw[bySecond];
        const uint8_t* pC = aRaw[byThird];
        // Table positions in 32-bit lanes: the new largest value of the
        // largest-smallest pair and the middle's share m / k.
        // and smallest pair, and the middle's share m / k.
        for (size_t q = 0; q < N; q += NI) {
            const auto a = hn::PromoteTo(di, hn::Load(dbi, pA + q));
            const auto b = hn::PromoteTo(di, hn::Load(dbi, pB + q));
            const auto c = hn::PromoteTo(di, hn::Load(dbi, pC + q));
            const auto H = hn::Max(a, hn::Max(b, c));
            const auto L = hn::Min(a, hn::Min(b, c));
            const auto k = hn::Sub(H, L);
            const auto m = hn::Sub(hn::Sub(hn::Add(a, hn::Add(b, c)), H), hn::Add(L, L));
            const auto one32 = hn::Set(di, 1);
            hn::Store(hn::Add(H, L), di, aLight + q);
            hn::Store(hn::Add(hn::ShiftRight<1>(hn::Mul(H, hn::Add(H, one32))), L), di, aPair + q);
            hn::Store(hn::Add(hn::ShiftRight<1>(hn::Mul(k, hn::Add(k, one32))), m), di, aShareIndex + q);
        }
        // Plain loads: far cheaper than gathers on many processors.
        for (size_t j = 0; j < N; ++j) {
            aHigh[j] = pPairHigh[aPair[j]];
            aShare[j] = pMiddleShare[aShareIndex[j]];
        }
        for (size_t q = 0; q < N; q += NF) {
            const auto dL = hn::PromoteTo(df, hn::Load(d32, aLight + q));
            const auto dHigh = hn::Load(df, aHigh + q);
            const auto dLow = hn::Sub(dL, dHigh);
            const auto dMid = hn::Add(dLow, hn::Mul(hn::Load(df, aShare + q), hn::Sub(dHigh, dLow)));
            hn::Store(hn::DemoteTo(db, RoundedByte(d32, dHigh)), db, aByH + q);
            hn::Store(hn::DemoteTo(db, RoundedByte(d32, dMid)), db, aByD + q);
            hn::Store(hn::DemoteTo(db, RoundedByte(d32, dLow)), db, aByL + q);
        }
        // Which channel takes which value, on whole byte vectors.
        const auto a = hn::Load(d8, pA), b = hn::Load(d8, pB), c = hn::Load(d8, pC);
        const auto byH = hn::Load(d8, aByH), byD = hn::Load(d8, aByD), byL = hn::Load(d8, aByL);
        const auto cH = hn::And(IntGe(c, a), IntGe(c, b));
        const auto bH = hn::AndNot(cH, IntGe(b, a));
        const auto aH = hn::Not(hn::Or(cH, bH));
        const auto aL = hn::And(IntLe(a, b), IntLe(a, c));
        const auto bL = hn::AndNot(aL, IntLe(b, c));
        const auto cL = hn::Not(hn::Or(aL, bL));
        hn::Store(hn::IfThenElse(aH, byH, hn::IfThenElse(aL, byL, byD)), d8, aOut[byFirst]);
        hn::Store(hn::IfThenElse(bH, byH, hn::IfThenElse(bL, byL, byD)), d8, aOut[bySecond]);
        hn::Store(hn::IfThenElse(cH, byH, hn::IfThenElse(cL, byL, byD)), d8, aOut[byThird]);
        hn::StoreInterleaved3(hn::Load(d8, aOut[0]), hn::Load(d8, aOut[1]), hn::Load(d8, aOut[2]), d8, pDst + 3 * i);
    }
    for (; i < nPixels; ++i)
        SaturatePixel(pSrc + 3 * i, pDst + 3 * i, byFirst, bySecond, byThird, pPairHigh, pMiddleShare);
}

// ---------------------------------------------------------------------------
// Conversion. The corner table (BuildConvertCorners) holds, for each of the
// 32 x 32 x 32 lower-corner nodes and each of its six tetrahedra, the four
// corner cells in interpolation order (16 bytes). A row goes in chunks, in
// three passes: node, tetrahedron and weights of every pixel in vector
// lanes; one 16-byte copy of its corners per pixel (far cheaper than four
// 32-bit gathers); then a 4 x 4 transpose per 128-bit block puts each corner
// into a vector of its own for the weighted sums. When fractions tie, the
// corner whose choice depends on the tie has weight 0, so any tetrahedron
// consistent with the comparisons gives the same result.
// ---------------------------------------------------------------------------

// Tetrahedron number of a fraction triple, from the three comparisons
// r >= g, g >= b, r >= b: t = [r >= g] + 2 ([g >= b] + [r >= b]). The two
// impossible comparison outcomes would collide with t = 2 and t = 3, so the
// six orders get the numbers 0 .. 5.
HWY_INLINE int32_t TetrahedronOf(int32_t fr, int32_t fg, int32_t fb)
{
    return int32_t(fr >= fg) + 2 * (int32_t(fg >= fb) + int32_t(fr >= fb));
}

HWY_INLINE void ConvertPixel(const unsigned char* p, unsigned nRed, unsigned nGreen, unsigned nBlue,
                             const int32_t* pCurves, const int32_t* pCorners, unsigned char* pY,
                             unsigned char* pM, unsigned char* pC)
{
    int32_t v[3] = {p[nRed], p[nGreen], p[nBlue]};
    if (pCurves != nullptr)
        for (int c = 0; c < 3; ++c)
            v[c] = pCurves[256 * c + v[c]];
    int32_t f[3];
    for (int c = 0; c < 3; ++c)
        f[c] = v[c] == 255 ? 8 : (v[c] & 7);
    const int32_t base = (v[0] >> 3) + ((v[1] >> 3) << 5) + (v[2] >> 3) * int32_t(kConvertBlueStride);
    const int32_t* pCell = pCorners + 4 * (kConvertTetrahedra * base + TetrahedronOf(f[0], f[1], f[2]));
    const int32_t f1 = std::max({f[0], f[1], f[2]}), f3 = std::min({f[0], f[1], f[2]});
    const int32_t f2 = f[0] + f[1] + f[2] - f1 - f3;
    const int32_t w[4] = {8 - f1, f1 - f2, f2 - f3, f3};
    int32_t rb = 0, g = 0;
    for (int k = 0; k < 4; ++k) {
        rb += w[k] * (pCell[k] & 0xFF00FF);
        g += w[k] * ((pCell[k] >> 8) & 0xFF);
    }
    *pC = static_cast<unsigned char>(255 - ((rb >> 3) & 0xFF));
    *pM = static_cast<unsigned char>(255 - (g >> 3));
    *pY = static_cast<unsigned char>(255 - ((rb >> 19) & 0xFF));
}

void ConvertRow(const unsigned char* pSrc, size_t nPixels, unsigned nRed, unsigned nGreen,
                unsigned nBlue, const int32_t* pCurves, const int32_t* pCorners,
                unsigned char* pYellow, unsigned char* pMagenta, unsigned char* pCyan)
{
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // The transpose works on whole 128-bit blocks of four 32-bit lanes.
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<int32_t> d32;
    const hn::Repartition<int64_t, decltype(d32)> d64;
    const hn::Repartition<uint16_t, decltype(d32)> d16;
    const hn::Repartition<int8_t, decltype(d32)> di8;
    const hn::Rebind<uint8_t, decltype(d32)> db;
    const size_t N = hn::Lanes(d8);
    const size_t N32 = hn::Lanes(d32);
    const size_t nBlocks = N32 / 4;
    constexpr size_t kMax8 = hn::MaxLanes(hn::ScalableTag<uint8_t>());
    constexpr size_t kMax32 = hn::MaxLanes(hn::ScalableTag<int32_t>());
    // Pixels per chunk: a whole number of byte vectors.
    constexpr size_t kChunk = 4 * kMax8;
    HWY_ALIGN uint8_t aRaw[3][kMax8];
    HWY_ALIGN int32_t aIndex[kChunk];
    HWY_ALIGN int32_t aWeight[4][kChunk];
    HWY_ALIGN int32_t aQuad[4 * kChunk];
    // The corners of pixel 4 b + k of a group of N32 go to vector k, block b
    // (16-byte slot k * nBlocks + b), so that after the transpose lane j of
    // corner vector k holds corner k of pixel j. The corner indices are
    // stored in slot order, so that the copy runs straight through.
    HWY_ALIGN int32_t aPerm[kMax32];
    for (size_t s = 0; s < N32; ++s)
        aPerm[s] = static_cast<int32_t>(4 * (s % nBlocks) + s / nBlocks);
    const auto perm = hn::SetTableIndices(d32, aPerm);

    const auto k7x8 = hn::Set(d8, 7), k8x8 = hn::Set(d8, 8), k255x8 = hn::Set(d8, 255);
    const auto k4x8 = hn::Set(di8, 4), k8xi8 = hn::Set(di8, 8);
    HWY_ALIGN uint8_t aNode[3][kMax8];
    HWY_ALIGN uint8_t aTet4[kMax8];
    HWY_ALIGN uint8_t aByteWeight[4][kMax8];
    const auto kEven = hn::Set(d32, 0xFF00FF), kInk = hn::Set(d32, 0xFFFFFF);
    const auto kHigh = hn::Set(d16, 0xFF00);
    // Byte shuffle of a block of four pixels' (cyan, magenta, yellow, 0).
    HWY_ALIGN uint8_t aPlanar[kMax8];
    for (size_t j = 0; j < N; ++j) {
        const size_t k = j & 15;
        aPlanar[j] = static_cast<uint8_t>(k < 12 ? 4 * (k & 3) + k / 4 : 3);
    }
    const auto planar = hn::Load(d8, aPlanar);
    HWY_ALIGN uint8_t aOut[kMax8];
    while (i < nPixels && nPixels >= N) {
        // A last part shorter than a byte vector: the last whole vector of
        // the row, some of whose pixels are written a second time with the
        // same values.
        if (i + N > nPixels)
            i = nPixels - N;
        const size_t nChunk = std::min(kChunk, (nPixels - i) / N * N);
        const unsigned char* pChunk = pSrc + 3 * i;
        // Node, tetrahedron and weights, in byte lanes.
        for (size_t p = 0; p < nChunk; p += N) {
            {
                hn::Vec<decltype(d8)> v0, v1, v2;
                hn::LoadInterleaved3(d8, pChunk + 3 * p, v0, v1, v2);
                hn::Store(v0, d8, aRaw[0]);
                hn::Store(v1, d8, aRaw[1]);
                hn::Store(v2, d8, aRaw[2]);
            }
            if (pCurves != nullptr)
                for (unsigned c = 0; c < 3; ++c) {
                    const int32_t* pCurve = pCurves + 256 * (c == nRed ? 0 : c == nGreen ? 1 : 2);
                    for (size_t q = 0; q < N; q += N32) {
                        const auto v = hn::PromoteTo(d32, hn::Load(db, aRaw[c] + q));
                        hn::Store(hn::DemoteTo(db, hn::GatherIndex(d32, pCurve, v)), db, aRaw[c] + q);
                    }
                }
            const auto r = hn::Load(d8, aRaw[nRed]), g = hn::Load(d8, aRaw[nGreen]), b = hn::Load(d8, aRaw[nBlue]);
            const auto fr = hn::BitCast(di8, hn::IfThenElse(hn::Eq(r, k255x8), k8x8, hn::And(r, k7x8)));
            const auto fg = hn::BitCast(di8, hn::IfThenElse(hn::Eq(g, k255x8), k8x8, hn::And(g, k7x8)));
            const auto fb = hn::BitCast(di8, hn::IfThenElse(hn::Eq(b, k255x8), k8x8, hn::And(b, k7x8)));
            hn::Store(hn::ShiftRight<3>(r), d8, aNode[0]);
            hn::Store(hn::ShiftRight<3>(g), d8, aNode[1]);
            hn::Store(hn::ShiftRight<3>(b), d8, aNode[2]);
            // 4 t = 4 [r >= g] + 8 ([g >= b] + [r >= b]).
            const auto t4 = hn::Add(hn::IfThenElseZero(IntGe(fr, fg), k4x8),
                                    hn::Add(hn::IfThenElseZero(IntGe(fg, fb), k8xi8),
                                            hn::IfThenElseZero(IntGe(fr, fb), k8xi8)));
            hn::Store(hn::BitCast(d8, t4), d8, aTet4);
            const auto f1 = hn::Max(fr, hn::Max(fg, fb)), f3 = hn::Min(fr, hn::Min(fg, fb));
            const auto f2 = hn::Sub(hn::Sub(hn::Add(fr, hn::Add(fg, fb)), f1), f3);
            hn::Store(hn::BitCast(d8, hn::Sub(k8xi8, f1)), d8, aByteWeight[0]);
            hn::Store(hn::BitCast(d8, hn::Sub(f1, f2)), d8, aByteWeight[1]);
            hn::Store(hn::BitCast(d8, hn::Sub(f2, f3)), d8, aByteWeight[2]);
            hn::Store(hn::BitCast(d8, f3), d8, aByteWeight[3]);
            for (size_t q = 0; q < N; q += N32) {
                auto Widen = [&](const uint8_t* pByte) { return hn::PromoteTo(d32, hn::Load(db, pByte + q)); };
                const auto nb = Widen(aNode[2]);
                static_assert(kConvertBlueStride == 1025, "blue step: 1024 + 1");
                const auto base = hn::Add(hn::Or(Widen(aNode[0]), hn::ShiftLeft<5>(Widen(aNode[1]))),
                                          hn::Add(hn::ShiftLeft<10>(nb), nb));
                // 4 (6 base + t) = 24 base + 4 t.
                const auto index = hn::Add(hn::Add(hn::ShiftLeft<4>(base), hn::ShiftLeft<3>(base)), Widen(aTet4));
                hn::Store(hn::TableLookupLanes(index, perm), d32, aIndex + p + q);
                // The weights, each in both 16-bit halves of its lane.
                for (int k = 0; k < 4; ++k) {
                    const auto w = Widen(aByteWeight[k]);
                    hn::Store(hn::Or(w, hn::ShiftLeft<16>(w)), d32, aWeight[k] + p + q);
                }
            }
        }
        // The four corners of every pixel, one 16-byte copy each.
        // Two indices per 64-bit load: loads, not arithmetic, limit this loop.
        for (size_t s = 0; s < nChunk; s += 2) {
            uint64_t qwPair;
            std::memcpy(&qwPair, aIndex + s, sizeof qwPair);
            std::memcpy(aQuad + 4 * s, pCorners + static_cast<uint32_t>(qwPair), 4 * sizeof(int32_t));
            std::memcpy(aQuad + 4 * s + 4, pCorners + (qwPair >> 32), 4 * sizeof(int32_t));
        }
        // Weighted sums.
        for (size_t p = 0; p < nChunk; p += N32) {
            const int32_t* pQuad = aQuad + 4 * p;
            const auto q0 = hn::Load(d32, pQuad), q1 = hn::Load(d32, pQuad + N32);
            const auto q2 = hn::Load(d32, pQuad + 2 * N32), q3 = hn::Load(d32, pQuad + 3 * N32);
            const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d32, q0, q1));
            const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d32, q2, q3));
            const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d32, q0, q1));
            const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d32, q2, q3));
            const auto c1 = hn::BitCast(d32, hn::InterleaveLower(d64, t0, t1));
            const auto c2 = hn::BitCast(d32, hn::InterleaveUpper(d64, t0, t1));
            const auto c3 = hn::BitCast(d32, hn::InterleaveLower(d64, t2, t3));
            const auto c4 = hn::BitCast(d32, hn::InterleaveUpper(d64, t2, t3));
            // Red and blue (the even bytes) and green (odd) of each corner
            // in 16-bit lanes; weight times value is at most 8 * 255, and so
            // is each sum.
            auto Even = [&](hn::Vec<decltype(d32)> c) { return hn::BitCast(d16, hn::And(c, kEven)); };
            auto Odd = [&](hn::Vec<decltype(d32)> c) { return hn::ShiftRight<8>(hn::BitCast(d16, c)); };
            auto W = [&](int k) { return hn::BitCast(d16, hn::Load(d32, aWeight[k] + p)); };
            const auto w1 = W(0), w2 = W(1), w3 = W(2), w4 = W(3);
            const auto even = hn::Add(hn::Add(hn::Mul(Even(c1), w1), hn::Mul(Even(c2), w2)),
                                      hn::Add(hn::Mul(Even(c3), w3), hn::Mul(Even(c4), w4)));
            const auto odd = hn::Add(hn::Add(hn::Mul(Odd(c1), w1), hn::Mul(Odd(c2), w2)),
                                     hn::Add(hn::Mul(Odd(c3), w3), hn::Mul(Odd(c4), w4)));
            // Red, green, blue sums / 8 as bytes 0, 1, 2 of each pixel's
            // lane, 255 minus each: cyan, magenta, yellow.
            const auto sums = hn::Or(hn::ShiftRight<3>(even), hn::And(hn::ShiftLeft<5>(odd), kHigh));
            const auto inks = hn::Xor(hn::BitCast(d32, sums), kInk);
            // Per block: the four cyan bytes, then magenta, then yellow;
            // then the blocks' cyan words together, and so on.
            const auto planes = hn::TableLookupLanes(
                hn::BitCast(d32, hn::TableLookupBytes(hn::BitCast(d8, inks), planar)), perm);
            hn::Store(hn::BitCast(d8, planes), d8, aOut);
            std::memcpy(pCyan + i + p, aOut, N32);
            std::memcpy(pMagenta + i + p, aOut + N32, N32);
            std::memcpy(pYellow + i + p, aOut + 2 * N32, N32);
        }
        i += nChunk;
    }
#endif
    for (; i < nPixels; ++i)
        ConvertPixel(pSrc + 3 * i, nRed, nGreen, nBlue, pCurves, pCorners, pYellow + i, pMagenta + i, pCyan + i);
}

const char* KernelTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace SheetKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace SheetKernels {
namespace {

// V93M_NOVECTOR (set and not "0") keeps the kernels on the portable code
// without vector instructions, as for tools that do not know every
// instruction set (valgrind) or to tell a vector fault from a plain one.
// The results are the same bytes either way. Read once, before the first
// kernel picks its instruction set.
const bool g_bNoVector = [] {
    const char* psz = std::getenv("V93M_NOVECTOR");
    const bool bSet = psz != nullptr && *psz != '\0' && std::strcmp(psz, "0") != 0;
    if (bSet)
        hwy::DisableTargets(~static_cast<int64_t>(HWY_SCALAR | HWY_EMU128));
    return bSet;
}();

}  // namespace

HWY_EXPORT(MapCurvesRow);
HWY_EXPORT(LightRow);
HWY_EXPORT(SharpenRow);
HWY_EXPORT(SaturateRow);
HWY_EXPORT(ConvertRow);
HWY_EXPORT(KernelTargetName);
}  // namespace SheetKernels

void MapCurvesRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                  const unsigned char* pFirst, const unsigned char* pSecond,
                  const unsigned char* pThird, bool bSwapOuter)
{
    HWY_DYNAMIC_DISPATCH(SheetKernels::MapCurvesRow)(pSrc, pDst, nPixels, pFirst, pSecond, pThird, bSwapOuter);
}

void LightRow(const unsigned char* pLine, size_t nPixels, uint16_t* pLight)
{
    HWY_DYNAMIC_DISPATCH(SheetKernels::LightRow)(pLine, nPixels, pLight);
}

void SharpenRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                const uint16_t* pAbove, const uint16_t* pCentre, const uint16_t* pBelow,
                const int8_t* pDelta, const double* pCorrection, long nDeltaBias)
{
    HWY_DYNAMIC_DISPATCH(SheetKernels::SharpenRow)(pSrc, pDst, nPixels, pAbove, pCentre, pBelow, pDelta,
                                                   pCorrection, nDeltaBias);
}

void SaturateRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                 unsigned byFirst, unsigned bySecond, unsigned byThird,
                 const double* pPairHigh, const double* pMiddleShare)
{
    HWY_DYNAMIC_DISPATCH(SheetKernels::SaturateRow)(pSrc, pDst, nPixels, byFirst, bySecond, byThird, pPairHigh,
                                                    pMiddleShare);
}

void BuildConvertCorners(const unsigned char* pTable, int32_t* pCorners)
{
    // A corner of a node's cube: one node further along red (dr), green
    // (dg) and blue (db) or not; its row is dg + 2 db of the four rows below.
    struct Corner {
        unsigned char byRow, byRed;
    };
    // Per tetrahedron number (see TetrahedronOf): corner 2, one node along
    // the axis of the largest fraction, and corner 3, one node along all
    // but the axis of the smallest.
    static constexpr Corner s_aSecond[kConvertTetrahedra] = {{2, 0}, {2, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}};
    static constexpr Corner s_aThird[kConvertTetrahedra] = {{3, 0}, {2, 1}, {3, 0}, {2, 1}, {1, 1}, {1, 1}};
    // The gap after each blue plane (one node) is never read; it is zeroed
    // all the same.
    for (size_t b = 0; b + 1 < 32; ++b)
        std::memset(pCorners + 4 * kConvertTetrahedra * (b * kConvertBlueStride + 32 * 32), 0,
                    4 * kConvertTetrahedra * (kConvertBlueStride - 32 * 32) * sizeof(int32_t));
    for (size_t b = 0; b < 32; ++b)
        for (size_t g = 0; g < 32; ++g) {
            // The four table rows (green g, g + 1; blue b, b + 1), packed.
            int32_t aRow[4][33];
            for (size_t k = 0; k < 4; ++k) {
                const unsigned char* p = pTable + 3 * 33 * ((g + (k & 1)) + 33 * (b + (k >> 1)));
                for (size_t r = 0; r < 33; ++r, p += 3)
                    aRow[k][r] = int32_t(p[0]) | (int32_t(p[1]) << 8) | (int32_t(p[2]) << 16);
            }
            int32_t* pOut = pCorners + 4 * kConvertTetrahedra * (b * kConvertBlueStride + 32 * g);
            for (size_t r = 0; r < 32; ++r)
                for (size_t t = 0; t < kConvertTetrahedra; ++t, pOut += 4) {
                    pOut[0] = aRow[0][r];
                    pOut[1] = aRow[s_aSecond[t].byRow][r + s_aSecond[t].byRed];
                    pOut[2] = aRow[s_aThird[t].byRow][r + s_aThird[t].byRed];
                    pOut[3] = aRow[3][r + 1];
                }
        }
}

void ConvertRow(const unsigned char* pSrc, size_t nPixels, unsigned nRed, unsigned nGreen,
                unsigned nBlue, const int32_t* pCurves, const int32_t* pCorners,
                unsigned char* pYellow, unsigned char* pMagenta, unsigned char* pCyan)
{
    HWY_DYNAMIC_DISPATCH(SheetKernels::ConvertRow)(pSrc, nPixels, nRed, nGreen, nBlue, pCurves, pCorners, pYellow,
                                                   pMagenta, pCyan);
}

const char* KernelTargetName()
{
    return HWY_DYNAMIC_DISPATCH(SheetKernels::KernelTargetName)();
}
#endif  // HWY_ONCE
