// Heat files and the heating-table selection: the input is the file
// (byte 0 picks the selection flags); the size pass and the fill pass must
// agree and never read or write outside the file or the image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "job/HeatSelection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    static const int fd = memfd_create("heat", 0);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pData + 1, nSize - 1, 0) != static_cast<ssize_t>(nSize - 1))
        return 0;
    const std::string strPath = "/proc/self/fd/" + std::to_string(fd);

    static constexpr unsigned short kFlags[] = {0x87, 0xC7, 0x97, 0x0F | 0x200, 0x0F | 0x100, 0x880, 0x400, 0};
    const unsigned short wFlags = kFlags[pData[0] & 7];
    const bool bPlane64 = (pData[0] & 8) != 0;
    const unsigned short wExtra = static_cast<unsigned short>((pData[0] >> 4) & 7);

    unsigned long dwNeeded = 0;
    if (!GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, wFlags, bPlane64, wExtra))
        return 0;
    if (dwNeeded == 0 || dwNeeded > (1ul << 24))
        return 0;
    std::vector<unsigned char> Image(dwNeeded, 0);
    unsigned long dwFilled = 0;
    if (GetInsillicaHeatData(strPath.c_str(), Image.data(), dwNeeded, &dwFilled, wFlags, bPlane64, wExtra) &&
        dwFilled != dwNeeded)
        __builtin_trap();
    return 0;
}
