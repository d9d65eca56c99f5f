/*
 * Builds tone curves as lookup tables and applies them to 24-bit pixel rows. Nine tables of
 * 2^depth entries share one block owned by m_pTableData: three colour-balance curves, brightness,
 * contrast, gamma, and three combined curves. Any Make* call that changes a curve must be followed
 * by CombineTable, which the Modify* methods and CreateTableData do. MapRows then reads only the
 * combined curves. Once the block is missing, every public entry point returns without touching a
 * table.
 */
#include "imaging/MapTable.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "imaging/SheetKernels.h"

namespace {

// Shift of a curve parameter: (|p - 128| * depth) / 16, truncated.
inline unsigned ShiftOf(unsigned char byParam, unsigned nDepth)
{
    // Example at depth 8: byParam 0 gives 128 * 8 / 16 = 64, and 255 gives 127 * 8 / 16 = 63. The
    // shift scales with the bit count, not with the table's maximum, so at depth 16 it reaches
    // only 128 of 65535.
    return static_cast<unsigned>(std::abs(static_cast<int>(byParam) - 128)) * nDepth / 16;
}

}  // namespace

CMapingTable::CMapingTable()
    : m_wBitCount(0), m_wMaxValue(0), m_nTableSize(0), m_pTableData(nullptr),
      m_pColorBalanceTable{nullptr, nullptr, nullptr}, m_pBrightTable(nullptr),
      m_pContrastTable(nullptr), m_pGammaTable(nullptr), m_pCombinedTable{nullptr, nullptr, nullptr}
{
    // Starts as identity curves at depth 8. If allocation fails, the object is left with no tables
    // and later calls do nothing.
    CreateTableData(128, 128, 128, 128, 128, 128, 8);
}

CMapingTable::~CMapingTable()
{
    Release();
}

void CMapingTable::Release()
{
    // Frees the one block; every curve pointer aims into it, so all are cleared together.
    m_pTableData.reset();
    m_pColorBalanceTable[0] = m_pColorBalanceTable[1] = m_pColorBalanceTable[2] = nullptr;
    m_pBrightTable = m_pContrastTable = m_pGammaTable = nullptr;
    m_pCombinedTable[0] = m_pCombinedTable[1] = m_pCombinedTable[2] = nullptr;
}

unsigned char CMapingTable::CreateTableData(unsigned char byBright, unsigned char byContrast,
                                            unsigned char byGamma, unsigned char byRed,
                                            unsigned char byGreen, unsigned char byBlue,
                                            unsigned char byDepth)
{
    // byDepth is widened to 16 bits and clamped by CreatTable. On failure the earlier tables are
    // already released.
    const unsigned char byStatus = CreatTable(byDepth);
    if (byStatus != 0)
        return byStatus;
    // Each curve is built over 0..M, so its entries are valid indexes for the next curve in
    // CombineTable.
    MakeBrightnessTable(m_pBrightTable, byBright);
    MakeContrastTable(m_pContrastTable, byContrast);
    MakeGammaTable(m_pGammaTable, byGamma);
    MakeGammaTable(m_pColorBalanceTable[0], byRed);
    MakeGammaTable(m_pColorBalanceTable[1], byGreen);
    MakeGammaTable(m_pColorBalanceTable[2], byBlue);
    CombineTable();
    return 0;
}

unsigned char CMapingTable::CreatTable(uint16_t wDepth)
{
    if (wDepth > 16)
        wDepth = 16;
    if (wDepth < 8)
        wDepth = 8;
    // Releasing before allocating means a failed allocation leaves no stale tables behind. The
    // null checks elsewhere depend on this.
    Release();
    m_wBitCount = wDepth;
    // Depth 16 gives 65536 entries and a maximum of 65535, which still fits in uint16_t.
    m_nTableSize = 1UL << wDepth;
    m_wMaxValue = static_cast<uint16_t>(m_nTableSize - 1);

    m_pTableData.reset(new (std::nothrow) uint16_t[9 * m_nTableSize]);
    if (m_pTableData == nullptr)
        return 3;
    uint16_t* p = m_pTableData.get();
    // The block layout is balance 0..2, brightness, contrast, gamma, then combined 0..2, each
    // m_nTableSize entries long.
    for (uint16_t*& pTable : m_pColorBalanceTable)
        pTable = p, p += m_nTableSize;
    m_pBrightTable = p, p += m_nTableSize;
    m_pContrastTable = p, p += m_nTableSize;
    m_pGammaTable = p, p += m_nTableSize;
    for (uint16_t*& pTable : m_pCombinedTable)
        pTable = p, p += m_nTableSize;
    // Every table, combined ones included, starts as the identity, so mapping before any curve is
    // built changes nothing.
    ResetAll();
    return 0;
}

void CMapingTable::ResetAll()
{
    if (m_pTableData == nullptr)
        return;
    for (unsigned long t = 0; t < 9; ++t)
        for (unsigned long i = 0; i < m_nTableSize; ++i)
            m_pTableData[t * m_nTableSize + i] = static_cast<uint16_t>(i);
}

