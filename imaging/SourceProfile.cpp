#include "imaging/SourceProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <lcms2.h>

#include "imaging/ClrCvt.h"

namespace {

constexpr int kNodes = kColorGridNodes;
constexpr int kCells = kNodes * kNodes * kNodes;
// A node's sRGB value within this many levels of the node's own value
// counts as the node itself (a profile that is sRGB in all but rounding).
constexpr double kIdentityLevels = 0.25;

// The channel value a node stands for: 8 * n, node 32 for 255.
double NodeValue(int n)
{
    return n == kNodes - 1 ? 255.0 : 8.0 * n;
}

// Where a channel value in [0, 255] lies on the grid, as the converter
// places 8-bit values (node v >> 3 with fraction (v & 7) / 8, and 255 at
// node 32), joined linearly between them: v / 8 up to 254, then a steeper
// step from 31.75 to 32.
double GridCoordinate(double v)
{
    v = std::clamp(v, 0.0, 255.0);
    return v <= 254.0 ? v / 8.0 : 31.75 + (v - 254.0) * 0.25;
}

// The converter's tetrahedral interpolation of pTable at grid coordinates
// (red, green, blue), without its rounding: the result in levels.
void Interpolate(const unsigned char* pTable, const double adCoord[3], double adOut[3])
{
    int an[3];
    double af[3];
    for (int c = 0; c < 3; ++c) {
        an[c] = std::min(static_cast<int>(adCoord[c]), kNodes - 2);
        af[c] = adCoord[c] - an[c];
    }
    // Axes by fraction, largest first.
    int aAxis[3] = {0, 1, 2};
    std::sort(aAxis, aAxis + 3, [&](int a, int b) { return af[a] > af[b]; });
    int aCorner[3] = {an[0], an[1], an[2]};
    auto Cell = [&](const int* pNode) {
        return pTable + ((static_cast<std::size_t>(pNode[2]) * kNodes + pNode[1]) * kNodes + pNode[0]) * 3;
    };
    const double adWeight[4] = {1.0 - af[aAxis[0]], af[aAxis[0]] - af[aAxis[1]], af[aAxis[1]] - af[aAxis[2]],
                                af[aAxis[2]]};
    for (int c = 0; c < 3; ++c)
        adOut[c] = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            ++aCorner[aAxis[k - 1]];
        const unsigned char* pCell = Cell(aCorner);
        for (int c = 0; c < 3; ++c)
            adOut[c] += adWeight[k] * pCell[c];
    }
}

struct tagPROFILE_CLOSER {
    void operator()(void* h) const { cmsCloseProfile(h); }
};
using ProfilePtr = std::unique_ptr<void, tagPROFILE_CLOSER>;
struct tagTRANSFORM_DELETER {
    void operator()(void* h) const { cmsDeleteTransform(h); }
};
using TransformPtr = std::unique_ptr<void, tagTRANSFORM_DELETER>;
struct tagCURVE_FREER {
    void operator()(cmsToneCurve* p) const { cmsFreeToneCurve(p); }
};

// Little CMS reports problems through a handler; a profile it cannot read
// is said by the null it returns, so the messages are dropped.
void QuietErrors(cmsContext, cmsUInt32Number, const char*) {}

ProfilePtr OpenProfile(const unsigned char* pIcc, std::size_t nIcc)
{
    static const bool s_bQuiet = (cmsSetLogErrorHandler(QuietErrors), true);
    (void)s_bQuiet;
    if (pIcc == nullptr || nIcc < 128 || nIcc > 0xFFFFFFFFu)
        return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(pIcc, static_cast<cmsUInt32Number>(nIcc)));
}

std::vector<unsigned char> SaveProfile(cmsHPROFILE hProfile)
{
    std::vector<unsigned char> Bytes;
    cmsUInt32Number nBytes = 0;
    if (hProfile == nullptr || !cmsSaveProfileToMem(hProfile, nullptr, &nBytes) || nBytes == 0)
        return Bytes;
    Bytes.resize(nBytes);
    if (!cmsSaveProfileToMem(hProfile, Bytes.data(), &nBytes))
        Bytes.clear();
    return Bytes;
}

uint64_t Fnv1a(const unsigned char* p, std::size_t n)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

} // namespace

