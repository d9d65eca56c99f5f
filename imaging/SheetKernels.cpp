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
#include <iterator>

#include "imaging/SheetKernels.h"

// The conversion reads entry offsets and corner words as little-endian
// 32-bit words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the image kernels assume a little-endian processor");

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

void SaturateRow(const unsigned char* pSrc, unsigned char* pDst, size_t nPixels,
                 unsigned byFirst, unsigned bySecond, unsigned byThird,
                 const double* pPairHigh, const double* pMiddleShare)
{
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<uint8_t, decltype(di)> dbi;
    const hn::ScalableTag<double> df;
    const hn::Rebind<int32_t, decltype(df)> d32;
    const size_t N = hn::Lanes(d8);
    const size_t NI = hn::Lanes(di);
    const size_t NF = hn::Lanes(df);
    constexpr size_t kMax = hn::MaxLanes(hn::ScalableTag<uint8_t>());
    HWY_ALIGN uint8_t aRaw[3][kMax];
    HWY_ALIGN uint8_t aOut[3][kMax];
    HWY_ALIGN int32_t aPair[kMax], aShareIndex[kMax], aLight[kMax];
    HWY_ALIGN uint8_t aByH[kMax], aByD[kMax], aByL[kMax];
    // The new largest, middle and smallest values, each already a byte, in
    // 32-bit lanes.
    HWY_ALIGN int32_t aWide[3][kMax];
    HWY_ALIGN double aHigh[kMax], aShare[kMax];

    // A last part shorter than a vector goes through a vector-sized copy:
    // the row may be saturated in place, so no pixel may be done twice.
    HWY_ALIGN unsigned char aPart[3 * kMax];
    size_t i = 0;
    while (i < nPixels) {
        const size_t nHere = std::min(N, nPixels - i);
        const unsigned char* pIn = pSrc + 3 * i;
        unsigned char* pOut = pDst + 3 * i;
        if (nHere < N) {
            std::memset(aPart, 0, sizeof aPart);
            std::memcpy(aPart, pIn, 3 * nHere);
            pIn = pOut = aPart;
        }
        {
            hn::Vec<decltype(d8)> v0, v1, v2;
            hn::LoadInterleaved3(d8, pIn, v0, v1, v2);
            hn::Store(v0, d8, aRaw[0]);
            hn::Store(v1, d8, aRaw[1]);
            hn::Store(v2, d8, aRaw[2]);
        }
        const uint8_t* pA = aRaw[byFirst];
        const uint8_t* pB = aRaw[bySecond];
        const uint8_t* pC = aRaw[byThird];
        // Table positions in 32-bit lanes: the new largest value of the
        // largest-smallest pair and the middle's share m / k.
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
            hn::Store(RoundedByte(d32, dHigh), d32, aWide[0] + q);
            hn::Store(RoundedByte(d32, dMid), d32, aWide[1] + q);
            hn::Store(RoundedByte(d32, dLow), d32, aWide[2] + q);
        }
        // To bytes a whole 32-bit vector at a time.
        for (size_t q = 0; q < N; q += NI) {
            hn::Store(hn::DemoteTo(dbi, hn::Load(di, aWide[0] + q)), dbi, aByH + q);
            hn::Store(hn::DemoteTo(dbi, hn::Load(di, aWide[1] + q)), dbi, aByD + q);
            hn::Store(hn::DemoteTo(dbi, hn::Load(di, aWide[2] + q)), dbi, aByL + q);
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
        hn::StoreInterleaved3(hn::Load(d8, aOut[0]), hn::Load(d8, aOut[1]), hn::Load(d8, aOut[2]), d8, pOut);
        if (nHere < N)
            std::memcpy(pDst + 3 * i, aPart, 3 * nHere);
        i += nHere;
    }
}

// ---------------------------------------------------------------------------
// Conversion. The corner table (BuildConvertCorners) holds, for each of the
// 32 x 32 x 32 lower-corner nodes and each of its six tetrahedra, the four
// corner cells in interpolation order as one 16-byte entry, channel by
// channel. A row goes in chunks, in three passes: the entry's byte offset
// and the weights of every pixel in byte lanes; one 16-byte copy of its
// entry per pixel (far cheaper than four 32-bit gathers); then a 4 x 4
// transpose per 128-bit block gives, for each channel, a vector whose lanes
// hold a pixel's four corner bytes, and each weighted sum is a dot product
// of four bytes. When fractions tie, the corner whose choice depends on the
// tie has weight 0, so any tetrahedron consistent with the comparisons
// gives the same result.
// ---------------------------------------------------------------------------