void CMapingTable::ModifyBrightTable(unsigned char byParam)
{
    if (m_pTableData == nullptr)
        return;
    MakeBrightnessTable(m_pBrightTable, byParam);
    CombineTable();
}

void CMapingTable::ModifyContrastTable(unsigned char byParam)
{
    if (m_pTableData == nullptr)
        return;
    MakeContrastTable(m_pContrastTable, byParam);
    CombineTable();
}

void CMapingTable::ModifyGammaTable(unsigned char byParam)
{
    if (m_pTableData == nullptr)
        return;
    MakeGammaTable(m_pGammaTable, byParam);
    CombineTable();
}

void CMapingTable::ModifyGammaTable(double dGamma)
{
    if (m_pTableData == nullptr)
        return;
    MakeGammaTable(m_pGammaTable, dGamma);
    CombineTable();
}

void CMapingTable::ModifyColorBalanceTable(unsigned char byParam, unsigned char byChannel)
{
    // Callers pass channels 0..2; anything else is ignored rather than
    // written outside the table block.
    if (m_pTableData == nullptr || byChannel > 2)
        return;
    // The colour-balance curve is rebuilt here with the brightness shape, with byParam shifting
    // that channel up or down.
    MakeBrightnessTable(m_pColorBalanceTable[byChannel], byParam);
    CombineTable();
}

void CMapingTable::CombineTable()
{
    if (m_pTableData == nullptr)
        return;
    for (unsigned long i = 0; i < m_nTableSize; ++i) {
        // The curves compose in a fixed order: gamma first, then brightness, contrast, and the
        // per-channel balance. Changing the order changes the result, because the shifts and
        // clamps do not commute.
        unsigned k = m_pGammaTable[i];
        k = m_pBrightTable[k];
        k = m_pContrastTable[k];
        m_pCombinedTable[0][i] = m_pColorBalanceTable[0][k];
        m_pCombinedTable[1][i] = m_pColorBalanceTable[1][k];
        m_pCombinedTable[2][i] = m_pColorBalanceTable[2][k];
    }
}

void CMapingTable::MapTableToImage(const unsigned char* pSrc, unsigned char* pDst,
                                   unsigned long dwLines, unsigned long dwPixels,
                                   unsigned long dwBytesPerLine, unsigned char byDepth)
{
    MapRows(pSrc, pDst, dwLines, dwPixels, dwBytesPerLine, byDepth, false);
}

void CMapingTable::MapSwappedTableToImage(const unsigned char* pSrc, unsigned char* pDst,
                                          unsigned long dwLines, unsigned long dwPixels,
                                          unsigned long dwBytesPerLine, unsigned char byDepth)
{
    MapRows(pSrc, pDst, dwLines, dwPixels, dwBytesPerLine, byDepth, true);
}

void CMapingTable::MapRows(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwLines,
                           unsigned long dwPixels, unsigned long dwBytesPerLine, unsigned char byDepth,
                           bool bSwap)
{
    // Only 8-bit rows are handled, and only the first 256 entries of each combined curve are used.
    if (byDepth != 8 || m_pTableData == nullptr || pSrc == nullptr || pDst == nullptr)
        return;

    // The low bytes of the first 256 entries of the combined curves, so the
    // mapping is three byte look-ups per pixel.
    unsigned char aBlue[256], aGreen[256], aRed[256];
    bool bIdentity = true;
    for (int i = 0; i < 256; ++i) {
        aBlue[i] = static_cast<unsigned char>(m_pCombinedTable[2][i] & 0xFF);
        aGreen[i] = static_cast<unsigned char>(m_pCombinedTable[1][i] & 0xFF);
        aRed[i] = static_cast<unsigned char>(m_pCombinedTable[0][i] & 0xFF);
        // The flag stays true only if all three channels map every byte to itself.
        bIdentity = bIdentity && aBlue[i] == i && aGreen[i] == i && aRed[i] == i;
    }
    // Identity curves in place (the default settings) would rewrite every
    // byte with itself.
    if (bIdentity && !bSwap && pSrc == pDst)
        return;

    // Each row kernel reads a pixel before it writes the same position, so
    // the mapping may run in place.
    for (unsigned long y = 0; y < dwLines; ++y)
        MapCurvesRow(pSrc + y * dwBytesPerLine, pDst + y * dwBytesPerLine, dwPixels, aBlue, aGreen, aRed, bSwap);
}

void CMapingTable::MakeBrightnessTable(uint16_t* pTable, unsigned char byParam)
{
    const unsigned long M = m_wMaxValue;
    // Example: byParam 192 at depth 8 gives d = 32. Entry 0 becomes 32, entries 223 and up clamp
    // to 255, and for byParam 64 entries below 32 become 0.
    const unsigned long d = ShiftOf(byParam, m_wBitCount);
    for (unsigned long j = 0; j <= M; ++j) {
        unsigned long v;
        if (byParam == 128)
            v = j;
        else if (byParam > 128)
            v = (j + d < M) ? j + d : M;      // j < M - d
        else
            v = (j < d) ? 0 : j - d;
        pTable[j] = static_cast<uint16_t>(v);
    }
}

