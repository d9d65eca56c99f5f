#include "job/OptionTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/PaperTable.h"
#include "base/PrinterCodes.h"

namespace {

constexpr tagOPTION_CHOICE kQualityChoices[] = {
    {0, "normal", "Standard"},
    {1, "high", "Fine"},
};
// The paper styles as IPP media types.
constexpr tagOPTION_CHOICE kPaperStyleChoices[] = {
    {0, "photographic-glossy", "Standard glossy"},
    {1, "photographic-semi-gloss", "Luster"},
    {2, "photographic-metallic", "Metallic"},
    {3, "photographic-high-gloss", "High gloss"},
};
constexpr tagOPTION_CHOICE kFinishChoices[] = {
    {0, "glossy", "Glossy"},
    {1, "matte", "Matte"},
};
// How a picture's own colour space is brought to the colour table's sRGB
// (imaging/SourceProfile.h): IPP print-rendering-intent's keywords.
constexpr tagOPTION_CHOICE kRenderingIntentChoices[] = {
    {0, "auto", "Automatic"},
    {1, "perceptual", "Perceptual"},
    {2, "relative", "Relative colorimetric"},
};
constexpr tagOPTION_CHOICE kSharpenModeChoices[] = {
    {0, "alternate", "Mode 0"},
    {1, "standard", "Standard"},
};

// print-scaling, as IPP defines it (PWG 5100.16), in the order
// imaging/PageFit.h's EPrintScaling numbers it.
constexpr tagOPTION_CHOICE kScalingChoices[] = {
    {0, "auto", "Automatic"},
    {1, "auto-fit", "Fit if larger"},
    {2, "fill", "Fill the sheet"},
    {3, "fit", "Fit on the sheet"},
    {4, "none", "Actual size"},
};

template <std::size_t N>
constexpr std::size_t Count(const tagOPTION_CHOICE (&)[N])
{
    return N;
}

constexpr const char* kGeneral = "General/General";
constexpr const char* kAdjustments = "Adjustments/Picture Adjustments";
constexpr const char* kSharpening = "Sharpening/Sharpening";

} // namespace

// In the order the PPD and the web interface show them.
constexpr tagJOB_OPTION kJobOptions[] = {
    {"PrintQuality", "print-quality", "Print quality", kGeneral, 0, 1, 1, 0, kQualityChoices, Count(kQualityChoices),
     EValueText::Plain, nullptr, EJobField::PrintQuality},
    {"PaperStyle", "media-type", "Paper type", kGeneral, 0, 3, 1, 0, kPaperStyleChoices, Count(kPaperStyleChoices),
     EValueText::Plain, nullptr, EJobField::MediaType},
    {"EnableMatte", "v93m-finish", "Finish", kGeneral, 0, 1, 1, 0, kFinishChoices, Count(kFinishChoices),
     EValueText::Plain, nullptr, EJobField::EnableMatte},
    // A page of another size than the layout's: filled, fitted or at its
    // own size. The option has the IPP attribute's name, so the value a
    // client asks for reaches the filter as it is (and CUPS's own image and
    // PDF filters see it too).
    {"print-scaling", "print-scaling", "Scaling", kGeneral, 0, 4, 1, 0, kScalingChoices, Count(kScalingChoices),
     EValueText::Plain, nullptr, EJobField::PrintScaling, true, true},
    // For pictures that carry a colour profile; an untagged picture is sRGB
    // and prints the same whatever it is. The CUPS queue offers the same
    // choice: its raster pages come already rendered (in sRGB) today, so it
    // takes effect there with a picture filter that hands the engine a
    // profile, as the application's decoder does.
    {"RenderingIntent", "print-rendering-intent", "Rendering intent", kGeneral, 0, 2, 1, 0, kRenderingIntentChoices,
     Count(kRenderingIntentChoices), EValueText::Plain, nullptr, EJobField::RenderingIntent},
    {"U_Brightness", "v93m-brightness", "Brightness", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed,
     nullptr, EJobField::Brightness},
    {"U_Contrast", "v93m-contrast", "Contrast", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed, nullptr,
     EJobField::Contrast},
    {"U_Saturation", "v93m-saturation", "Saturation", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed,
     nullptr, EJobField::Saturation},
    {"U_Red", "v93m-red", "Red", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed, nullptr,
     EJobField::Red},
    {"U_Green", "v93m-green", "Green", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed, nullptr,
     EJobField::Green},
    {"U_Blue", "v93m-blue", "Blue", kAdjustments, -100, 100, 10, 0, nullptr, 0, EValueText::Signed, nullptr,
     EJobField::Blue},
    // Gamma times 100: 100 leaves the picture unchanged.
    {"U_Gamma", "v93m-gamma", "Gamma", kAdjustments, 50, 300, 10, 100, nullptr, 0, EValueText::Hundredths, nullptr,
     EJobField::Gamma},
    // The filter always sharpens; 0 is its gentlest setting, not "off".
    {"U_Sharpness", "v93m-sharpness", "Sharpness", kSharpening, 0, 100, 10, 50, nullptr, 0, EValueText::Plain,
     "gentlest", EJobField::Sharpness},
    // Read into the settings record, where nothing reads it: the sharpening
    // has one level and no mode. Not offered (neither in the PPD nor by the
    // printer application); the filter still reads it.
    {"SharpenMode", "v93m-sharpen-mode", "Sharpening mode", kSharpening, 0, 1, 1, 1, kSharpenModeChoices,
     Count(kSharpenModeChoices), EValueText::Plain, nullptr, EJobField::SharpenMode, false},
};
const std::size_t kJobOptionCount = sizeof(kJobOptions) / sizeof(kJobOptions[0]);

