#include "imaging/ClrCvt.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "base/PrinterCodes.h"
#include "base/Util0.h"
#include "imaging/SheetKernels.h"
#include "imaging/SourceProfile.h"
#include "imaging/TableDir.h"

namespace {

constexpr size_t kPathBufferSize = 512;
// Rows converted between two releases of the source's memory.
constexpr unsigned long kReleaseRows = 64;

// Gives the whole pages inside [pBegin, pEnd) back to the system (they read
// as zeros from then on) and returns where the next release starts: the
// partial pages at either end stay, so memory next to the range (another
// allocation's bookkeeping) is never touched.
const unsigned char* ReleaseWholePages(const unsigned char* pBegin, const unsigned char* pEnd)
{
    static const uintptr_t kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t uBegin = (reinterpret_cast<uintptr_t>(pBegin) + kPage - 1) & ~(kPage - 1);
    const uintptr_t uEnd = reinterpret_cast<uintptr_t>(pEnd) & ~(kPage - 1);
    if (uEnd <= uBegin)
        return pBegin;
    // A failure only means the memory stays resident.
    (void)madvise(reinterpret_cast<void*>(uBegin), uEnd - uBegin, MADV_DONTNEED);
    return reinterpret_cast<const unsigned char*>(uEnd);
}
constexpr int kCells = kColorGridNodes * kColorGridNodes * kColorGridNodes;   // 35937
// Cell distance of one node along red, green and blue.
constexpr uint32_t kRedStep = 1;
constexpr uint32_t kGreenStep = kColorGridNodes;
constexpr uint32_t kBlueStep = kColorGridNodes * kColorGridNodes;
constexpr uint32_t kDiagonalStep = kRedStep + kGreenStep + kBlueStep;

const char* PrefixText(unsigned char byPrefix)
{
    switch (byPrefix) {
    case 0: return "CMP";
    case 6: return "CMQ";
    case 65: return "CCQ";
    default: return "CCP";
    }
}

// Version character for the file name; "" for version 0.
void VersionText(unsigned nVersion, char* pszOut)
{
    if (nVersion == 0)
        pszOut[0] = '\0';
    else if (nVersion <= 9)
        pszOut[0] = static_cast<char>('0' + nVersion), pszOut[1] = '\0';
    else if (nVersion == 10)
        pszOut[0] = '0', pszOut[1] = '\0';
    else if (nVersion <= 36)
        pszOut[0] = static_cast<char>('a' + (nVersion - 11)), pszOut[1] = '\0';
    else
        pszOut[0] = 'z', pszOut[1] = '\0';
}

// Opens directory + "/" + prefix + media + version + suffix. A path that
// does not fit the path buffer is not opened at all.
FILE* OpenCandidate(const char* pszDir, const char* pszPrefix, const char* pszMedia,
                    unsigned nVersion, const char* pszSuffix, std::string* pstrPath)
{
    char szVersion[2];
    VersionText(nVersion, szVersion);
    char szPath[kPathBufferSize];
    int nLen = std::snprintf(szPath, sizeof szPath, "%s/%s%s%s%s", pszDir != nullptr ? pszDir : ".",
                             pszPrefix, pszMedia, szVersion, pszSuffix);
    if (nLen < 0 || static_cast<size_t>(nLen) >= sizeof szPath)
        return nullptr;
    if (pstrPath != nullptr)
        *pstrPath = szPath;
    // Only a regular file is a table: a FIFO would block the open.
    return OpenRegularFileForReading(szPath);
}

// Pixel layouts of Convert: bytes per pixel and the red, green and blue
// byte positions.
struct PixelOrder {
    unsigned char byBytes, byRed, byGreen, byBlue;
};

PixelOrder GetPixelOrder(unsigned char byCode)
{
    switch (byCode) {
    case 2: return {4, 2, 1, 0};
    case 3: return {4, 3, 2, 1};
    case 4: return {3, 0, 1, 2};
    case 5: return {4, 0, 1, 2};
    case 6: return {4, 1, 2, 3};
    default: return {3, 2, 1, 0};
    }
}

// Node and fraction of a curve-mapped channel value: node v >> 3 with
// fraction v & 7, except 255, which is node 31 with fraction 8 (node 32).
inline unsigned NodeOf(unsigned v) { return v == 255 ? 31 : v >> 3; }
inline unsigned FractionOf(unsigned v) { return v == 255 ? 8 : (v & 7); }

// ---------------------------------------------------------------------------
// The fast kernel.
//
// Everything that depends on one channel value alone is precomputed per input
// byte with the input curve folded in: its node's cell offset (shifted up by
// kAxisShift) plus its fraction as a digit of a base-9 number (red * 81 +
// green * 9 + blue). The sum of the three channel entries is then the
// corner-1 cell offset and the fraction triple in one word. The sum
// identifies the curve-mapped triple, so it also serves as the key of the
// last-pixel cache.
//
// The fraction triple indexes a table of tetrahedra: the cell distances of
// corners 2 and 3 from corner 1 and the four weights (8 - f1, f1 - f2,
// f2 - f3, f3 with f1 >= f2 >= f3 the sorted fractions). Corner 2 lies one
// node along the axis of the largest fraction, corner 3 one node along the
// two largest. When fractions tie, the tied corner's weight is 0, so any
// order of the tied axes gives the same result.
//
// The table cells are widened to 64 bits with the red, green and blue device
// values in 16-bit lanes. A weight (0..8) times a cell multiplies all three
// lanes at once; the four products add up to at most 8 * 255 = 2040 per
// lane, so no lane carries into the next, and each lane shifted right by 3
// is exactly the truncated sum of weight x value of the plain algorithm.
// ---------------------------------------------------------------------------

constexpr unsigned kAxisShift = 10;            // fraction key < 729 < 1024
constexpr uint32_t kFractionMask = (1u << kAxisShift) - 1;

struct Tetrahedron {
    uint32_t dwCorner2;   // cell distance of corner 2 from corner 1
    uint32_t dwCorner3;   // cell distance of corner 3 from corner 1
    uint64_t qwWeights;   // weights of corners 1..4, one per 16 bits
};

struct TetrahedronTable {
    Tetrahedron aTet[9 * 9 * 9];

