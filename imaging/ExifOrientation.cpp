#include "imaging/ExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

// Reads 16 and 32-bit numbers in the structure's byte order; the caller
// has checked that the bytes are there.
struct tagTIFF_READER {
    const unsigned char* p;
    bool bBigEndian;
    unsigned U16(std::size_t n) const
    {
        return bBigEndian ? (p[n] << 8) | p[n + 1] : p[n] | (p[n + 1] << 8);
    }
    uint32_t U32(std::size_t n) const
    {
        const uint32_t a = p[n], b = p[n + 1], c = p[n + 2], d = p[n + 3];
        return bBigEndian ? (a << 24) | (b << 16) | (c << 8) | d : a | (b << 8) | (c << 16) | (d << 24);
    }
};

} // namespace

int ExifOrientationFromTiff(const unsigned char* pData, std::size_t nSize)
{
    // Header: "II" or "MM", 42, the offset of IFD0.
    if (pData == nullptr || nSize < 8)
        return 0;
    tagTIFF_READER Tiff{pData, false};
    if (pData[0] == 'M' && pData[1] == 'M')
        Tiff.bBigEndian = true;
    else if (pData[0] != 'I' || pData[1] != 'I')
        return 0;
    if (Tiff.U16(2) != 42)
        return 0;
    const uint32_t dwIfd = Tiff.U32(4);
    // The directory's entry count must lie inside the data (compared
    // without adding to the untrusted offset).
    if (dwIfd < 8 || dwIfd > nSize - 2)
        return 0;
    const std::size_t nEntries = Tiff.U16(dwIfd);
    const std::size_t nFirst = static_cast<std::size_t>(dwIfd) + 2;
    // Only the entries wholly inside the data are read.
    const std::size_t nFit = (nSize - nFirst) / kEntrySize;
    for (std::size_t i = 0; i < nEntries && i < nFit; ++i) {
        const std::size_t nEntry = nFirst + i * kEntrySize;
        if (Tiff.U16(nEntry) != kOrientationTag)
            continue;
        // One SHORT, held in the entry itself (the first two bytes of its
        // value field).
        if (Tiff.U16(nEntry + 2) != kTypeShort || Tiff.U32(nEntry + 4) != 1)
            return 0;
        const unsigned uValue = Tiff.U16(nEntry + 8);
        return uValue >= 1 && uValue <= 8 ? static_cast<int>(uValue) : 0;
    }
    return 0;
}

int ExifOrientationFromApp1(const unsigned char* pData, std::size_t nSize)
{
    static const unsigned char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (pData == nullptr || nSize < sizeof(kExifId) || std::memcmp(pData, kExifId, sizeof(kExifId)) != 0)
        return 0;
    return ExifOrientationFromTiff(pData + sizeof(kExifId), nSize - sizeof(kExifId));
}
