// Writes the parts of V93m.drv that come from the project's tables, so that
// the PPD offers exactly what the filter reads: the page sizes (one per
// paper layout, labelled as the paper table labels them) and the job
// options (groups, choices and defaults from the job option table); and the
// printer's make, model and device ID, as the printer application has them.
//
//   v93m-make-drv-parts MEDIA-FILE OPTIONS-FILE MODEL-FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ModelIdentity.h"
#include "base/PaperTable.h"
#include "base/PrinterCodes.h"
#include "job/OptionTable.h"

namespace {

// The paper a page of each layout is made for, in points, portrait. Where
// a standard photo size is what the layout prints, it is that size, so
// that CUPS offers the layout under the standard media name (4x6 is
// na_index-4x6_4x6in); the other layouts take the page they print, in
// pixels at 300 dpi, one pixel apart where two would otherwise be the same
// size (CUPS offers one media name per size). The filter turns and scales
// every page to its layout.
struct tagPPD_PAPER {
    const char* pszName;
    double dWidth;
    double dLength;
};

constexpr double kInch = 72.0;
constexpr double kMm = 72.0 / 25.4;
constexpr double kPixel = 72.0 / 300.0;

constexpr tagPPD_PAPER kPpdPapers[] = {
    {"P6x4", 4 * kInch, 6 * kInch},                  // na_index-4x6_4x6in
    {"P6x3.94", 100 * kMm, 150 * kMm},               // om_small-photo_100x150mm
    {"P5x7", 5 * kInch, 7 * kInch},                  // na_5x7_5x7in
    {"P6x8", 6 * kInch, 8 * kInch},                  // na_index-4x6-ext_6x8in
    {"P6x8_6x4_2split", 1241 * kPixel, 1844 * kPixel},
    {"P6x8_6x4_3split", 1242 * kPixel, 1844 * kPixel},
    {"P6x8_split", 1844 * kPixel, 2492 * kPixel},
    {"P6x8_2up", 1240 * kPixel, 1844 * kPixel},
    {"P6x4_2split", 1248 * kPixel, 1844 * kPixel},
    {"P5x7_2up", 3.5 * kInch, 5 * kInch},            // oe_photo-l_3.5x5in
    {"P6x4_3split", 1249 * kPixel, 1844 * kPixel},
    {"P6x6", 6 * kInch, 6 * kInch},
};

const tagPPD_PAPER* FindPpdPaper(const char* pszName)
{
    for (const tagPPD_PAPER& Paper : kPpdPapers)
        if (std::strcmp(Paper.pszName, pszName) == 0)
            return &Paper;
    return nullptr;
}

void WriteSize(FILE* f, bool bDefault, const char* pszName, const char* pszText, const tagPPD_PAPER& Paper)
{
    char szSize[64];
    std::snprintf(szSize, sizeof szSize, "%.2f %.2f", Paper.dWidth, Paper.dLength);
    std::fprintf(f,
                 "%sCustomMedia \"%s/%s\" %s 0 0 0 0 \"<</PageSize[%s]/ImagingBBox null>>setpagedevice\" "
                 "\"<</PageSize[%s]/ImagingBBox null>>setpagedevice\"\n",
                 bDefault ? "*" : "", pszName, pszText, szSize, szSize, szSize);
}

// A number as people read it.
std::string ValueText(const tagJOB_OPTION& Option, int nValue)
{
    char sz[32];
    switch (Option.eText) {
    case EValueText::Signed: std::snprintf(sz, sizeof sz, nValue > 0 ? "+%d" : "%d", nValue); break;
    case EValueText::Hundredths: std::snprintf(sz, sizeof sz, "%d.%d", nValue / 100, nValue % 100 / 10); break;
    case EValueText::Plain: std::snprintf(sz, sizeof sz, "%d", nValue); break;
    }
    std::string str = sz;
    if (nValue == Option.nMin && Option.pszMinNote != nullptr)
        str += std::string(" (") + Option.pszMinNote + ")";
    return str;
}

bool WriteMedia(FILE* f)
{
    std::fprintf(f, "// Generated from the paper table by v93m-make-drv-parts.\n");
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const tagPAPER_CODE& Code = kPaperCodes[i];
        // A layout no ribbon prints is not offered: it could only end in
        // "Ribbon type mismatch!". The filter still takes its name (a queue
        // default stored before keeps its verdict).
        if (Code.byRibbonClass == kRibbonNone)
            continue;
        const tagPPD_PAPER* pPaper = FindPpdPaper(Code.pszName);
        if (pPaper == nullptr) {
            std::fprintf(stderr, "v93m-make-drv-parts: no PPD paper size for %s\n", Code.pszName);
            return false;
        }
        // The queue's default is the 6 x 8 in sheet, the size of the
        // printer's usual ribbon.
        WriteSize(f, std::strcmp(Code.pszName, "P6x8") == 0, Code.pszName, Code.pszText, *pPaper);
        if (Code.pszAltName != nullptr) {
            // A second name of the same layout: the same paper.
            WriteSize(f, false, Code.pszAltName, Code.pszAltText, *pPaper);
        }
    }
    return true;
}