    TetrahedronTable()
    {
        for (unsigned fr = 0; fr <= 8; ++fr)
            for (unsigned fg = 0; fg <= 8; ++fg)
                for (unsigned fb = 0; fb <= 8; ++fb) {
                    // Sort the axes by fraction, largest first.
                    unsigned aFrac[3] = {fr, fg, fb};
                    uint32_t aStep[3] = {kRedStep, kGreenStep, kBlueStep};
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2 - i; ++j)
                            if (aFrac[j] < aFrac[j + 1]) {
                                std::swap(aFrac[j], aFrac[j + 1]);
                                std::swap(aStep[j], aStep[j + 1]);
                            }
                    Tetrahedron& t = aTet[fr * 81 + fg * 9 + fb];
                    t.dwCorner2 = aStep[0];
                    t.dwCorner3 = aStep[0] + aStep[1];
                    uint64_t w1 = 8 - aFrac[0], w2 = aFrac[0] - aFrac[1], w3 = aFrac[1] - aFrac[2],
                             w4 = aFrac[2];
                    t.qwWeights = w1 | (w2 << 16) | (w3 << 32) | (w4 << 48);
                }
    }
};

const TetrahedronTable& GetTetrahedra()
{
    static const TetrahedronTable s_table;
    return s_table;
}

inline uint64_t WidenCell(const unsigned char* pCell)
{
    return uint64_t(pCell[0]) | (uint64_t(pCell[1]) << 16) | (uint64_t(pCell[2]) << 32);
}

