// EXIF orientation: the input is a JPEG APP1 segment's payload (or, after
// its first byte, a PNG eXIf chunk's TIFF structure), read as a picture's
// file gives it. The reader must return 0..8 and touch no byte outside the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/ExifOrientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // A copy of exactly the input's size, so a read past it is caught.
    const std::vector<unsigned char> Input(pData, pData + nSize);
    const unsigned char* p = Input.empty() ? nullptr : Input.data();
    const int nApp1 = ExifOrientationFromApp1(p, Input.size());
    const int nTiff = Input.empty() ? 0 : ExifOrientationFromTiff(p + 1, Input.size() - 1);
    if (nApp1 < 0 || nApp1 > 8 || nTiff < 0 || nTiff > 8)
        std::abort();
    return 0;
}