namespace {

// Every row's default is a value it offers, and names are unique: checked
// where the table is built, so a bad edit does not compile.
constexpr bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool TableIsSound()
{
    for (const tagJOB_OPTION& Row : kJobOptions) {
        if (Row.nMin > Row.nMax || Row.nStep <= 0 || Row.nDefault < Row.nMin || Row.nDefault > Row.nMax ||
            (Row.nDefault - Row.nMin) % Row.nStep != 0)
            return false;
        if (Row.bKeywordChoices && Row.pChoices == nullptr)
            return false;
        if (Row.pChoices != nullptr) {
            if (Row.nChoices != static_cast<std::size_t>((Row.nMax - Row.nMin) / Row.nStep + 1))
                return false;
            for (std::size_t i = 0; i < Row.nChoices; ++i)
                if (Row.pChoices[i].nValue != Row.nMin + static_cast<int>(i) * Row.nStep)
                    return false;
        }
        for (const tagJOB_OPTION& Other : kJobOptions)
            if (&Other != &Row && (SameText(Other.pszPpdName, Row.pszPpdName) ||
                                   SameText(Other.pszIppName, Row.pszIppName) || Other.eField == Row.eField))
                return false;
    }
    return true;
}
static_assert(TableIsSound(), "job option table: a default outside its range, a gap in named choices, or a name or "
                              "field given twice");

// Option names that may carry the page size; the first present wins.
constexpr const char* kPageSizeOptions[] = {"PageSize", "page-size", "media", "MediaSize", "media-size"};

// atoi's rule with defined behaviour for huge numbers: strtol saturates at
// the long range and the conversion to int keeps the low 32 bits.
int ReadInt(const char* pszValue)
{
    return static_cast<int>(std::strtol(pszValue, nullptr, 10));
}

} // namespace

const tagJOB_OPTION* FindJobOption(const char* pszPpdName)
{
    if (pszPpdName != nullptr)
        for (const tagJOB_OPTION& Row : kJobOptions)
            if (std::strcmp(Row.pszPpdName, pszPpdName) == 0)
                return &Row;
    return nullptr;
}

const tagJOB_OPTION* FindJobOptionByIpp(const char* pszIppName)
{
    if (pszIppName != nullptr)
        for (const tagJOB_OPTION& Row : kJobOptions)
            if (std::strcmp(Row.pszIppName, pszIppName) == 0)
                return &Row;
    return nullptr;
}

const tagOPTION_CHOICE* FindChoice(const tagJOB_OPTION& Option, int nValue)
{
    for (std::size_t i = 0; i < Option.nChoices; ++i)
        if (Option.pChoices[i].nValue == nValue)
            return &Option.pChoices[i];
    return nullptr;
}