// One pass over the image. BPP is the bytes per pixel (3 or 4).
template <unsigned BPP>
void ConvertRows(const unsigned char* pSrc, unsigned char* pYellow, unsigned char* pMagenta,
                 unsigned char* pCyan, unsigned long dwBytesPerLine, unsigned long dwWidth,
                 unsigned long dwHeight, unsigned long dwPitch, const PixelOrder& order,
                 const uint32_t* __restrict pRedAxis, const uint32_t* __restrict pGreenAxis,
                 const uint32_t* __restrict pBlueAxis, const uint64_t* __restrict pCells,
                 const Tetrahedron* __restrict pTet)
{
    const unsigned nRed = order.byRed, nGreen = order.byGreen, nBlue = order.byBlue;

    // Device red, green and blue of one key, packed in the low three bytes.
    auto Interpolate = [&](uint32_t dwKey) -> uint32_t {
        const uint32_t dwCell = dwKey >> kAxisShift;
        const Tetrahedron& t = pTet[dwKey & kFractionMask];
        const uint64_t w = t.qwWeights;
        const uint64_t qwSum = pCells[dwCell] * (w & 0xFFFF)
                             + pCells[dwCell + t.dwCorner2] * ((w >> 16) & 0xFFFF)
                             + pCells[dwCell + t.dwCorner3] * ((w >> 32) & 0xFFFF)
                             + pCells[dwCell + kDiagonalStep] * (w >> 48);
        // Lanes: red 0..15, green 16..31, blue 32..47, each < 2048.
        return static_cast<uint32_t>(((qwSum >> 3) & 0xFF) | ((qwSum >> 11) & 0xFF00)
                                     | ((qwSum >> 19) & 0xFF0000));
    };

    // Seed the cache with the curve-mapped white.
    uint32_t dwCachedKey = pRedAxis[255] + pGreenAxis[255] + pBlueAxis[255];
    uint32_t dwCachedOut = Interpolate(dwCachedKey);

    for (unsigned long y = 0; y < dwHeight; ++y) {
        const unsigned char* __restrict p = pSrc;
        for (unsigned long x = 0; x < dwWidth; ++x, p += BPP) {
            const uint32_t dwKey = pRedAxis[p[nRed]] + pGreenAxis[p[nGreen]] + pBlueAxis[p[nBlue]];
            if (dwKey != dwCachedKey) {
                dwCachedKey = dwKey;
                dwCachedOut = Interpolate(dwKey);
            }
            // 255 - v is v ^ 255 for a byte.
            pCyan[x] = static_cast<unsigned char>(dwCachedOut ^ 0xFF);
            pMagenta[x] = static_cast<unsigned char>((dwCachedOut >> 8) ^ 0xFF);
            pYellow[x] = static_cast<unsigned char>((dwCachedOut >> 16) ^ 0xFF);
        }
        pSrc += dwBytesPerLine;
        pYellow += dwPitch;
        pMagenta += dwPitch;
        pCyan += dwPitch;
    }
}

}  // namespace

CClrCvt::CClrCvt()
    : m_bTableOwned(false), m_pColorTable(nullptr), m_bCurveEnable(false), m_dBlackLevel(16.0)
{
    InitInterpolatePara();
}

CClrCvt::~CClrCvt()
{
    ReleaseTable();
}

void CClrCvt::ReleaseTable()
{
    if (m_bTableOwned) {
        m_pOwnedTable.reset();
        m_pColorTable = nullptr;
        m_bTableOwned = false;
    }
}

void CClrCvt::InitInterpolatePara()
{
    for (unsigned long i = 0; i < kColorGridNodes; ++i) {
        m_nBlueOffset[i] = 1089 * i;
        m_nGreenOffset[i] = 33 * i;
    }
    for (int v = 0; v < 256; ++v)
        m_wWeight[0][v] = 0;
    for (int k = 1; k <= 8; ++k)
        for (int v = 0; v < 256; ++v)
            m_wWeight[k][v] = static_cast<uint16_t>(m_wWeight[k - 1][v] + v);
}

