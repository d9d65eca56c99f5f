#include "app/PictureColour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/SourceProfile.h"

namespace {

// ---- EXIF ------------------------------------------------------------

// One IFD entry's fields.
struct tagEXIF_ENTRY {
    unsigned nType = 0;
    uint32_t dwCount = 0;
    std::size_t nValueAt = 0;  // where its value field (4 bytes) starts
};

class CExifReader {
public:
    CExifReader(const unsigned char* p, std::size_t n) : m_p(p), m_n(n) {}

    // The first IFD's offset; false for no TIFF header.
    bool Begin(uint32_t* pdwIfd)
    {
        if (m_p == nullptr || m_n < 8)
            return false;
        if (m_p[0] == 'I' && m_p[1] == 'I')
            m_bLittle = true;
        else if (m_p[0] == 'M' && m_p[1] == 'M')
            m_bLittle = false;
        else
            return false;
        return U16(2) == 42 && (*pdwIfd = U32(4), true);
    }

    // The entry of a tag in the IFD at dwIfd; false when the IFD or the
    // tag is not there.
    bool Find(uint32_t dwIfd, unsigned nTag, tagEXIF_ENTRY* pEntry) const
    {
        if (dwIfd < 8 || dwIfd > m_n || m_n - dwIfd < 2)
            return false;
        const unsigned nEntries = U16(dwIfd);
        for (unsigned i = 0; i < nEntries; ++i) {
            const std::size_t nAt = dwIfd + 2 + 12 * static_cast<std::size_t>(i);
            if (nAt + 12 > m_n)
                return false;
            if (U16(nAt) == nTag) {
                pEntry->nType = U16(nAt + 2);
                pEntry->dwCount = U32(nAt + 4);
                pEntry->nValueAt = nAt + 8;
                return true;
            }
        }
        return false;
    }

    // A SHORT or LONG entry's first value.
    bool Number(const tagEXIF_ENTRY& Entry, uint32_t* pdwValue) const
    {
        if (Entry.dwCount < 1)
            return false;
        if (Entry.nType == 3)
            *pdwValue = U16(Entry.nValueAt);
        else if (Entry.nType == 4 || Entry.nType == 13)
            *pdwValue = U32(Entry.nValueAt);
        else
            return false;
        return true;
    }

    // The first bytes of an ASCII entry whose value fits its value field.
    bool ShortText(const tagEXIF_ENTRY& Entry, char aszText[5]) const
    {
        if (Entry.nType != 2 || Entry.dwCount > 4)
            return false;
        std::memcpy(aszText, m_p + Entry.nValueAt, 4);
        aszText[4] = '\0';
        aszText[Entry.dwCount] = '\0';
        return true;
    }

private:
    unsigned U16(std::size_t nAt) const
    {
        return m_bLittle ? m_p[nAt] | (m_p[nAt + 1] << 8) : (m_p[nAt] << 8) | m_p[nAt + 1];
    }
    uint32_t U32(std::size_t nAt) const
    {
        const uint32_t a = m_p[nAt], b = m_p[nAt + 1], c = m_p[nAt + 2], d = m_p[nAt + 3];
        return m_bLittle ? a | (b << 8) | (c << 16) | (d << 24) : (a << 24) | (b << 16) | (c << 8) | d;
    }

    const unsigned char* m_p;
    std::size_t m_n;
    bool m_bLittle = true;
};

// ---- JPEG ------------------------------------------------------------

// Warnings while the ICC markers are read (a marker out of sequence) only
// mean the profile is not used.
void IgnoreJpegMessage(j_common_ptr, int) {}

struct tagFREE {
    void operator()(void* p) const { std::free(p); }
};

// The profile's bytes when they are an RGB profile that converts colours;
// otherwise it is noted as ignored.
void TakeProfile(const unsigned char* p, std::size_t n, const char* pszSource, tagPICTURE_COLOUR* pColour)
{
    std::string strWhy;
    if (!IsUsableRgbProfile(p, n, &strWhy)) {
        pColour->strIgnored = std::string("the ") + pszSource + " is not used: " + strWhy;
        return;
    }
    pColour->Profile.assign(p, p + n);
    pColour->strSource = pszSource;
}

// The closest a value comes to what sRGB has (within the PNG's precision).
bool Near(double a, double b, double dTolerance)
{
    return std::fabs(a - b) <= dTolerance;
}

} // namespace

bool ExifSaysAdobeRgb(const unsigned char* pExif, std::size_t nExif)
{
    CExifReader Reader(pExif, nExif);
    uint32_t dwIfd0 = 0, dwExifIfd = 0, dwInteropIfd = 0, dwColourSpace = 0;
    tagEXIF_ENTRY Entry;
    if (!Reader.Begin(&dwIfd0) || !Reader.Find(dwIfd0, 0x8769, &Entry) || !Reader.Number(Entry, &dwExifIfd))
        return false;
    if (!Reader.Find(dwExifIfd, 0xA001, &Entry) || !Reader.Number(Entry, &dwColourSpace))
        return false;
    if (dwColourSpace != 0xFFFF && dwColourSpace != 2)
        return false;
    char aszIndex[5] = {};
    return Reader.Find(dwExifIfd, 0xA005, &Entry) && Reader.Number(Entry, &dwInteropIfd) &&
           Reader.Find(dwInteropIfd, 0x0001, &Entry) && Reader.ShortText(Entry, aszIndex) &&
           std::strcmp(aszIndex, "R03") == 0;
}

