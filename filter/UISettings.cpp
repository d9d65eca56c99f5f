#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <cups/ppd.h>

#include "filter/rastertoV93m.h"

namespace {

struct tagPAPER_ROW {
    const char* pszName;
    uint8_t byPaperType;
    uint8_t bySizeClass;
    uint16_t wWidth;
    uint16_t wHeight;
    uint8_t bySplitLayout;
};

// Page-size names of the printer's paper layouts, in the order they are
// tried. Anything else prints as the plain 6 x 4 sheet (code 3).
constexpr tagPAPER_ROW kPaperTable[] = {
    {"P5x7", 6, 2, 1548, 2140, 0},
    {"P6x8", 9, 4, 1844, 2434, 0},
    {"P6x9", 12, 3, 1844, 2740, 0},
    {"P6x8_split", 14, 3, 1844, 2492, 1},
    {"P6x9_split", 14, 3, 1844, 2492, 1},
    {"P6x4_2split", 17, 1, 1844, 1248, 1},
    {"P6x4_3split", 21, 1, 1844, 1248, 1},
    {"P5x7_2up", 20, 2, 1548, 1072, 1},
    {"P6x8_2up", 15, 3, 1844, 1240, 1},
    {"P6x8_6x4_2split", 10, 3, 1844, 1240, 1},
    {"P6x8_6x4_3split", 11, 3, 1844, 1240, 1},
    {"P6x3.94", 4, 1, 1844, 1216, 0},
    {"P6x6", 27, 4, 1844, 1844, 0},
};
constexpr tagPAPER_ROW kDefaultPaper = {"", 3, 1, 1844, 1240, 0};

// Option names that may carry the page size; the first present wins.
constexpr const char* kPageSizeOptions[] = {"PageSize", "page-size", "media", "MediaSize", "media-size"};

const tagPAPER_ROW& FindPaper(const char* pszPageSize)
{
    if (pszPageSize != nullptr)
        for (const tagPAPER_ROW& row : kPaperTable)
            if (std::strcmp(row.pszName, pszPageSize) == 0)
                return row;
    return kDefaultPaper;
}

} // namespace

int myGetOptionValueInt(const char* pszName, int nDefault, int nOptions, cups_option_s* pOptions)
{
    const char* pszValue = cupsGetOption(pszName, nOptions, pOptions);
    if (pszValue == nullptr)
        return nDefault;
    // atoi's rule with defined behaviour for huge numbers: strtol saturates
    // at the long range and the conversion to int keeps the low 32 bits.
    return static_cast<int>(std::strtol(pszValue, nullptr, 10));
}

bool GetUISettings(const char* pszOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    if (pszOptions == nullptr || pJobProperty == nullptr)
        return false;

    ppd_file_t* pPpd = nullptr;
    if (const char* pszPpd = std::getenv("PPD"); pszPpd != nullptr && pszPpd[0] != '\0') {
        pPpd = ppdOpenFile(pszPpd);
        if (pPpd != nullptr)
            ppdMarkDefaults(pPpd);
    }

    cups_option_t* pOptions = nullptr;
    int nOptions = cupsParseOptions(pszOptions, 0, &pOptions);
    if (nOptions <= 0 || pOptions == nullptr) {
        cupsFreeOptions(nOptions > 0 ? nOptions : 0, pOptions);
        if (pPpd != nullptr)
            ppdClose(pPpd);
        return false;
    }

    tagORBA_JOB_PROPERTY_RT& rec = *pJobProperty;
    if (pPpd != nullptr) {
        cupsMarkOptions(pPpd, nOptions, pOptions);
        rec.dwModelNumber = pPpd->model_number;
    } else {
        rec.dwModelNumber = 0;
    }

    rec.byEnableMatte = 0;
    rec.wReserved = 2;
    rec.bySharpenMode = 1;
    rec.sSharpness = 50;
    rec.byPrintQuality = 0;
    rec.byMediaType = 7;

    const char* pszPageSize = nullptr;
    for (const char* pszName : kPageSizeOptions) {
        pszPageSize = cupsGetOption(pszName, nOptions, pOptions);
        if (pszPageSize != nullptr)
            break;
    }
    const tagPAPER_ROW& paper = FindPaper(pszPageSize);
    rec.byPaperType = paper.byPaperType;
    rec.bySizeClass = paper.bySizeClass;
    rec.wPageWidth = paper.wWidth;
    rec.wPageHeight = paper.wHeight;
    if (paper.bySplitLayout != 0)
        rec.bySplitLayout = paper.bySplitLayout;

    // Integer options keep the low bits that fit their field.
    rec.byPrintQuality = static_cast<uint8_t>(myGetOptionValueInt("PrintQuality", 0, nOptions, pOptions));
    switch (static_cast<uint8_t>(myGetOptionValueInt("PaperStyle", 0, nOptions, pOptions))) {
    case 0: rec.byMediaType = 7; break;
    case 1: rec.byMediaType = 8; break;
    case 2: rec.byMediaType = 9; break;
    case 3: rec.byMediaType = 10; break;
    default: break;
    }
    rec.byEnableMatte = static_cast<uint8_t>(myGetOptionValueInt("EnableMatte", 0, nOptions, pOptions));
    rec.sBrightness = static_cast<int16_t>(myGetOptionValueInt("U_Brightness", 0, nOptions, pOptions));
    rec.sContrast = static_cast<int16_t>(myGetOptionValueInt("U_Contrast", 0, nOptions, pOptions));
    rec.sSharpness = static_cast<int16_t>(myGetOptionValueInt("U_Sharpness", rec.sSharpness, nOptions, pOptions));
    rec.bySharpenMode =
        static_cast<uint8_t>(myGetOptionValueInt("SharpenMode", rec.bySharpenMode, nOptions, pOptions));
    rec.sGamma = static_cast<int16_t>(myGetOptionValueInt("U_Gamma", 100, nOptions, pOptions));
    rec.sRed = static_cast<int16_t>(myGetOptionValueInt("U_Red", 0, nOptions, pOptions));
    rec.sGreen = static_cast<int16_t>(myGetOptionValueInt("U_Green", 0, nOptions, pOptions));
    rec.sBlue = static_cast<int16_t>(myGetOptionValueInt("U_Blue", 0, nOptions, pOptions));
    rec.nSaturation = static_cast<int16_t>(myGetOptionValueInt("U_Saturation", 0, nOptions, pOptions));

    if (pPpd != nullptr)
        ppdClose(pPpd);
    cupsFreeOptions(nOptions, pOptions);
    return true;
}
