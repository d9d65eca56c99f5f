/*
 * Draws the test chart into an in-memory RGB buffer and, for PAPPL's test page callback, writes it
 * to a fresh temporary PNG file. MakeTestChart sets each pixel from its position alone.
 * TestPageCallback builds the chart at the fixed page size, creates a unique file and unlinks it
 * again on any failure, so a name is returned only after the PNG was written and closed without
 * error.
 */
#include "app/TestPage.h"

#include <cstdio>
#include <cstdlib>
#include <png.h>
#include <unistd.h>

namespace {

constexpr unsigned char kBars[8][3] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255},
};

// A fully saturated hue, 0 to 1535 around the colour wheel.
void Hue(long lHue, unsigned char* pRgb)
{
    // Each of the six sectors holds one channel at 255 and ramps another. Example: 300 gives
    // sector 1, rise 44, fall 211, so {211, 255, 0}. 1535 gives sector 5 and {255, 0, 0}, closing
    // the wheel.
    const long lSector = lHue / 256;
    const unsigned char byRise = static_cast<unsigned char>(lHue % 256);
    const unsigned char byFall = static_cast<unsigned char>(255 - byRise);
    const unsigned char kSectors[6][3] = {
        {255, byRise, 0}, {byFall, 255, 0}, {0, 255, byRise}, {0, byFall, 255}, {byRise, 0, 255}, {255, 0, byFall},
    };
    for (int c = 0; c < 3; ++c)
        pRgb[c] = kSectors[lSector % 6][c];
}

} // namespace

std::vector<unsigned char> MakeTestChart(long lWidth, long lHeight)
{
    if (lWidth < 64 || lHeight < 64)
        return {};
    std::vector<unsigned char> Pixels(static_cast<std::size_t>(lWidth) * static_cast<std::size_t>(lHeight) * 3, 255);
    // The border grows with the width: 1844 gives 1844 / 200 + 1 = 10 pixels on every side.
    const long lBorder = lWidth / 200 + 1;
    for (long y = 0; y < lHeight; ++y) {
        for (long x = 0; x < lWidth; ++x) {
            unsigned char* p = &Pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(lWidth) + x) * 3];
            if (x < lBorder || y < lBorder || x >= lWidth - lBorder || y >= lHeight - lBorder) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            // Three bands: the bars (top half), the grey ramp, the hue sweep.
            if (y < lHeight / 2) {
                // x * 8 / lWidth runs from 0 to 7 for x below lWidth, picking one of the eight
                // bars. The grey and hue steps divide by lWidth - 1 instead, so the last column
                // reaches exactly 255 and 1535.
                const unsigned char* pBar = kBars[x * 8 / lWidth];
                p[0] = pBar[0];
                p[1] = pBar[1];
                p[2] = pBar[2];
            } else if (y < lHeight * 3 / 4) {
                p[0] = p[1] = p[2] = static_cast<unsigned char>(x * 255 / (lWidth - 1));
            } else {
                Hue(x * 1535 / (lWidth - 1), p);
            }
        }
    }
    return Pixels;
}

const char* TestPageCallback(pappl_printer_t*, char* pszBuffer, std::size_t nBufSize)
{
    const std::vector<unsigned char> Pixels = MakeTestChart(kTestPageWidth, kTestPageHeight);
    if (Pixels.empty() || nBufSize < 32)
        return nullptr;
    std::snprintf(pszBuffer, nBufSize, "%s/v93m-testpage-XXXXXX", papplGetTempDir());
    // mkstemp replaces the trailing XXXXXX with a unique suffix and creates the file. If snprintf
    // had to shorten the name, the template no longer ends in them and mkstemp fails.
    const int nFd = mkstemp(pszBuffer);
    if (nFd < 0)
        return nullptr;
    FILE* pFile = fdopen(nFd, "wb");
    if (pFile == nullptr) {
        close(nFd);
        unlink(pszBuffer);
        return nullptr;
    }
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = static_cast<png_uint_32>(kTestPageWidth);
    Image.height = static_cast<png_uint_32>(kTestPageHeight);
    Image.format = PNG_FORMAT_RGB;
    const bool bWritten = png_image_write_to_stdio(&Image, pFile, 0, Pixels.data(), 0, nullptr) != 0;
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bWritten || !bClosed) {
        unlink(pszBuffer);
        return nullptr;
    }
    return pszBuffer;
}