EColorTableResult CClrCvt::LoadColorTable(const char* pszDir, unsigned char byPrefix,
                                      unsigned long dwMediaVersion, unsigned long /*dwDeviceCode*/,
                                      bool bAltTable)
{
    const unsigned nMedia = static_cast<unsigned>(dwMediaVersion & 0xFFFF);
    const unsigned nVersion = static_cast<unsigned>((dwMediaVersion >> 16) & 0xFFFF);
    EColorTableResult eResult = kClrTblExact;

    const char* pszSuffix = bAltTable ? "ro1.bin" : "ro.bin";
    const char* pszPrefix = PrefixText(byPrefix);
    const char* pszMedia = "P";
    switch (nMedia) {
    case 6: pszMedia = "CL"; break;
    case kMediaStandardGlossy: pszMedia = "P"; break;
    case kMediaLuster: pszMedia = "T"; m_bCurveEnable = true; m_dBlackLevel = 20.0; break;
    case kMediaMetallic: pszMedia = "M"; m_bCurveEnable = false; m_dBlackLevel = 0.0; break;
    case kMediaHighGloss: pszMedia = "H"; m_bCurveEnable = true; m_dBlackLevel = 16.0; break;
    default: break;
    }

    FILE* pFile = nullptr;
    if (nMedia != 0) {
        if (nVersion > 36)
            eResult = kClrTblOtherVersion;
        pFile = OpenCandidate(pszDir, pszPrefix, pszMedia, nVersion, pszSuffix, &m_strTablePath);
        if (pFile == nullptr) {
            eResult = kClrTblNotFound;
            // Search downward. Versions above 36 all name "z", so the search
            // starts at 36 at the latest.
            if (nVersion != 0) {
                for (unsigned v = nVersion - 1 > 36 ? 36 : nVersion - 1;; --v) {
                    std::string strTried;
                    pFile = OpenCandidate(pszDir, pszPrefix, pszMedia, v, pszSuffix, &strTried);
                    if (pFile != nullptr) {
                        m_strTablePath = strTried;
                        eResult = kClrTblOtherVersion;
                        break;
                    }
                    if (v == 0)
                        break;
                }
            }
        }
    }

    if (pFile != nullptr) {
        ReleaseTable();
        m_pOwnedTable.reset(new (std::nothrow) unsigned char[kColorTableSize]());
        unsigned char* pTable = m_pOwnedTable.get();
        if (pTable == nullptr) {
            m_bTableOwned = false;
            eResult = kClrTblNoMemory;
        } else {
            m_pColorTable = pTable;
            m_bTableOwned = true;
            if (std::fread(pTable, 1, kColorTableSize, pFile) < kColorTableSize) {
                ReleaseTable();
                eResult = kClrTblShortFile;
            } else if (std::fgetc(pFile) != EOF) {
                // More than a table: whatever the file is, its first bytes
                // are no table to print with.
                ReleaseTable();
                eResult = kClrTblLongFile;
            }
        }
        std::fclose(pFile);
    }

    if (m_pColorTable == nullptr)
        m_pColorTable = W18n_CCPPri;
    return eResult;
}

