// v93m-testchart: writes CUPS raster pages (24-bit RGB, chunky, 300 dpi)
// holding a test chart of colour patches, grey and colour ramps, skin-like
// tones and fine lines, or plain pages for tests.
//
//   v93m-testchart [-p PageSize | -s WIDTHxHEIGHT] [-n PAGES] [-c COPIES]
//                  [--fill RRGGBB[,RRGGBB...]] [--bits 24|16] [-o FILE]
//
// Without -o the raster goes to standard output.
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/PaperTable.h"

namespace {

// The paper table row of a page-size name (first or second name), or null.
const tagPAPER_CODE* FindPageSize(const char* pszName)
{
    // A linear scan of kPaperCodes: the first row whose main name, or alternate name when it has
    // one, equals the argument exactly (case-sensitive) is returned.
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        if (std::strcmp(Paper.pszName, pszName) == 0 ||
            (Paper.pszAltName != nullptr && std::strcmp(Paper.pszAltName, pszName) == 0))
            return &Paper;
    }
    return nullptr;
}

// One line per page-size name: name, pixels at 300 dpi, pages that fill a
// sheet, the ribbon and paper classes a printer needs for it (ribbon 0: no
// ribbon serves it), the paper code and the description. Scripts read it.
void ListPageSizes()
{
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Paper = kPaperCodes[i];
        // Each row yields up to two lines, one per name. The alternate name uses its own
        // description when it has one, else the row's main description, and a row without an
        // alternate name yields one line.
        for (int k = 0; k < 2; ++k) {
            const char* pszName = k == 0 ? Paper.pszName : Paper.pszAltName;
            const char* pszText = k == 0 || Paper.pszAltText == nullptr ? Paper.pszText : Paper.pszAltText;
            if (pszName != nullptr)
                std::printf("%s %ux%u %u %u %u %u %s\n", pszName, Paper.wPageWidth, Paper.wPageHeight,
                            PagesPerSheet(Paper), Paper.byRibbonClass, Paper.byPaperClass, Paper.byPaperType,
                            pszText);
        }
    }
}

struct tagRGB {
    unsigned char r, g, b;
};

void Usage()
{
    std::fputs("Usage: v93m-testchart [-p PageSize | -s WIDTHxHEIGHT] [-n PAGES] [-c COPIES]\n"
               "                      [--fill RRGGBB[,RRGGBB...]] [--bits 24|16] [-o FILE]\n"
               "       v93m-testchart --list\n",
               stderr);
}