// Tetrahedron number of a fraction triple, from the three comparisons
// r >= g, g >= b, r >= b: t = [r >= g] + 2 ([g >= b] + [r >= b]). The two
// impossible comparison outcomes would collide with t = 2 and t = 3, so the
// six orders get the numbers 0 .. 5.
HWY_INLINE uint32_t TetrahedronOf(int32_t fr, int32_t fg, int32_t fb)
{
    return uint32_t(fr >= fg) + 2 * (uint32_t(fg >= fb) + uint32_t(fr >= fb));
}

// Sum over the four bytes of each 32-bit lane of c times the same byte of
// w, for bytes c of 0..255 and w of 0..127 whose sums fit in 16 bits.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
// One multiply-add of byte pairs and one of 16-bit pairs.
HWY_INLINE hn::Vec128<int32_t> DotBytes4(hn::Vec128<int32_t> c, hn::Vec128<int32_t> w)
{
    return hn::Vec128<int32_t>{_mm_madd_epi16(_mm_maddubs_epi16(c.raw, w.raw), _mm_set1_epi16(1))};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> DotBytes4(hn::Vec256<int32_t> c, hn::Vec256<int32_t> w)
{
    return hn::Vec256<int32_t>{_mm256_madd_epi16(_mm256_maddubs_epi16(c.raw, w.raw), _mm256_set1_epi16(1))};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<int32_t> DotBytes4(hn::Vec512<int32_t> c, hn::Vec512<int32_t> w)
{
    return hn::Vec512<int32_t>{_mm512_madd_epi16(_mm512_maddubs_epi16(c.raw, w.raw), _mm512_set1_epi16(1))};
}
#endif
#else
// Even and odd bytes in 16-bit lanes, then the two 16-bit halves added.
template <class V>
HWY_INLINE V DotBytes4(V c, V w)
{
    const hn::DFromV<V> d32;
    const hn::Repartition<uint16_t, decltype(d32)> d16;
    const auto kLow = hn::Set(d16, 0xFF);
    const auto c16 = hn::BitCast(d16, c), w16 = hn::BitCast(d16, w);
    const auto pairs = hn::Add(hn::Mul(hn::And(c16, kLow), hn::And(w16, kLow)),
                               hn::Mul(hn::ShiftRight<8>(c16), hn::ShiftRight<8>(w16)));
    const auto p32 = hn::BitCast(d32, pairs);
    return hn::Add(hn::And(p32, hn::Set(d32, 0xFFFF)), hn::ShiftRight<16>(p32));
}
#endif

// True when a field from I on lies in byte kByte of the entry offset.
constexpr bool FieldInByteFrom(unsigned kByte, size_t I)
{
    for (; I < std::size(kConvertEntryFields); ++I)
        if (kConvertEntryFields[I].byTo / 8 == kByte)
            return true;
    return false;
}

// Field I of kConvertEntryFields in byte lanes: the source's bits moved to
// their place in their byte of the offset, masked where other bits of the
// source would land there too (the tetrahedron number has three bits).
template <size_t I, class D, class V>
HWY_INLINE V EntryFieldLane(D d8, V r, V g, V b, V t)
{
    constexpr tagENTRY_FIELD Field = kConvertEntryFields[I];
    V v;
    if constexpr (Field.bySource == kEntryRed)
        v = r;
    else if constexpr (Field.bySource == kEntryGreen)
        v = g;
    else if constexpr (Field.bySource == kEntryBlue)
        v = b;
    else if constexpr (Field.bySource == kEntryTetrahedron)
        v = t;
    else
        v = hn::Xor(g, b);
    constexpr unsigned kSourceBits = Field.bySource == kEntryTetrahedron ? 0x07 : 0xFF;
    constexpr int kShift = int(Field.byTo % 8) - int(Field.byFrom);
    constexpr unsigned kLanded = kShift >= 0 ? (kSourceBits << kShift) & 0xFF : kSourceBits >> -kShift;
    if constexpr (kShift > 0)
        v = hn::ShiftLeft<kShift>(v);
    else if constexpr (kShift < 0)
        v = hn::ShiftRight<-kShift>(v);
    constexpr unsigned kMask = EntryFieldMask(Field) >> Field.byFrom << (Field.byTo % 8);
    if constexpr ((kLanded & ~kMask) != 0)
        v = hn::And(v, hn::Set(d8, static_cast<uint8_t>(kMask)));
    return v;
}

// Byte kByte of the entry offsets of a vector of pixels (values r, g, b and
// tetrahedra t in byte lanes): the fields of kConvertEntryFields from I on
// that lie in that byte, or'ed together (ConvertEntryOffset, lane by lane).
template <unsigned kByte, size_t I = 0, class D, class V>
HWY_INLINE V EntryOffsetByte(D d8, V r, V g, V b, V t)
{
    if constexpr (!FieldInByteFrom(kByte, I))
        return hn::Zero(d8);
    else if constexpr (kConvertEntryFields[I].byTo / 8 != kByte)
        return EntryOffsetByte<kByte, I + 1>(d8, r, g, b, t);
    else if constexpr (!FieldInByteFrom(kByte, I + 1))
        return EntryFieldLane<I>(d8, r, g, b, t);
    else
        return hn::Or(EntryFieldLane<I>(d8, r, g, b, t), EntryOffsetByte<kByte, I + 1>(d8, r, g, b, t));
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
    const unsigned char* pEntry = reinterpret_cast<const unsigned char*>(pCorners) +
                                  ConvertEntryOffset(static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]),
                                                     static_cast<unsigned>(v[2]), TetrahedronOf(f[0], f[1], f[2]));
    const int32_t f1 = std::max({f[0], f[1], f[2]}), f3 = std::min({f[0], f[1], f[2]});
    const int32_t f2 = f[0] + f[1] + f[2] - f1 - f3;
    const int32_t w[4] = {8 - f1, f1 - f2, f2 - f3, f3};
    int32_t sum[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            sum[c] += w[k] * pEntry[4 * c + k];
    *pC = static_cast<unsigned char>(255 - (sum[0] >> 3));
    *pM = static_cast<unsigned char>(255 - (sum[1] >> 3));
    *pY = static_cast<unsigned char>(255 - (sum[2] >> 3));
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
    const unsigned char* pEntries = reinterpret_cast<const unsigned char*>(pCorners);
    HWY_ALIGN uint8_t aRaw[3][kMax8];
    // Per pixel: the entry's byte offset (in pixel order, then put in slot
    // order, see below) and the four weights as bytes.
    HWY_ALIGN int32_t aOffset[kChunk];
    HWY_ALIGN int32_t aWeight[kChunk];
    HWY_ALIGN int32_t aQuad[4 * kChunk];
    // The entry of pixel 4 b + k of a group of N32 goes to vector k, block b
    // (16-byte slot k * nBlocks + b), so that after the transpose lane j of
    // each channel's vector belongs to pixel j. The offsets are stored in
    // slot order, so that the copy runs straight through.
    HWY_ALIGN int32_t aPerm[kMax32];
    for (size_t s = 0; s < N32; ++s)
        aPerm[s] = static_cast<int32_t>(4 * (s % nBlocks) + s / nBlocks);
    const auto perm = hn::SetTableIndices(d32, aPerm);

    const auto k7x8 = hn::Set(d8, 7), k8x8 = hn::Set(d8, 8), k255x8 = hn::Set(d8, 255);
    const auto k1xi8 = hn::Set(di8, 1), k2xi8 = hn::Set(di8, 2), k8xi8 = hn::Set(di8, 8);
    const auto kZero8 = hn::Zero(d8);
    const auto kGreen = hn::Set(d32, 0x7F8), kInk = hn::Set(d32, 0xFFFFFF);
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
        // Entry offsets and weights, in byte lanes.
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
            // t = [r >= g] + 2 ([g >= b] + [r >= b]) (TetrahedronOf).
            const auto t = hn::BitCast(d8, hn::Add(hn::IfThenElseZero(IntGe(fr, fg), k1xi8),
                                                   hn::Add(hn::IfThenElseZero(IntGe(fg, fb), k2xi8),
                                                           hn::IfThenElseZero(IntGe(fr, fb), k2xi8))));
            // The offset's three bytes, from kConvertEntryFields.
            const auto o0 = EntryOffsetByte<0>(d8, r, g, b, t);
            const auto o1 = EntryOffsetByte<1>(d8, r, g, b, t);
            const auto o2 = EntryOffsetByte<2>(d8, r, g, b, t);
            hn::StoreInterleaved4(o0, o1, o2, kZero8, d8, reinterpret_cast<uint8_t*>(aOffset + p));
            const auto f1 = hn::Max(fr, hn::Max(fg, fb)), f3 = hn::Min(fr, hn::Min(fg, fb));
            const auto f2 = hn::Sub(hn::Sub(hn::Add(fr, hn::Add(fg, fb)), f1), f3);
            hn::StoreInterleaved4(hn::BitCast(d8, hn::Sub(k8xi8, f1)), hn::BitCast(d8, hn::Sub(f1, f2)),
                                  hn::BitCast(d8, hn::Sub(f2, f3)), hn::BitCast(d8, f3), d8,
                                  reinterpret_cast<uint8_t*>(aWeight + p));
        }
        if (nBlocks > 1)
            for (size_t p = 0; p < nChunk; p += N32)
                hn::Store(hn::TableLookupLanes(hn::Load(d32, aOffset + p), perm), d32, aOffset + p);
        // Every pixel's entry, one 16-byte copy each. Two offsets per
        // 64-bit load: loads, not arithmetic, limit this loop.
        for (size_t s = 0; s < nChunk; s += 2) {
            uint64_t qwPair;
            std::memcpy(&qwPair, aOffset + s, sizeof qwPair);
            std::memcpy(aQuad + 4 * s, pEntries + static_cast<uint32_t>(qwPair), 16);
            std::memcpy(aQuad + 4 * s + 4, pEntries + (qwPair >> 32), 16);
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
            // Lane j: the four corner bytes of pixel j, one vector per channel.
            const auto c0 = hn::BitCast(d32, hn::InterleaveLower(d64, t0, t1));
            const auto c1 = hn::BitCast(d32, hn::InterleaveUpper(d64, t0, t1));
            const auto c2 = hn::BitCast(d32, hn::InterleaveLower(d64, t2, t3));
            const auto w = hn::Load(d32, aWeight + p);
            // Each sum is at most 8 * 255; divided by 8 it is a byte.
            const auto s0 = DotBytes4(c0, w), s1 = DotBytes4(c1, w), s2 = DotBytes4(c2, w);
            const auto outer = hn::ShiftRight<3>(hn::BitCast(d16, hn::Or(s0, hn::ShiftLeft<16>(s2))));
            const auto sums = hn::Or(hn::BitCast(d32, outer), hn::ShiftLeft<5>(hn::And(s1, kGreen)));
            // 255 minus each: cyan, magenta, yellow.
            const auto inks = hn::Xor(sums, kInk);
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
    // The cube of a node: corner dr + 2 dg + 4 db is one node further along
    // red (dr), green (dg) and blue (db) or not. An entry's corners are the
    // node itself, then per tetrahedron number (see TetrahedronOf) the
    // corner one node along the axis of the largest fraction and the one
    // along all but the axis of the smallest, then the far corner.
    static constexpr unsigned char s_aSecond[kConvertTetrahedra] = {4, 4, 2, 1, 2, 1};
    static constexpr unsigned char s_aThird[kConvertTetrahedra] = {6, 5, 6, 5, 3, 3};
    constexpr size_t kGreenStep = 3 * 33, kBlueStep = 3 * 33 * 33;
    unsigned char* pEntries = reinterpret_cast<unsigned char*>(pCorners);
    // Nodes in the order of their entries in memory (DecodeConvertEntryOffset
    // of each node's first entry), so that the table is written straight
    // through.
    static_assert(ConvertEntryOffset(0, 0, 0, 1) == 16 && ConvertEntryOffset(0, 0, 0, 5) == 80,
                  "a node's six entries follow each other");
    for (unsigned nOffset = 0; nOffset < 4 * kConvertCornerInts; nOffset += 128) {
        const tagENTRY_NODE Node = DecodeConvertEntryOffset(nOffset);
        const unsigned char* pNode = pTable + 3 * Node.nRed + Node.nGreen * kGreenStep + Node.nBlue * kBlueStep;
        // Per channel, the node and the far corner in their bytes of the
        // entry's word, and every cube corner shifted for the second and
        // the third byte.
        uint32_t aBase[3], aSecond[3][8], aThird[3][8];
        for (unsigned c = 0; c < 3; ++c) {
            for (unsigned k = 0; k < 8; ++k) {
                const uint32_t v = pNode[c + 3 * (k & 1) + kGreenStep * ((k >> 1) & 1) + kBlueStep * (k >> 2)];
                aSecond[c][k] = v << 8;
                aThird[c][k] = v << 16;
            }
            aBase[c] = pNode[c] | uint32_t(pNode[c + 3 + kGreenStep + kBlueStep]) << 24;
        }
        unsigned char* pEntry = pEntries + nOffset;
        for (unsigned t = 0; t < kConvertTetrahedra; ++t, pEntry += 16) {
            const uint32_t aEntry[4] = {aBase[0] | aSecond[0][s_aSecond[t]] | aThird[0][s_aThird[t]],
                                        aBase[1] | aSecond[1][s_aSecond[t]] | aThird[1][s_aThird[t]],
                                        aBase[2] | aSecond[2][s_aSecond[t]] | aThird[2][s_aThird[t]], 0};
            // Byte k of each word is corner k (little-endian, as the
            // offsets ConvertRow reads).
            std::memcpy(pEntry, aEntry, sizeof aEntry);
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