std::vector<unsigned char> MakeRgbProfile(const tagRGB_CHROMATICITIES& Chroma, double dGamma)
{
    if (!std::isfinite(dGamma) || dGamma <= 0 || dGamma > 20)
        return {};
    const double adXy[8] = {Chroma.dWhiteX, Chroma.dWhiteY, Chroma.dRedX,  Chroma.dRedY,
                            Chroma.dGreenX, Chroma.dGreenY, Chroma.dBlueX, Chroma.dBlueY};
    for (double d : adXy)
        if (!std::isfinite(d) || d <= 0 || d >= 1)
            return {};
    // The primaries' triangle must have an area, and the white lie inside.
    const double dArea = (Chroma.dGreenX - Chroma.dRedX) * (Chroma.dBlueY - Chroma.dRedY) -
                         (Chroma.dBlueX - Chroma.dRedX) * (Chroma.dGreenY - Chroma.dRedY);
    if (std::fabs(dArea) < 1e-4)
        return {};
    const cmsCIExyY White = {Chroma.dWhiteX, Chroma.dWhiteY, 1.0};
    const cmsCIExyYTRIPLE Primaries = {{Chroma.dRedX, Chroma.dRedY, 1.0},
                                       {Chroma.dGreenX, Chroma.dGreenY, 1.0},
                                       {Chroma.dBlueX, Chroma.dBlueY, 1.0}};
    std::unique_ptr<cmsToneCurve, tagCURVE_FREER> pCurve(cmsBuildGamma(nullptr, dGamma));
    if (!pCurve)
        return {};
    cmsToneCurve* apCurves[3] = {pCurve.get(), pCurve.get(), pCurve.get()};
    ProfilePtr pProfile(cmsCreateRGBProfile(&White, &Primaries, apCurves));
    return SaveProfile(pProfile.get());
}

std::vector<unsigned char> MakeAdobeRgbProfile()
{
    return MakeRgbProfile(kAdobeRgbChromaticities, kAdobeRgbGamma);
}

