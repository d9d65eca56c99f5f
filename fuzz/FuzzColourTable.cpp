// Colour tables: the input is a table file in the table directory (its
// first byte picks media, version and the alternate bit), loaded by the
// search and used on a picture of every corner and the middle of the cube.
// The directory is in memory (/dev/shm) where there is one.
//
// The cells of a table never steer the code (only the file's name and
// length do), so a table read from the input is used through the reference
// interpolation, cell by cell: the conversion kernel would build its 4 MiB
// corner table again for every new table, a hundred times the cost of the
// rest. When the search falls back on the built-in table, the kernel
// converts the picture, with a corner table built once per process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/ClrCvt.h"

namespace {

std::string TableDir()
{
    char szShm[] = "/dev/shm/v93m-fuzz-tables-XXXXXX";
    if (const char* psz = mkdtemp(szShm))
        return psz;
    char szTemplate[] = "/tmp/v93m-fuzz-tables-XXXXXX";
    const char* psz = mkdtemp(szTemplate);
    return psz != nullptr ? psz : "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    static const std::string strDir = TableDir();
    const unsigned char byMedia = static_cast<unsigned char>(7 + (pData[0] & 3));
    const unsigned nVersion = (pData[0] >> 2) & 15;
    const bool bAlternate = (pData[0] & 0x40) != 0;
    static const char* const kMediaPart[] = {"P", "T", "M", "H"};
    char szVersion[2] = {nVersion == 0 ? '\0' : static_cast<char>(nVersion <= 9 ? '0' + nVersion : 'a' + nVersion - 11),
                         '\0'};
    if (nVersion == 10)
        szVersion[0] = '0';
    const std::string strFile =
        strDir + "/CCP" + kMediaPart[pData[0] & 3] + szVersion + (bAlternate ? "ro1.bin" : "ro.bin");
    if (std::FILE* pFile = std::fopen(strFile.c_str(), "wb")) {
        std::fwrite(pData + 1, 1, nSize - 1, pFile);
        std::fclose(pFile);
    }

    static CColorTransform Transform;
    CClrCvt Cvt;
    Cvt.SetTransform(&Transform);
    (void)Cvt.LoadColorTable(strDir.c_str(), 64, (static_cast<unsigned long>(nVersion) << 16) | byMedia, 93,
                             bAlternate);
    unlink(strFile.c_str());
    // A picture of every corner and the middle of the cube.
    static const std::vector<unsigned char> Picture = [] {
        std::vector<unsigned char> Pixels;
        for (int v = 0; v < 64; ++v)
            for (int c = 0; c < 3; ++c)
                Pixels.push_back(static_cast<unsigned char>(((v >> (2 * c)) & 3) * 85));
        return Pixels;
    }();
    unsigned char Planes[3 * 64];
    if (Cvt.IsTableOwned()) {
        for (size_t i = 0; i < Picture.size(); i += 3)
            Cvt.Interp33To256C3(Planes + i, Picture.data() + i, Cvt.GetColorTable());
    } else {
        (void)Cvt.Convert(Picture.data(), Planes, 64 * 3, 64, 1, 1);
    }
    return 0;
}