const tagOPTION_CHOICE* FindChoice(const tagJOB_OPTION& Option, const char* pszKeyword)
{
    if (pszKeyword != nullptr)
        for (std::size_t i = 0; i < Option.nChoices; ++i)
            if (std::strcmp(Option.pChoices[i].pszKeyword, pszKeyword) == 0)
                return &Option.pChoices[i];
    return nullptr;
}

bool IsOfferedValue(const tagJOB_OPTION& Option, int nValue)
{
    if (Option.pChoices != nullptr)
        return FindChoice(Option, nValue) != nullptr;
    return nValue >= Option.nMin && nValue <= Option.nMax;
}

void SetJobField(const tagJOB_OPTION& Option, int nValue, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    tagORBA_JOB_PROPERTY_RT& rec = *pJobProperty;
    const auto byValue = static_cast<uint8_t>(nValue);
    const auto sValue = static_cast<int16_t>(nValue);
    switch (Option.eField) {
    case EJobField::PrintQuality: rec.byPrintQuality = byValue; break;
    case EJobField::MediaType:
        if (byValue <= kMediaHighGloss - kMediaStandardGlossy)
            rec.byMediaType = static_cast<uint8_t>(kMediaStandardGlossy + byValue);
        break;
    case EJobField::EnableMatte: rec.byEnableMatte = byValue; break;
    case EJobField::Brightness: rec.sBrightness = sValue; break;
    case EJobField::Contrast: rec.sContrast = sValue; break;
    case EJobField::Saturation: rec.nSaturation = sValue; break;
    case EJobField::Red: rec.sRed = sValue; break;
    case EJobField::Green: rec.sGreen = sValue; break;
    case EJobField::Blue: rec.sBlue = sValue; break;
    case EJobField::Gamma: rec.sGamma = sValue; break;
    case EJobField::Sharpness: rec.sSharpness = sValue; break;
    case EJobField::SharpenMode: rec.bySharpenMode = byValue; break;
    case EJobField::PrintScaling: rec.byPrintScaling = byValue; break;
    case EJobField::RenderingIntent: rec.byRenderingIntent = byValue; break;
    }
}

const char* FindPageSizeName(const OptionLookup& Job)
{
    for (const char* pszName : kPageSizeOptions)
        if (const char* pszValue = Job(pszName); pszValue != nullptr)
            return pszValue;
    return nullptr;
}

void ApplyJobSettings(const OptionLookup& Job, const OptionLookup& Fallback, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    tagORBA_JOB_PROPERTY_RT& rec = *pJobProperty;
    rec.wReserved = 2;

    const char* pszPageSize = FindPageSizeName(Job);
    if (pszPageSize == nullptr && Fallback)
        pszPageSize = Fallback("PageSize");
    // A size the layouts do not have (media=letter, or a standard name)
    // was rendered by CUPS at the page size the PPD marks for it: the one
    // the name maps to, else the queue's default. Without a PPD the name
    // keeps the 6 x 4 row.
    if (pszPageSize != nullptr && FindKnownPaper(pszPageSize) == nullptr && Fallback) {
        const char* pszMarked = Fallback("PageSize");
        if (FindKnownPaper(pszMarked) != nullptr)
            pszPageSize = pszMarked;
    }
    const tagPAPER_CODE& paper = FindPaperByName(pszPageSize);
    rec.byPaperType = paper.byPaperType;
    rec.bySizeClass = paper.bySizeClass;
    rec.wPageWidth = paper.wPageWidth;
    rec.wPageHeight = paper.wPageHeight;
    if (paper.bySplitLayout != 0)
        rec.bySplitLayout = paper.bySplitLayout;

    for (const tagJOB_OPTION& Row : kJobOptions) {
        const char* pszValue = Job(Row.pszPpdName);
        if (pszValue == nullptr && Fallback)
            pszValue = Fallback(Row.pszPpdName);
        // The paper style's default is the standard glossy media, set before a value
        // that maps to none leaves it.
        if (Row.eField == EJobField::MediaType)
            SetJobField(Row, Row.nDefault, &rec);
        if (Row.bKeywordChoices) {
            const tagOPTION_CHOICE* pChoice = FindChoice(Row, pszValue);
            SetJobField(Row, pChoice != nullptr ? pChoice->nValue : Row.nDefault, &rec);
            continue;
        }
        SetJobField(Row, pszValue != nullptr ? ReadInt(pszValue) : Row.nDefault, &rec);
    }
}