bool IsUsableRgbProfile(const unsigned char* pIcc, std::size_t nIcc, std::string* pstrWhy)
{
    auto Why = [pstrWhy](const char* pszWhy) {
        if (pstrWhy != nullptr)
            *pstrWhy = pszWhy;
        return false;
    };
    ProfilePtr pProfile = OpenProfile(pIcc, nIcc);
    if (!pProfile)
        return Why("it is no ICC profile Little CMS can read");
    if (cmsGetColorSpace(pProfile.get()) != cmsSigRgbData)
        return Why("it is not an RGB profile");
    const cmsProfileClassSignature eClass = cmsGetDeviceClass(pProfile.get());
    if (eClass == cmsSigLinkClass || eClass == cmsSigAbstractClass || eClass == cmsSigNamedColorClass)
        return Why("it is a device link, abstract or named colour profile");
    if (!cmsIsIntentSupported(pProfile.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) &&
        !cmsIsIntentSupported(pProfile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return Why("it cannot convert colours from the picture");
    return true;
}

ERenderingIntent ResolveRenderingIntent(const unsigned char* pIcc, std::size_t nIcc, ERenderingIntent eIntent)
{
    if (eIntent != ERenderingIntent::Auto)
        return eIntent;
    ProfilePtr pProfile = OpenProfile(pIcc, nIcc);
    // A perceptual table is its author's own mapping of the picture's
    // gamut into smaller ones: used where there is one. A matrix-shaper
    // profile (Display P3, Adobe RGB, most cameras' and phones') has none,
    // and Little CMS would compute the same as relative colorimetric.
    if (pProfile && cmsIsCLUT(pProfile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return ERenderingIntent::Perceptual;
    return ERenderingIntent::Relative;
}

EFoldResult FoldProfileIntoTable(const unsigned char* pIcc, std::size_t nIcc, ERenderingIntent eIntent,
                                 const unsigned char* pTable, unsigned char* pOut)
{
    if (pTable == nullptr || pOut == nullptr)
        return EFoldResult::BadProfile;
    if (!IsUsableRgbProfile(pIcc, nIcc, nullptr)) {
        std::memcpy(pOut, pTable, kColorTableSize);
        return EFoldResult::BadProfile;
    }
    ProfilePtr pSource = OpenProfile(pIcc, nIcc);
    ProfilePtr pSrgb(cmsCreate_sRGBProfile());
    const cmsUInt32Number nIntent = ResolveRenderingIntent(pIcc, nIcc, eIntent) == ERenderingIntent::Perceptual
                                        ? INTENT_PERCEPTUAL
                                        : INTENT_RELATIVE_COLORIMETRIC;
    // Floating point without Little CMS's own optimisation: the nodes are
    // few, and the fold is then as exact as the profile.
    TransformPtr pTransform(pSource && pSrgb ? cmsCreateTransform(pSource.get(), TYPE_RGB_DBL, pSrgb.get(),
                                                                  TYPE_RGB_DBL, nIntent,
                                                                  cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
                                             : nullptr);
    if (!pTransform) {
        std::memcpy(pOut, pTable, kColorTableSize);
        return EFoldResult::BadProfile;
    }
    std::unique_ptr<double[]> pRgb(new (std::nothrow) double[3 * static_cast<std::size_t>(kCells)]);
    if (!pRgb) {
        std::memcpy(pOut, pTable, kColorTableSize);
        return EFoldResult::NoMemory;
    }
    // The nodes in the table's order: red fastest, then green, then blue.
    double* p = pRgb.get();
    for (int b = 0; b < kNodes; ++b)
        for (int g = 0; g < kNodes; ++g)
            for (int r = 0; r < kNodes; ++r) {
                *p++ = NodeValue(r) / 255.0;
                *p++ = NodeValue(g) / 255.0;
                *p++ = NodeValue(b) / 255.0;
            }
    cmsDoTransform(pTransform.get(), pRgb.get(), pRgb.get(), static_cast<cmsUInt32Number>(kCells));

    bool bIdentity = true;
    p = pRgb.get();
    for (int i = 0; i < kCells; ++i, p += 3) {
        const int aNode[3] = {i % kNodes, (i / kNodes) % kNodes, i / (kNodes * kNodes)};
        double adCoord[3];
        for (int c = 0; c < 3; ++c) {
            // Colours outside sRGB are clipped to it (Little CMS's
            // floating point is unbounded).
            const double dLevel = std::isfinite(p[c]) ? std::clamp(p[c], 0.0, 1.0) * 255.0 : 0.0;
            bIdentity = bIdentity && std::fabs(dLevel - NodeValue(aNode[c])) <= kIdentityLevels;
            adCoord[c] = GridCoordinate(dLevel);
        }
        double adOut[3];
        Interpolate(pTable, adCoord, adOut);
        for (int c = 0; c < 3; ++c)
            pOut[3 * i + c] = static_cast<unsigned char>(std::clamp(std::lround(adOut[c]), 0L, 255L));
    }
    if (bIdentity) {
        std::memcpy(pOut, pTable, kColorTableSize);
        return EFoldResult::Identity;
    }
    return EFoldResult::Folded;
}

const unsigned char* CProfileFolds::TableFor(const unsigned char* pTable, const unsigned char* pIcc, std::size_t nIcc,
                                             ERenderingIntent eIntent, EFoldResult* peResult)
{
    auto Say = [peResult](EFoldResult eResult) {
        if (peResult != nullptr)
            *peResult = eResult;
    };
    if (pTable == nullptr) {
        Say(EFoldResult::BadProfile);
        return pTable;
    }
    const uint64_t qwProfileHash = pIcc != nullptr ? Fnv1a(pIcc, nIcc) : 0;
    const uint64_t qwTableHash = Fnv1a(pTable, kColorTableSize);
    for (const tagENTRY& Entry : m_Entries)
        if (Entry.qwProfileHash == qwProfileHash && Entry.qwTableHash == qwTableHash && Entry.eIntent == eIntent &&
            Entry.Profile.size() == nIcc && (nIcc == 0 || std::memcmp(Entry.Profile.data(), pIcc, nIcc) == 0) &&
            std::memcmp(Entry.pBase.get(), pTable, kColorTableSize) == 0) {
            Say(Entry.eResult);
            return Entry.eResult == EFoldResult::Folded ? Entry.pFolded.get() : pTable;
        }

    tagENTRY Entry;
    try {
        Entry.Profile.assign(pIcc, pIcc + (pIcc != nullptr ? nIcc : 0));
    } catch (const std::bad_alloc&) {
        Say(EFoldResult::NoMemory);
        return pTable;
    }
    Entry.pBase.reset(new (std::nothrow) unsigned char[kColorTableSize]);
    Entry.pFolded.reset(new (std::nothrow) unsigned char[kColorTableSize]);
    if (!Entry.pBase || !Entry.pFolded) {
        Say(EFoldResult::NoMemory);
        return pTable;
    }
    std::memcpy(Entry.pBase.get(), pTable, kColorTableSize);
    Entry.qwProfileHash = qwProfileHash;
    Entry.qwTableHash = qwTableHash;
    Entry.eIntent = eIntent;
    Entry.eResult = FoldProfileIntoTable(pIcc, nIcc, eIntent, pTable, Entry.pFolded.get());
    ++m_dwFolds;
    if (Entry.eResult != EFoldResult::Folded)
        Entry.pFolded.reset();
    const EFoldResult eResult = Entry.eResult;
    const unsigned char* pResult = eResult == EFoldResult::Folded ? Entry.pFolded.get() : pTable;
    // A failure for want of memory is not kept: the next sheet tries again.
    if (eResult != EFoldResult::NoMemory) {
        try {
            if (m_Entries.size() >= kMaxEntries)
                m_Entries.erase(m_Entries.begin());
            m_Entries.push_back(std::move(Entry));
            pResult = eResult == EFoldResult::Folded ? m_Entries.back().pFolded.get() : pTable;
        } catch (const std::bad_alloc&) {
            Say(EFoldResult::NoMemory);
            return pTable;
        }
    }
    Say(eResult);
    return pResult;
}
