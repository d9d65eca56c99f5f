#include "filter/JobOptions.h"

#include <cstdint>
#include <cstdlib>

#include "base/PaperTable.h"

namespace {

// Option names that may carry the page size; the first present wins.
constexpr const char* kPageSizeOptions[] = {"PageSize", "page-size", "media", "MediaSize", "media-size"};

} // namespace

const char* GetPageSizeOption(int nOptions, cups_option_t* pOptions)
{
    for (const char* pszName : kPageSizeOptions)
        if (const char* pszValue = cupsGetOption(pszName, nOptions, pOptions); pszValue != nullptr)
            return pszValue;
    return nullptr;
}

int myGetOptionValueInt(const char* pszName, int nDefault, int nOptions, cups_option_s* pOptions)
{
    const char* pszValue = cupsGetOption(pszName, nOptions, pOptions);
    if (pszValue == nullptr)
        return nDefault;
    // atoi's rule with defined behaviour for huge numbers: strtol saturates
    // at the long range and the conversion to int keeps the low 32 bits.
    return static_cast<int>(std::strtol(pszValue, nullptr, 10));
}

void ApplyJobOptions(int nOptions, cups_option_t* pOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    tagORBA_JOB_PROPERTY_RT& rec = *pJobProperty;
    rec.byEnableMatte = 0;
    rec.wReserved = 2;
    rec.bySharpenMode = 1;
    rec.sSharpness = 50;
    rec.byPrintQuality = 0;
    rec.byMediaType = 7;

    const char* pszPageSize = GetPageSizeOption(nOptions, pOptions);
    const tagPAPER_CODE& paper = FindPaperByName(pszPageSize);
    rec.byPaperType = paper.byPaperType;
    rec.bySizeClass = paper.bySizeClass;
    rec.wPageWidth = paper.wPageWidth;
    rec.wPageHeight = paper.wPageHeight;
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
}
