// The EXIF orientation reader: well-formed directories in both byte
// orders, and the damaged ones a file may carry, which give 0 (print as
// stored) without reading past the bytes given (the tests run under
// AddressSanitizer, each input in a buffer of its own exact size).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ExifOrientation.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes* p, bool bBig, unsigned v)
{
    if (bBig)
        p->insert(p->end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    else
        p->insert(p->end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
}
void Put32(Bytes* p, bool bBig, uint32_t v)
{
    Put16(p, bBig, bBig ? v >> 16 : v & 0xFFFF);
    Put16(p, bBig, bBig ? v & 0xFFFF : v >> 16);
}

// A TIFF structure whose IFD0 holds a first entry of another tag, then the
// orientation entry (tag, type, count, value).
Bytes Tiff(bool bBig, unsigned uValue, unsigned uType = 3, uint32_t dwCount = 1, uint32_t dwIfd = 8,
           unsigned uEntries = 2)
{
    Bytes b;
    b.push_back(bBig ? 'M' : 'I');
    b.push_back(bBig ? 'M' : 'I');
    Put16(&b, bBig, 42);
    Put32(&b, bBig, dwIfd);
    Put16(&b, bBig, uEntries);
    // ImageWidth, a LONG: not the orientation.
    Put16(&b, bBig, 0x0100);
    Put16(&b, bBig, 4);
    Put32(&b, bBig, 1);
    Put32(&b, bBig, 640);
    Put16(&b, bBig, 0x0112);
    Put16(&b, bBig, uType);
    Put32(&b, bBig, dwCount);
    Put16(&b, bBig, uValue);
    Put16(&b, bBig, 0);
    Put32(&b, bBig, 0);  // no next directory
    return b;
}

Bytes App1(const Bytes& Tiff)
{
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), Tiff.begin(), Tiff.end());
    return b;
}

int FromTiff(const Bytes& b)
{
    // Its own allocation of exactly the bytes: a read past them is caught.
    std::vector<unsigned char> Copy(b);
    return ExifOrientationFromTiff(Copy.empty() ? nullptr : Copy.data(), Copy.size());
}

struct tagEXIF_CASE {
    const char* pszWhat;
    Bytes Data;
    int nExpected;
};

class ExifOrientationTest : public ::testing::TestWithParam<tagEXIF_CASE> {};

TEST_P(ExifOrientationTest, ReadsTheTagOrGivesZero)
{
    EXPECT_EQ(FromTiff(GetParam().Data), GetParam().nExpected) << GetParam().pszWhat;
}

Bytes Patched(Bytes b, std::size_t n, unsigned char by)
{
    b[n] = by;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifOrientationTest,
    ::testing::Values(tagEXIF_CASE{"little-endian 6", Tiff(false, 6), 6}, tagEXIF_CASE{"big-endian 8", Tiff(true, 8), 8},
                      tagEXIF_CASE{"big-endian 1", Tiff(true, 1), 1}, tagEXIF_CASE{"value 0", Tiff(false, 0), 0},
                      tagEXIF_CASE{"value 9", Tiff(true, 9), 0},
                      tagEXIF_CASE{"a LONG, not a SHORT", Tiff(false, 6, 4), 0},
                      tagEXIF_CASE{"two values", Tiff(false, 6, 3, 2), 0},
                      tagEXIF_CASE{"no byte-order mark", Patched(Tiff(false, 6), 0, 'X'), 0},
                      tagEXIF_CASE{"mixed byte-order mark", Patched(Tiff(false, 6), 1, 'M'), 0},
                      tagEXIF_CASE{"not 42", Patched(Tiff(false, 6), 2, 43), 0},
                      tagEXIF_CASE{"directory past the end", Tiff(false, 6, 3, 1, 4000), 0},
                      tagEXIF_CASE{"entry count across the end", Tiff(false, 6, 3, 1, 37), 0},
                      tagEXIF_CASE{"directory offset near 4 GB", Tiff(true, 6, 3, 1, 0xFFFFFFFF), 0},
                      tagEXIF_CASE{"directory inside the header", Tiff(false, 6, 3, 1, 2), 0},
                      tagEXIF_CASE{"more entries than bytes", Tiff(false, 6, 3, 1, 8, 60000), 6},
                      tagEXIF_CASE{"the orientation entry not counted", Tiff(false, 6, 3, 1, 8, 1), 0},
                      tagEXIF_CASE{"empty", Bytes{}, 0}, tagEXIF_CASE{"header only", Bytes{'I', 'I', 42, 0}, 0}));

// Every cut of a well-formed block reads no byte past the cut: the tag is
// found only while its entry is whole.
TEST(ExifOrientationCutTest, EveryTruncationIsSafe)
{
    for (bool bBig : {false, true}) {
        const Bytes Whole = Tiff(bBig, 3);
        for (std::size_t n = 0; n <= Whole.size(); ++n) {
            const int nGot = FromTiff(Bytes(Whole.begin(), Whole.begin() + static_cast<long>(n)));
            // The orientation entry ends at byte 8 + 2 + 24 = 34.
            EXPECT_EQ(nGot, n >= 34 ? 3 : 0) << "cut at " << n;
        }
    }
}

TEST(ExifOrientationCutTest, App1NeedsTheExifIdentifier)
{
    const Bytes Segment = App1(Tiff(true, 6));
    EXPECT_EQ(ExifOrientationFromApp1(Segment.data(), Segment.size()), 6);
    Bytes Xmp = Segment;
    Xmp[0] = 'h';
    EXPECT_EQ(ExifOrientationFromApp1(Xmp.data(), Xmp.size()), 0);
    EXPECT_EQ(ExifOrientationFromApp1(Segment.data(), 5), 0);
    EXPECT_EQ(ExifOrientationFromApp1(nullptr, 0), 0);
}

} // namespace