bool CClrCvt::ModifyRGBCurve(const unsigned char* pSrc, unsigned long dwBytesPerLine,
                             unsigned long dwWidth, unsigned long dwHeight,
                             unsigned char byBytesPerPixel, unsigned char byRedPos,
                             unsigned char byGreenPos, unsigned char byBluePos,
                             unsigned char* pRedCurve, unsigned char* pGreenCurve,
                             unsigned char* pBlueCurve)
{
    if (pRedCurve == nullptr || pGreenCurve == nullptr || pBlueCurve == nullptr)
        return false;

    unsigned char* apCurve[3] = {pRedCurve, pGreenCurve, pBlueCurve};
    const unsigned long dwPixels = dwWidth * dwHeight;
    bool bDark = false;

    // An empty image has no histogram: it is not dark.
    if (dwPixels != 0 && pSrc != nullptr) {
        unsigned long aCount[3][256] = {};
        for (unsigned long y = 0; y < dwHeight; ++y) {
            const unsigned char* p = pSrc + y * dwBytesPerLine;
            for (unsigned long x = 0; x < dwWidth; ++x, p += byBytesPerPixel) {
                ++aCount[0][p[byRedPos]];
                ++aCount[1][p[byGreenPos]];
                ++aCount[2][p[byBluePos]];
            }
        }
        const double dTotal = static_cast<double>(dwPixels);
        const double dShareOfOne = 1.0 / dTotal;
        for (int c = 0; c < 3 && !bDark; ++c) {
            double aShare[256];
            aShare[0] = static_cast<double>(aCount[c][0]) / dTotal;
            for (int i = 1; i < 256; ++i)
                aShare[i] = aShare[i - 1] + static_cast<double>(aCount[c][i]) * dShareOfOne;
            if (aShare[20] > 0.4 || aShare[40] > 0.55)
                bDark = true;
        }
    }

    if (bDark) {
        const double dSpan = 255.0 - m_dBlackLevel;
        m_dBlackLevel += 0.5;
        const double dStep = dSpan / 255.0;
        for (int i = 0; i < 256; ++i) {
            const unsigned char byValue =
                static_cast<unsigned char>(static_cast<int>(m_dBlackLevel + i * dStep));
            for (unsigned char* pCurve : apCurve)
                pCurve[i] = byValue;
        }
    } else {
        for (int i = 0; i < 256; ++i)
            for (unsigned char* pCurve : apCurve)
                pCurve[i] = static_cast<unsigned char>(i);
    }
    return true;
}

void CClrCvt::Interp33To256C3(unsigned char* pOut, const unsigned char* pIn,
                              const unsigned char* pTable)
{
    unsigned n[3], f[3];
    for (int c = 0; c < 3; ++c) {
        n[c] = NodeOf(pIn[c]);
        f[c] = FractionOf(pIn[c]);
    }
    const unsigned fr = f[0], fg = f[1], fb = f[2];

    // Axis order by fraction: 0 red, 1 green, 2 blue.
    int a1, a2, a3;
    if (fr >= fg) {
        if (fg >= fb) a1 = 0, a2 = 1, a3 = 2;
        else if (fr >= fb) a1 = 0, a2 = 2, a3 = 1;
        else a1 = 2, a2 = 0, a3 = 1;
    } else {
        if (fr >= fb) a1 = 1, a2 = 0, a3 = 2;
        else if (fg >= fb) a1 = 1, a2 = 2, a3 = 0;
        else a1 = 2, a2 = 1, a3 = 0;
    }

    unsigned aCorner[4][3];
    aCorner[0][0] = n[0], aCorner[0][1] = n[1], aCorner[0][2] = n[2];
    for (int c = 0; c < 3; ++c)
        aCorner[1][c] = aCorner[0][c] + (c == a1 ? 1 : 0);
    for (int c = 0; c < 3; ++c)
        aCorner[2][c] = aCorner[1][c] + (c == a2 ? 1 : 0);
    for (int c = 0; c < 3; ++c)
        aCorner[3][c] = n[c] + 1;
    const unsigned aWeight[4] = {8 - f[a1], f[a1] - f[a2], f[a2] - f[a3], f[a3]};

    unsigned aSum[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const unsigned char* pCell =
            pTable + (m_nBlueOffset[aCorner[k][2]] + m_nGreenOffset[aCorner[k][1]] + aCorner[k][0]) * 3;
        for (int c = 0; c < 3; ++c)
            aSum[c] += m_wWeight[aWeight[k]][pCell[c]];
    }
    for (int c = 0; c < 3; ++c)
        pOut[c] = static_cast<unsigned char>(aSum[c] >> 3);
}

