#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes heat files of the printer's layout for the tests: a count byte,
// 9-byte directory entries (id, word count, file offset; little-endian)
// and the plane data. Plane k holds its words filled with the byte k + 1
// unless the entry asks for a different offset or count.
struct HeatPlane {
    unsigned char byId;
    uint32_t dwWords = 4;
    // Overrides for broken files; when unset the data is laid out after the
    // directory in entry order.
    int64_t llOffset = -1;
};

inline void PutLe32(std::vector<unsigned char>& Bytes, uint32_t dw)
{
    for (int i = 0; i < 4; ++i)
        Bytes.push_back(static_cast<unsigned char>(dw >> (8 * i)));
}

// File bytes; plane data of entry k is filled with (k + 1).
inline std::vector<unsigned char> BuildHeatFile(const std::vector<HeatPlane>& Planes)
{
    std::vector<unsigned char> Bytes;
    Bytes.push_back(static_cast<unsigned char>(Planes.size()));
    uint32_t dwOffset = static_cast<uint32_t>(1 + 9 * Planes.size());
    std::vector<uint32_t> Offsets;
    for (const HeatPlane& P : Planes) {
        uint32_t dwAt = P.llOffset >= 0 ? static_cast<uint32_t>(P.llOffset) : dwOffset;
        Offsets.push_back(dwAt);
        Bytes.push_back(P.byId);
        PutLe32(Bytes, P.dwWords);
        PutLe32(Bytes, dwAt);
        if (P.llOffset < 0)
            dwOffset += 2 * P.dwWords;
    }
    for (size_t k = 0; k < Planes.size(); ++k) {
        if (Planes[k].llOffset >= 0)
            continue;
        Bytes.insert(Bytes.end(), 2 * Planes[k].dwWords, static_cast<unsigned char>(k + 1));
    }
    return Bytes;
}

// Every plane id a complete heat file holds.
inline std::vector<unsigned char> AllPlaneIds()
{
    std::vector<unsigned char> Ids = {80, 81, 1, 2, 3, 4, 16, 17, 18, 19, 32, 33, 34, 64, 128, 129, 130, 144};
    for (unsigned char byBase : {0xA0, 0xB0, 0xC0, 0xD0}) {
        for (int i = 1; i <= 9; ++i)
            Ids.push_back(static_cast<unsigned char>(byBase + i));
        Ids.push_back(static_cast<unsigned char>(byBase + 0x0E));
        Ids.push_back(static_cast<unsigned char>(byBase + 0x0F));
    }
    return Ids;
}

inline std::vector<HeatPlane> PlanesOf(const std::vector<unsigned char>& Ids, uint32_t dwWords = 4)
{
    std::vector<HeatPlane> Planes;
    for (unsigned char byId : Ids)
        Planes.push_back(HeatPlane{byId, dwWords});
    return Planes;
}