// The chart, drawn into one RGB page. Bands from top to bottom: primary and
// secondary patches, a grey step wedge, a smooth grey ramp, red, green and
// blue ramps, skin-like tones, fine line gratings. A black frame and page
// number marks (small squares at the top left) finish it.
void DrawChart(std::vector<unsigned char>& Pixels, unsigned uWidth, unsigned uHeight, unsigned uPage)
{
    // Writes one pixel at byte offset (y * width + x) * 3 with no bounds check, so callers keep x
    // below uWidth and y below uHeight.
    auto Put = [&](unsigned x, unsigned y, tagRGB c) {
        unsigned char* p = Pixels.data() + (static_cast<size_t>(y) * uWidth + x) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    };
    const tagRGB kPatches[] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {0, 255, 255},
                               {255, 0, 255}, {255, 255, 0},   {0, 0, 0},       {255, 255, 255},
                               {128, 0, 0},   {0, 128, 0},     {0, 0, 128},     {0, 128, 128},
                               {128, 0, 128}, {128, 128, 0},   {128, 128, 128}, {64, 64, 64}};
    const tagRGB kSkin[] = {{255, 224, 196}, {241, 194, 167}, {224, 172, 138}, {198, 134, 103},
                            {161, 102, 76},  {120, 74, 56},   {87, 52, 40},    {255, 205, 178}};

    // For the default 1844 x 1240 page: margin 1844 / 40 + 4 = 50, inner area 1744 x 1140.
    const unsigned uMargin = uWidth / 40 + 4;
    const unsigned uInnerW = uWidth - 2 * uMargin;
    const unsigned uInnerH = uHeight - 2 * uMargin;
    // Band boundaries as shares of the inner height (in 1/100).
    const unsigned kBands[] = {0, 22, 32, 42, 52, 60, 68, 80, 100};
    auto BandOf = [&](unsigned y) {
        // The row's position in the inner area in hundredths. At the default size, y = 400 gives
        // 350 * 100 / 1140 = 30, which falls in band 1 (22 to 32).
        unsigned uRel = (y - uMargin) * 100 / uInnerH;
        unsigned b = 0;
        // b stops at 7, so band 7 (80 to 100) takes everything from 80 on and the final entry 100
        // is only its upper bound.
        while (b + 1 < sizeof(kBands) / sizeof(kBands[0]) - 1 && uRel >= kBands[b + 1])
            ++b;
        return b;
    };

    for (unsigned y = 0; y < uHeight; ++y) {
        for (unsigned x = 0; x < uWidth; ++x) {
            // Margin pixels are white except a 4-pixel black frame hugging the inner area, such as
            // columns 46 to 49 at the default size.
            if (x < uMargin || y < uMargin || x >= uWidth - uMargin || y >= uHeight - uMargin) {
                const bool bFrame = x >= uMargin - 4 && y >= uMargin - 4 && x < uWidth - uMargin + 4 &&
                                    y < uHeight - uMargin + 4;
                Put(x, y, bFrame ? tagRGB{0, 0, 0} : tagRGB{255, 255, 255});
                continue;
            }
            const unsigned u = x - uMargin;
            const unsigned uBand = BandOf(y);
            // v is the row within the band; at y = 400 it is 350 - 22 * 1140 / 100 = 350 - 250 =
            // 100.
            const unsigned v = (y - uMargin) - kBands[uBand] * uInnerH / 100;
            tagRGB c{255, 255, 255};
            switch (uBand) {
            case 0: {  // 8 x 2 patches
                const unsigned uBandH = (kBands[1] - kBands[0]) * uInnerH / 100;
                const unsigned col = u * 8 / uInnerW, row = v * 2 / (uBandH ? uBandH : 1);
                // Rounding the band height down can let row reach 2 on the band's last line (v =
                // 250 with uBandH = 250 at the default size), so it is clamped to 1 to stay within
                // the 16 patches.
                c = kPatches[(row > 1 ? 1 : row) * 8 + col];
                break;
            }
            case 1: {  // 16 grey steps
                unsigned s = u * 16 / uInnerW;
                // Step s of 16 gets grey s * 255 / 15, so neighbouring steps differ by 17, from 0
                // to 255.
                unsigned char g = static_cast<unsigned char>(s * 255 / 15);
                c = {g, g, g};
                break;
            }
            case 2: {  // smooth grey ramp
                // Dividing by uInnerW - 1 lets the last inner column reach exactly 255.
                unsigned char g = static_cast<unsigned char>(u * 255 / (uInnerW - 1));
                c = {g, g, g};
                break;
            }
            case 3: {  // red, green, blue ramps in three stripes
                const unsigned uBandH = (kBands[4] - kBands[3]) * uInnerH / 100;
                unsigned char a = static_cast<unsigned char>(u * 255 / (uInnerW - 1));
                // The band splits into three equal stripes by row: red on top, then green, then
                // blue. A rounding overflow on the last row falls to blue.
                unsigned s = v * 3 / (uBandH ? uBandH : 1);
                c = s == 0 ? tagRGB{a, 0, 0} : s == 1 ? tagRGB{0, a, 0} : tagRGB{0, 0, a};
                break;
            }
            case 4: {  // hue sweep at full saturation
                // h runs from 0 to 1535. The high byte picks one of six segments and the low byte
                // ramps one channel. The middle column, u = 872, gives h = 768: segment 3 with f =
                // 0, which is cyan.
                unsigned h = u * 1536 / uInnerW;  // 6 segments of 256
                unsigned char f = static_cast<unsigned char>(h & 255);
                switch (h >> 8) {
                case 0: c = {255, f, 0}; break;
                case 1: c = {static_cast<unsigned char>(255 - f), 255, 0}; break;
                case 2: c = {0, 255, f}; break;
                case 3: c = {0, static_cast<unsigned char>(255 - f), 255}; break;
                case 4: c = {f, 0, 255}; break;
                default: c = {255, 0, static_cast<unsigned char>(255 - f)}; break;
                }
                break;
            }
            case 5: {  // pastel sweep: the hue sweep mixed half with white
                unsigned h = u * 3 * 255 / uInnerW;
                // h runs from 0 to 764 over three segments of 255. In each segment one channel
                // falls from 255 toward 128 (b), the next rises from 128 (a), and the third stays
                // at 128.
                unsigned char f = static_cast<unsigned char>(h % 255);
                unsigned seg = h / 255;
                unsigned char a = static_cast<unsigned char>(128 + f / 2), b = static_cast<unsigned char>(255 - f / 2);
                c = seg == 0 ? tagRGB{b, a, 128} : seg == 1 ? tagRGB{128, b, a} : tagRGB{a, 128, b};
                break;
            }
            case 6:  // skin-like tones
                // Eight equal columns, one per entry of kSkin.
                c = kSkin[u * 8 / uInnerW];
                break;
            default: {  // fine lines: gratings of 1, 2, 3 and 4 pixels, vertical then horizontal
                const unsigned uBandH = (kBands[8] - kBands[7]) * uInnerH / 100;
                const unsigned q = u * 4 / uInnerW;
                // Four column quarters with a pitch of 1 to 4 pixels. The band's upper half
                // alternates dark and light by column, the lower half by row, each run pitch
                // pixels wide.
                const unsigned uPitch = q + 1;
                const bool bVertical = v < uBandH / 2;
                const unsigned t = bVertical ? u : v;
                const bool bDark = (t / uPitch) % 2 == 0;
                c = bDark ? tagRGB{0, 0, 0} : tagRGB{255, 255, 255};
                break;
            }
            }
            Put(x, y, c);
        }
    }
    // Page number: uPage small black squares in the top margin.
    for (unsigned k = 0; k < uPage && k < 16; ++k)
        for (unsigned y = 2; y < uMargin - 6 && y < uHeight; ++y)
            for (unsigned x = uMargin + k * uMargin; x < uMargin + k * uMargin + uMargin / 2 && x < uWidth; ++x)
                Put(x, y, {0, 0, 0});
}

} // namespace