void WriteOptions(FILE* f)
{
    std::fprintf(f, "// Generated from the job option table by v93m-make-drv-parts.\n");
    const char* pszGroup = nullptr;
    for (std::size_t i = 0; i < kJobOptionCount; ++i) {
        const tagJOB_OPTION& Option = kJobOptions[i];
        if (!Option.bOffered)
            continue;
        if (pszGroup == nullptr || std::strcmp(pszGroup, Option.pszGroup) != 0) {
            pszGroup = Option.pszGroup;
            std::fprintf(f, "Group \"%s\"\n", pszGroup);
        }
        std::fprintf(f, "  Option \"%s/%s\" PickOne AnySetup 10\n", Option.pszPpdName, Option.pszLabel);
        for (int nValue = Option.nMin; nValue <= Option.nMax; nValue += Option.nStep) {
            const tagOPTION_CHOICE* pChoice = FindChoice(Option, nValue);
            const std::string strLabel = pChoice != nullptr ? pChoice->pszLabel : ValueText(Option, nValue);
            const std::string strName =
                Option.bKeywordChoices && pChoice != nullptr ? pChoice->pszKeyword : std::to_string(nValue);
            std::fprintf(f, "    %sChoice \"%s/%s\" \"\"\n", nValue == Option.nDefault ? "*" : "", strName.c_str(),
                         strLabel.c_str());
        }
    }
}

void WriteModel(FILE* f)
{
    std::fprintf(f, "// Generated from the printer's names by v93m-make-drv-parts.\n");
    std::fprintf(f, "Manufacturer \"%s\"\nModelName \"%s\"\n", kModelIdentity.pszMake, kModelIdentity.pszModel);
    // Lets setup tools find the driver for a printer they detect.
    std::fprintf(f, "Attribute 1284DeviceID \"\" \"%s\"\n", kModelIdentity.pszDeviceId);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "Usage: v93m-make-drv-parts MEDIA-FILE OPTIONS-FILE MODEL-FILE\n");
        return 2;
    }
    FILE* fMedia = std::fopen(argv[1], "w");
    FILE* fOptions = std::fopen(argv[2], "w");
    FILE* fModel = std::fopen(argv[3], "w");
    bool bOk = fMedia != nullptr && fOptions != nullptr && fModel != nullptr && WriteMedia(fMedia);
    if (bOk) {
        WriteOptions(fOptions);
        WriteModel(fModel);
    }
    for (FILE* f : {fMedia, fOptions, fModel})
        if (f != nullptr)
            bOk = std::fclose(f) == 0 && bOk;
    if (!bOk) {
        std::perror("v93m-make-drv-parts");
        return 1;
    }
    return 0;
}
