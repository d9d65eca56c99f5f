// Rewrites a CUPS raster stream (24-bit RGB pages, as v93m-testchart writes
// them) as PWG raster with the same pixels, for the printer application's
// image/pwg-raster input:
//   PwgFromRaster IN.ras OUT.pwg [sgray_8]
// Each page gets an sRGB 8-bit PWG header of its own pixel size at 300 dpi,
// or with sgray_8 an 8-bit grey one: then every pixel must be grey (red,
// green and blue alike) and its grey is written, so the PWG page is the
// RGB page's equivalent.
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    const bool bGray = argc == 4 && std::strcmp(argv[3], "sgray_8") == 0;
    if (argc != 3 && !bGray) {
        std::fprintf(stderr, "usage: PwgFromRaster IN.ras OUT.pwg [sgray_8]\n");
        return 2;
    }
    int fdIn = open(argv[1], O_RDONLY);
    int fdOut = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fdIn < 0 || fdOut < 0) {
        std::perror("open");
        return 1;
    }
    cups_raster_t* pIn = cupsRasterOpen(fdIn, CUPS_RASTER_READ);
    cups_raster_t* pOut = cupsRasterOpen(fdOut, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t In;
    int nPages = 0;
    while (pIn != nullptr && pOut != nullptr && cupsRasterReadHeader2(pIn, &In)) {
        if (In.cupsBitsPerPixel != 24) {
            std::fprintf(stderr, "page %d is not 24-bit RGB\n", nPages + 1);
            return 1;
        }
        // A size whose 300 dpi raster (truncated) has exactly these pixels.
        pwg_media_t Media{};
        Media.pwg = "oe_custom_0x0in";
        Media.ppd = "Custom";
        Media.width = static_cast<int>((In.cupsWidth * 2540UL + 299) / 300);
        Media.length = static_cast<int>((In.cupsHeight * 2540UL + 299) / 300);
        cups_page_header2_t Out;
        if (!cupsRasterInitPWGHeader(&Out, &Media, bGray ? "sgray_8" : "srgb_8", 300, 300, "one-sided", nullptr) ||
            Out.cupsWidth != In.cupsWidth || Out.cupsHeight != In.cupsHeight) {
            std::fprintf(stderr, "cannot make a PWG header for %ux%u\n", In.cupsWidth, In.cupsHeight);
            return 1;
        }
        Out.NumCopies = In.NumCopies;
        std::vector<unsigned char> Line(In.cupsBytesPerLine);
        std::vector<unsigned char> GrayLine(Out.cupsBytesPerLine);
        if (!cupsRasterWriteHeader2(pOut, &Out))
            return 1;
        for (unsigned y = 0; y < In.cupsHeight; ++y) {
            if (cupsRasterReadPixels(pIn, Line.data(), In.cupsBytesPerLine) != In.cupsBytesPerLine)
                return 1;
            unsigned char* pWrite = Line.data();
            if (bGray) {
                for (unsigned x = 0; x < In.cupsWidth; ++x) {
                    const unsigned char* p = Line.data() + 3 * x;
                    if (p[0] != p[1] || p[1] != p[2]) {
                        std::fprintf(stderr, "page %d: pixel %u,%u is not grey\n", nPages + 1, x, y);
                        return 1;
                    }
                    GrayLine[x] = p[0];
                }
                pWrite = GrayLine.data();
            }
            if (cupsRasterWritePixels(pOut, pWrite, Out.cupsBytesPerLine) != Out.cupsBytesPerLine)
                return 1;
        }
        ++nPages;
    }
    if (pIn != nullptr)
        cupsRasterClose(pIn);
    if (pOut != nullptr)
        cupsRasterClose(pOut);
    close(fdIn);
    close(fdOut);
    return nPages > 0 ? 0 : 1;
}