void CMapingTable::MakeContrastTable(uint16_t* pTable, unsigned char byParam)
{
    const unsigned long M = m_wMaxValue;
    // Values above 128 steepen the curve about the middle and values below flatten it. Since 2d is
    // at most 256 and M is at least 255, the denominator M - 2d stays above zero for byParam above
    // 128.
    const unsigned long d = ShiftOf(byParam, m_wBitCount);
    if (byParam == 128) {
        for (unsigned long j = 0; j <= M; ++j)
            pTable[j] = static_cast<uint16_t>(j);
    } else if (byParam > 128) {
        // Slope M / (M - 2d) in single precision; the product is single
        // precision, rounded half up after widening to double.
        const float fSlope = static_cast<float>(M) / static_cast<float>(M - 2 * d);
        for (unsigned long j = 0; j <= M; ++j) {
            unsigned long v;
            // Example: byParam 192 at depth 8 gives d = 32 and slope 255 / 191. Entry 100 maps to
            // 68 * 1.335 + 0.5, which is 91.
            if (j < d)
                v = 0;
            else if (j + d < M)       // j < M - d
                v = static_cast<unsigned long>(static_cast<double>(fSlope * static_cast<float>(j - d)) + 0.5);
            else
                v = M;
            pTable[j] = static_cast<uint16_t>(v);
        }
    } else {
        // ((M - 2d) / M) * j + d, each step in single precision.
        const float fSlope = static_cast<float>(M - 2 * d) / static_cast<float>(M);
        const float fOffset = static_cast<float>(d);
        for (unsigned long j = 0; j <= M; ++j) {
            // Example: byParam 64 at depth 8 gives d = 32, so entry 0 maps to 32 and entry 255 to
            // 191 + 32 = 223. Output stays within d..M - d.
            const float f = fSlope * static_cast<float>(j) + fOffset;
            pTable[j] = static_cast<uint16_t>(static_cast<unsigned long>(static_cast<double>(f) + 0.5));
        }
    }
}

void CMapingTable::MakeGammaTable(uint16_t* pTable, unsigned char byParam)
{
    const unsigned long M = m_wMaxValue;
    if (byParam == 128) {
        for (unsigned long j = 0; j <= M; ++j)
            pTable[j] = static_cast<uint16_t>(j);
        return;
    }
    // Exponent in single precision: 3.0 at p = 0 down to 0.2 at p = 255.
    float fExp;
    // Examples: 127 gives 1.015625, 64 gives 2.0, and 129 gives 0.9875. With exponent 2.0, entry
    // 128 maps to 255 * (128 / 255)^2 = 64.25, stored as 64.
    if (byParam <= 127)
        fExp = static_cast<float>(128 - byParam) / 64.0f + 1.0f;
    else
        fExp = static_cast<float>(255 - byParam) / 160.0f + 0.2f;
    const float fMax = static_cast<float>(M);
    for (unsigned long j = 0; j <= M; ++j) {
        // Truncated, not rounded.
        const float f = fMax * powf(static_cast<float>(j) / fMax, fExp);
        // The base is at most 1, so entries never exceed M.
        pTable[j] = static_cast<uint16_t>(f);
    }
}

void CMapingTable::MakeGammaTable(uint16_t* pTable, double dGamma)
{
    // A negative gamma (or not a number) would give entries beyond the table
    // range, which the composition uses as indexes: use the neutral 1.0.
    if (!(dGamma >= 0.0))
        dGamma = 1.0;

    const double M = m_wMaxValue;
    // The curve raises x to 1 / gamma. A gamma of 2.0 gives e = 0.5, which lies outside the plain
    // band, so the ramp is used below 32.
    const double e = 1.0 / dGamma;
    // Single-precision constants 0.7067 and 1.415, 1.4, 2.3375, 6.7734.
    constexpr double kLowExp = 0.7067000269889832;
    constexpr double kHighExp = 1.4149999618530273;
    constexpr double kRamp1 = 1.399999976158142;
    constexpr double kRamp2 = 2.3375000953674316;
    constexpr double kRamp3 = 6.773399829864502;

    // The plain power curve covers gammas of about 0.707 to 1.415.
    const bool bPlain = e > kLowExp && e < kHighExp;
    const double dAnchor = M * std::pow(32.0 / M, e);
    for (unsigned long j = 0; j <= m_wMaxValue; ++j) {
        const double x = static_cast<double>(j) / M;
        double v;
        if (bPlain || j >= 32) {
            v = M * std::pow(x, e);
        } else {
            // Cubic ramp for the dark end, meeting the power curve at 32.
            const double dRamp = kRamp1 * x - kRamp2 * std::pow(x, 2.0) - kRamp3 * std::pow(x, 3.0);
            // At depth 8 the ramp at x = 32 / 255 is about 0.1255, nearly x itself. So M * ramp /
            // 32 is close to 1 there, and the scaled value lands near dAnchor, the power curve at
            // 32.
            v = ((M * dRamp) / 32.0) * dAnchor;
        }
        pTable[j] = static_cast<uint16_t>(v);
    }
}