const int32_t* CColorTransform::CornersFor(const unsigned char* pTable)
{
    if (pTable == nullptr)
        return nullptr;
    if (m_pCorners && std::memcmp(m_pTable.get(), pTable, kColorTableSize) == 0)
        return m_pCorners.get();
    if (!m_pTable)
        m_pTable.reset(new (std::nothrow) unsigned char[kColorTableSize]);
    if (!m_pCorners)
        m_pCorners.reset(new (std::nothrow) int32_t[kConvertCornerInts]);
    if (!m_pTable || !m_pCorners) {
        m_pTable.reset();
        m_pCorners.reset();
        return nullptr;
    }
    std::memcpy(m_pTable.get(), pTable, kColorTableSize);
    BuildConvertCorners(pTable, m_pCorners.get());
    ++m_dwBuilds;
    return m_pCorners.get();
}

bool CClrCvt::Convert(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwBytesPerLine,
                      unsigned long dwWidth, unsigned long dwHeight, unsigned char byPixelOrder)
{
    // Pixels to convert but nowhere to read them from or write them to.
    if ((pSrc == nullptr || pDst == nullptr) && dwWidth != 0 && dwHeight != 0)
        return false;

    const PixelOrder order = GetPixelOrder(byPixelOrder);
    const unsigned long dwPitch = (dwWidth + 3) & ~3UL;
    const unsigned long dwPlane = dwPitch * dwHeight;
    unsigned char* pYellow = pDst;
    unsigned char* pMagenta = pDst + dwPlane;
    unsigned char* pCyan = pDst + 2 * dwPlane;

    unsigned char aCurve[3][256];
    if (m_bCurveEnable) {
        if (!ModifyRGBCurve(pSrc, dwBytesPerLine, dwWidth, dwHeight, order.byBytes, order.byRed,
                            order.byGreen, order.byBlue, aCurve[0], aCurve[1], aCurve[2]))
            return false;
    } else {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                aCurve[c][i] = static_cast<unsigned char>(i);
    }
    if (m_pColorTable == nullptr)
        m_pColorTable = W18n_CCPPri;

    // Per-channel entries: curve, node offset and fraction folded together.
    uint32_t aAxis[3][256];
    const uint32_t aStep[3] = {kRedStep, kGreenStep, kBlueStep};
    const uint32_t aDigit[3] = {81, 9, 1};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            const unsigned v = aCurve[c][i];
            aAxis[c][i] = ((NodeOf(v) * aStep[c]) << kAxisShift) + FractionOf(v) * aDigit[c];
        }

    if (order.byBytes == 3) {
        // Three-byte pixels: the row kernel, with the corner table built
        // from the cells and the curves as 32-bit entries (none for identity
        // curves).
        CColorTransform OwnTransform;
        const int32_t* pCorners = (m_pTransform != nullptr ? *m_pTransform : OwnTransform).CornersFor(m_pColorTable);
        if (pCorners != nullptr) {
            int32_t aCurve32[3][256];
            bool bIdentity = true;
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i) {
                    aCurve32[c][i] = aCurve[c][i];
                    bIdentity = bIdentity && aCurve[c][i] == i;
                }
            const unsigned char* pReleased = pSrc;
            for (unsigned long y = 0; y < dwHeight; ++y) {
                ConvertRow(pSrc + y * dwBytesPerLine, dwWidth, order.byRed, order.byGreen, order.byBlue,
                           bIdentity ? nullptr : &aCurve32[0][0], pCorners, pYellow + y * dwPitch,
                           pMagenta + y * dwPitch, pCyan + y * dwPitch);
                if (m_bReleaseSource && ((y + 1) % kReleaseRows == 0 || y + 1 == dwHeight))
                    pReleased = ReleaseWholePages(pReleased, pSrc + (y + 1) * dwBytesPerLine);
            }
            return true;
        }
    }

    std::unique_ptr<uint64_t[]> pCells(new (std::nothrow) uint64_t[kCells]);
    if (!pCells) {
        // Not enough memory for the widened table: interpolate straight
        // from the table, one pixel at a time (same results, slower).
        unsigned char abyCacheIn[3] = {aCurve[0][255], aCurve[1][255], aCurve[2][255]};
        unsigned char abyCacheOut[3];
        Interp33To256C3(abyCacheOut, abyCacheIn, m_pColorTable);
        for (unsigned long y = 0; y < dwHeight; ++y) {
            const unsigned char* p = pSrc + y * dwBytesPerLine;
            for (unsigned long x = 0; x < dwWidth; ++x, p += order.byBytes) {
                const unsigned char abyIn[3] = {aCurve[0][p[order.byRed]], aCurve[1][p[order.byGreen]],
                                                aCurve[2][p[order.byBlue]]};
                if (std::memcmp(abyIn, abyCacheIn, 3) != 0) {
                    std::memcpy(abyCacheIn, abyIn, 3);
                    Interp33To256C3(abyCacheOut, abyCacheIn, m_pColorTable);
                }
                pYellow[y * dwPitch + x] = static_cast<unsigned char>(255 - abyCacheOut[2]);
                pMagenta[y * dwPitch + x] = static_cast<unsigned char>(255 - abyCacheOut[1]);
                pCyan[y * dwPitch + x] = static_cast<unsigned char>(255 - abyCacheOut[0]);
            }
        }
        return true;
    }
    for (int i = 0; i < kCells; ++i)
        pCells[i] = WidenCell(m_pColorTable + 3 * i);

    const Tetrahedron* pTet = GetTetrahedra().aTet;
    if (order.byBytes == 4)
        ConvertRows<4>(pSrc, pYellow, pMagenta, pCyan, dwBytesPerLine, dwWidth, dwHeight, dwPitch,
                       order, aAxis[0], aAxis[1], aAxis[2], pCells.get(), pTet);
    else
        ConvertRows<3>(pSrc, pYellow, pMagenta, pCyan, dwBytesPerLine, dwWidth, dwHeight, dwPitch,
                       order, aAxis[0], aAxis[1], aAxis[2], pCells.get(), pTet);
    return true;
}