int main(int argc, char** argv)
{
    // 1844 x 1240 is the default 6 x 4 sheet's size; uPages 0 means no page count has been set
    // yet.
    unsigned uWidth = 1844, uHeight = 1240, uPages = 0, uCopies = 1, uBits = 24;
    const char* pszOut = nullptr;
    std::vector<tagRGB> Fills;  // plain pages: page k takes colour k mod n

    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        // Takes the option's argument and advances i past it; an option with nothing after it
        // prints the usage and exits with status 2.
        auto Next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (strArg == "--list") {
            ListPageSizes();
            return 0;
        } else if (strArg == "-p") {
            const char* pszName = Next();
            const tagPAPER_CODE* pFound = FindPageSize(pszName);
            if (pFound == nullptr) {
                std::fprintf(stderr, "v93m-testchart: unknown page size \"%s\" (see --list)\n", pszName);
                return 2;
            }
            uWidth = pFound->wPageWidth;
            uHeight = pFound->wPageHeight;
            // A page size sets the page count to the pages that fill one sheet, unless an earlier
            // -n set a non-zero count; a later -n still overrides it.
            if (uPages == 0)
                uPages = PagesPerSheet(*pFound);
        } else if (strArg == "-s") {
            // Both sides must parse and lie in 1 to 20000 pixels.
            if (std::sscanf(Next(), "%ux%u", &uWidth, &uHeight) != 2 || uWidth == 0 || uHeight == 0 ||
                uWidth > 20000 || uHeight > 20000) {
                Usage();
                return 2;
            }
        } else if (strArg == "-n") {
            uPages = static_cast<unsigned>(std::atoi(Next()));
        } else if (strArg == "-c") {
            uCopies = static_cast<unsigned>(std::strtoul(Next(), nullptr, 10));
        } else if (strArg == "--fill") {
            std::string strList = Next();
            size_t nAt = 0;
            // nAt reaching size + 1, past the last item, ends the loop; the <= lets the item after
            // the last comma be parsed.
            while (nAt <= strList.size()) {
                size_t nEnd = strList.find(',', nAt);
                if (nEnd == std::string::npos)
                    nEnd = strList.size();
                unsigned uRgb = 0;
                // Each comma-separated item is read as up to six hex digits, RRGGBB: "ff8000"
                // gives 0xFF8000, so r = 255, g = 128, b = 0. An empty item, as from a trailing
                // comma, fails and ends with status 2.
                if (std::sscanf(strList.substr(nAt, nEnd - nAt).c_str(), "%6x", &uRgb) != 1) {
                    Usage();
                    return 2;
                }
                Fills.push_back({static_cast<unsigned char>(uRgb >> 16), static_cast<unsigned char>(uRgb >> 8),
                                 static_cast<unsigned char>(uRgb)});
                nAt = nEnd + 1;
            }
        } else if (strArg == "--bits") {
            uBits = static_cast<unsigned>(std::atoi(Next()));
            if (uBits != 24 && uBits != 16) {
                Usage();
                return 2;
            }
        } else if (strArg == "-o") {
            pszOut = Next();
        } else {
            Usage();
            return 2;
        }
    }
    // With no count from -n or -p, or with -n 0, one page is written.
    if (uPages == 0)
        uPages = 1;

    // File descriptor 1 is standard output; -o creates or truncates the file with mode 0644.
    int fd = 1;
    if (pszOut != nullptr) {
        fd = open(pszOut, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(pszOut);
            return 1;
        }
    }
    // The raster writer wraps the descriptor; if it cannot be opened, the program ends with status
    // 1.
    cups_raster_t* pRaster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (pRaster == nullptr) {
        std::fputs("v93m-testchart: cannot open the raster stream\n", stderr);
        return 1;
    }

    // One RGB buffer serves every page, and each page overwrites all of it, by fill or by chart.
    std::vector<unsigned char> Pixels(static_cast<size_t>(uWidth) * uHeight * 3);
    for (unsigned uPage = 1; uPage <= uPages; ++uPage) {
        cups_page_header2_t Header;
        std::memset(&Header, 0, sizeof(Header));
        std::snprintf(Header.MediaClass, sizeof(Header.MediaClass), "PwgRaster");
        Header.HWResolution[0] = Header.HWResolution[1] = 300;
        // PageSize is in points, 72 per inch, from 300-dpi pixels and rounded down: 1844 x 1240
        // gives 442 x 297.
        Header.PageSize[0] = uWidth * 72 / 300;
        Header.PageSize[1] = uHeight * 72 / 300;
        Header.NumCopies = uCopies;
        Header.cupsWidth = uWidth;
        Header.cupsHeight = uHeight;
        Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        if (uBits == 24) {
            Header.cupsBitsPerColor = 8;
            Header.cupsBitsPerPixel = 24;
            Header.cupsBytesPerLine = uWidth * 3;
            Header.cupsColorSpace = CUPS_CSPACE_RGB;
            Header.cupsNumColors = 3;
        } else {
            Header.cupsBitsPerColor = 16;
            Header.cupsBitsPerPixel = 16;
            Header.cupsBytesPerLine = uWidth * 2;
            Header.cupsColorSpace = CUPS_CSPACE_W;
            Header.cupsNumColors = 1;
        }
        if (!cupsRasterWriteHeader2(pRaster, &Header)) {
            std::fputs("v93m-testchart: cannot write a page header\n", stderr);
            return 1;
        }
        if (!Fills.empty()) {
            // Pages cycle through the fill colours: with two colours, odd pages take the first and
            // even pages the second.
            const tagRGB Fill = Fills[(uPage - 1) % Fills.size()];
            for (size_t k = 0; k < Pixels.size(); k += 3) {
                Pixels[k] = Fill.r;
                Pixels[k + 1] = Fill.g;
                Pixels[k + 2] = Fill.b;
            }
        } else {
            DrawChart(Pixels, uWidth, uHeight, uPage);
        }
        for (unsigned y = 0; y < uHeight; ++y) {
            // Each line writes cupsBytesPerLine bytes from the start of that line of the RGB
            // buffer: all 3 * width bytes in 24-bit mode, the first 2 * width in 16-bit mode. A
            // short write ends with status 1.
            if (cupsRasterWritePixels(pRaster, Pixels.data() + static_cast<size_t>(y) * uWidth * 3,
                                      Header.cupsBytesPerLine) != Header.cupsBytesPerLine) {
                std::fputs("v93m-testchart: write failed\n", stderr);
                return 1;
            }
        }
    }
    // The raster stream is closed before the descriptor it writes to, and standard output is left
    // open.
    cupsRasterClose(pRaster);
    if (fd != 1)
        close(fd);
    return 0;
}
