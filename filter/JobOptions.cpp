#include "filter/JobOptions.h"

#include <cstdlib>

#include "job/OptionTable.h"

namespace {

OptionLookup JobLookup(int nOptions, cups_option_t* pOptions)
{
    return [nOptions, pOptions](const char* pszName) { return cupsGetOption(pszName, nOptions, pOptions); };
}

} // namespace

const char* GetPageSizeOption(int nOptions, cups_option_t* pOptions)
{
    return FindPageSizeName(JobLookup(nOptions, pOptions));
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

void ApplyJobOptions(int nOptions, cups_option_t* pOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty, ppd_file_t* pPpd)
{
    OptionLookup PpdDefault;
    if (pPpd != nullptr)
        PpdDefault = [pPpd](const char* pszName) -> const char* {
            const ppd_choice_t* pChoice = ppdFindMarkedChoice(pPpd, pszName);
            return pChoice != nullptr ? pChoice->choice : nullptr;
        };
    ApplyJobSettings(JobLookup(nOptions, pOptions), PpdDefault, pJobProperty);
}