EColorTableResult ConvertBGR2YMC(const unsigned char* pSrc, unsigned char* pDst,
                             unsigned long dwWidth, unsigned long dwBytesPerLine,
                             unsigned long dwHeight, unsigned char /*byPrintQuality*/,
                             uint16_t wRibbonCode, unsigned long dwDeviceCode,
                             unsigned char byPixelOrder, bool bAltTable,
                             unsigned char byMediaType, bool bReleaseSource,
                             CColorTransform* pTransform, std::string* pstrTablePath,
                             tagSOURCE_COLOUR* pSource)
{
    // Every device of the family reads its tables from the one table
    // directory with prefix code 64 ("CCP").
    constexpr unsigned char kPrefixCode = 64;
    CClrCvt clrCvt;
    clrCvt.SetReleaseSource(bReleaseSource);
    clrCvt.SetTransform(pTransform);
    const unsigned long dwMediaVersion =
        (static_cast<unsigned long>(wRibbonCode & 0x3F) << 16) + byMediaType;
    const EColorTableResult eResult =
        clrCvt.LoadColorTable(GetTableDirectory(), kPrefixCode, dwMediaVersion, dwDeviceCode, bAltTable);
    // The fold outlives the conversion: the job's folds, or this call's.
    CProfileFolds OwnFolds;
    if (pSource != nullptr && pSource->pIcc != nullptr) {
        CProfileFolds& Folds = pSource->pFolds != nullptr ? *pSource->pFolds : OwnFolds;
        clrCvt.UseTable(Folds.TableFor(clrCvt.GetColorTable(), pSource->pIcc, pSource->nIcc, pSource->eIntent,
                                       &pSource->eResult));
    }
    clrCvt.Convert(pSrc, pDst, dwBytesPerLine, dwWidth, dwHeight, byPixelOrder);
    if (pstrTablePath != nullptr)
        *pstrTablePath = clrCvt.TablePath();
    return eResult;
}
