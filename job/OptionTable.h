#pragma once

#include <cstddef>
#include <functional>

#include "base/JobProperty.h"

// The job settings a user chooses, one row each: the one place that gives
// their names (PPD option keyword and CUPS job option, IPP attribute),
// labels, ranges, defaults and the field of the settings record they set.
// The CUPS filter parses its options through it, the PPD's option part is
// generated from it (ppd/), and the printer application builds its job
// attributes, their -supported and -default values and their labels from it
// (the rows it offers).

// The record field a setting sets.
enum class EJobField : unsigned char {
    PrintQuality,  // byPrintQuality
    MediaType,     // byMediaType, through the paper style (base/PrinterCodes.h)
    EnableMatte,   // byEnableMatte
    Brightness,    // sBrightness
    Contrast,      // sContrast
    Saturation,    // nSaturation
    Red,           // sRed
    Green,         // sGreen
    Blue,          // sBlue
    Gamma,         // sGamma
    Sharpness,     // sSharpness
    SharpenMode,   // bySharpenMode
    PrintScaling,  // byPrintScaling
    RenderingIntent,  // byRenderingIntent
};

// How a number is shown to people where a setting has no named choices.
enum class EValueText : unsigned char {
    Plain,      // "50"
    Signed,     // "-10", "0", "+10"
    Hundredths, // 150 shows as "1.5" (gamma is stored times 100)
};

// A named value of a setting.
struct tagOPTION_CHOICE {
    int nValue;              // the number the job option carries
    const char* pszKeyword;  // its IPP keyword
    const char* pszLabel;    // for people
};

struct tagJOB_OPTION {
    const char* pszPpdName;   // PPD option keyword, the CUPS job option ("U_Brightness")
    const char* pszIppName;   // the printer application's attribute ("v93m-brightness"); standard
                              // IPP attributes ("print-quality", "media-type") are mapped by the app
    const char* pszLabel;     // for people ("Brightness")
    const char* pszGroup;     // PPD group, "Keyword/Label"
    int nMin;                 // the values offered: nMin to nMax by nStep
    int nMax;
    int nStep;
    int nDefault;             // the value when nothing chooses one
    const tagOPTION_CHOICE* pChoices;  // named values, in order; null for plain numbers
    std::size_t nChoices;
    EValueText eText;         // how plain numbers are shown
    const char* pszMinNote;   // a note shown with the lowest value, or null
    EJobField eField;
    // Offered to users: an option of the PPD, and a setting of the printer
    // application (its IPP attributes and web form). A setting that changes
    // nothing in the print is offered nowhere; the filter still takes it
    // from a job or a queue's stored options.
    bool bOffered = true;
    // The named choices are given by their keywords, in the PPD (its choice
    // names) and in job options ("print-scaling=fit", as CUPS passes the IPP
    // attribute on), instead of by their numbers; a word that is none of
    // them gives the default.
    bool bKeywordChoices = false;
};

extern const tagJOB_OPTION kJobOptions[];
extern const std::size_t kJobOptionCount;

// The row of a PPD option keyword; null for a name no row has.
const tagJOB_OPTION* FindJobOption(const char* pszPpdName);
// The row of an IPP attribute name; null for a name no row has.
const tagJOB_OPTION* FindJobOptionByIpp(const char* pszIppName);
// The named choice of a value or of a keyword; null for none.
const tagOPTION_CHOICE* FindChoice(const tagJOB_OPTION& Option, int nValue);
const tagOPTION_CHOICE* FindChoice(const tagJOB_OPTION& Option, const char* pszKeyword);
// Whether a value is one the setting offers (a named choice, or within the
// range).
bool IsOfferedValue(const tagJOB_OPTION& Option, int nValue);

// Stores a value in the record field of a row, as the job options carry it:
// byte fields keep the low 8 bits and 16-bit fields the low 16 bits; the
// paper style's low byte 0..3 gives media type 7..10, other values leave
// the field as it is.
void SetJobField(const tagJOB_OPTION& Option, int nValue, tagORBA_JOB_PROPERTY_RT* pJobProperty);

// The value of a named setting as text, or null when it is not set.
using OptionLookup = std::function<const char*(const char* pszName)>;

// Builds every field the settings decide: the paper layout and the rows
// above. Each value comes from Job when it names it, else from Fallback
// (the printer's configured defaults; may be empty), else the row's
// default. The page size is the first of PageSize, page-size, media,
// MediaSize and media-size the job names, else Fallback's PageSize;
// a name the paper table does not know is the plain 6 x 4 layout.
// Numbers are read as atoi reads them (no number gives 0). Leaves
// dwModelNumber and wCopies alone.
void ApplyJobSettings(const OptionLookup& Job, const OptionLookup& Fallback, tagORBA_JOB_PROPERTY_RT* pJobProperty);

// The page-size name the job names: the first of PageSize, page-size,
// media, MediaSize and media-size it has; null when it names none.
const char* FindPageSizeName(const OptionLookup& Job);