void SaveJpegColourMarkers(j_decompress_ptr pInfo)
{
    jpeg_save_markers(pInfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(pInfo, JPEG_APP0 + 2, 0xFFFF);
}

void ReadJpegColour(j_decompress_ptr pInfo, tagPICTURE_COLOUR* pColour)
{
    JOCTET* pIcc = nullptr;
    unsigned int nIcc = 0;
    void (*pEmit)(j_common_ptr, int) = pInfo->err->emit_message;
    pInfo->err->emit_message = IgnoreJpegMessage;
    const boolean bIcc = jpeg_read_icc_profile(pInfo, &pIcc, &nIcc);
    pInfo->err->emit_message = pEmit;
    // No libjpeg call follows: nothing can jump past the owner.
    std::unique_ptr<JOCTET, tagFREE> pOwned(pIcc);
    if (bIcc && pIcc != nullptr && nIcc > 0) {
        TakeProfile(pIcc, nIcc, "embedded ICC profile", pColour);
        if (!pColour->Profile.empty())
            return;
    }
    // No profile: the camera's EXIF may say Adobe RGB.
    static constexpr unsigned char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr pMarker = pInfo->marker_list; pMarker != nullptr; pMarker = pMarker->next) {
        if (pMarker->marker != JPEG_APP0 + 1 || pMarker->data_length < sizeof(kExifId) ||
            std::memcmp(pMarker->data, kExifId, sizeof(kExifId)) != 0)
            continue;
        if (ExifSaysAdobeRgb(pMarker->data + sizeof(kExifId), pMarker->data_length - sizeof(kExifId))) {
            pColour->Profile = MakeAdobeRgbProfile();
            pColour->strSource = "EXIF: Adobe RGB (ColorSpace uncalibrated, interoperability index R03)";
        }
        return;
    }
}

void ReadPngColour(png_structp pPng, png_infop pInfo, tagPICTURE_COLOUR* pColour)
{
    png_charp pszName = nullptr;
    int nCompression = 0;
    png_bytep pIcc = nullptr;
    png_uint_32 nIcc = 0;
    if (png_get_iCCP(pPng, pInfo, &pszName, &nCompression, &pIcc, &nIcc) != 0 && pIcc != nullptr && nIcc > 0) {
        TakeProfile(pIcc, nIcc, "iCCP profile", pColour);
        if (!pColour->Profile.empty())
            return;
    }
    // sRGB said outright: the table's own space.
    if (png_get_valid(pPng, pInfo, PNG_INFO_sRGB) != 0)
        return;
    double dGamma = 0;
    const bool bGamma = png_get_gAMA(pPng, pInfo, &dGamma) != 0 && dGamma > 0;
    tagRGB_CHROMATICITIES Chroma = kSrgbChromaticities;
    const bool bChroma = png_get_cHRM(pPng, pInfo, &Chroma.dWhiteX, &Chroma.dWhiteY, &Chroma.dRedX, &Chroma.dRedY,
                                      &Chroma.dGreenX, &Chroma.dGreenY, &Chroma.dBlueX, &Chroma.dBlueY) != 0;
    if (!bGamma && !bChroma)
        return;
    // Many writers put sRGB's own values (gamma 1/2.2, the BT.709
    // primaries) in gAMA and cHRM: that picture is sRGB, and prints as an
    // untagged one.
    const tagRGB_CHROMATICITIES& S = kSrgbChromaticities;
    const bool bSrgbChroma =
        !bChroma || (Near(Chroma.dWhiteX, S.dWhiteX, 0.01) && Near(Chroma.dWhiteY, S.dWhiteY, 0.01) &&
                     Near(Chroma.dRedX, S.dRedX, 0.01) && Near(Chroma.dRedY, S.dRedY, 0.01) &&
                     Near(Chroma.dGreenX, S.dGreenX, 0.01) && Near(Chroma.dGreenY, S.dGreenY, 0.01) &&
                     Near(Chroma.dBlueX, S.dBlueX, 0.01) && Near(Chroma.dBlueY, S.dBlueY, 0.01));
    const bool bSrgbGamma = !bGamma || Near(dGamma, 1.0 / 2.2, 0.01 / 2.2);
    if (bSrgbChroma && bSrgbGamma)
        return;
    // gAMA is the encoding exponent: the picture decodes with its inverse.
    pColour->Profile = MakeRgbProfile(Chroma, bGamma ? 1.0 / dGamma : 2.2);
    if (pColour->Profile.empty())
        pColour->strIgnored = "the gAMA and cHRM chunks are not used: they describe no RGB space";
    else
        pColour->strSource = bChroma ? (bGamma ? "gAMA and cHRM chunks" : "cHRM chunk") : "gAMA chunk";
}
