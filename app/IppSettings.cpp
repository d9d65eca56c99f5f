#include "app/IppSettings.h"

#include <cstring>

#include "app/AppMedia.h"
#include "app/VendorOptions.h"
#include "job/OptionTable.h"

void BuildJobSettings(const pappl_pr_options_t& Options, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    cups_option_t* pJobOptions = nullptr;
    int nJobOptions = 0;

    // The paper layout depends on the loaded ribbon too: the job sets it
    // (ApplyLayout, app/AppMedia.h).
    // Draft prints as standard: the printer has two qualities.
    nJobOptions = cupsAddOption("PrintQuality", Options.print_quality == IPP_QUALITY_HIGH ? "1" : "0",
                                nJobOptions, &pJobOptions);
    nJobOptions = cupsAddIntegerOption("PaperStyle", PaperStyleForMediaType(Options.media.type), nJobOptions,
                                       &pJobOptions);
    // print-scaling by its keyword, as CUPS passes it to the filter.
    const char* pszScaling = "auto";
    switch (Options.print_scaling) {
    case PAPPL_SCALING_AUTO_FIT: pszScaling = "auto-fit"; break;
    case PAPPL_SCALING_FILL: pszScaling = "fill"; break;
    case PAPPL_SCALING_FIT: pszScaling = "fit"; break;
    case PAPPL_SCALING_NONE: pszScaling = "none"; break;
    default: break;
    }
    nJobOptions = cupsAddOption("print-scaling", pszScaling, nJobOptions, &pJobOptions);

    // Vendor values arrive as text (a keyword or a number); each passes on
    // as the number its job option carries, read as the filter reads it.
    for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
        int nValue = 0;
        if (VendorValueNumber(Setting, cupsGetOption(Setting.strIppName.c_str(), Options.num_vendor, Options.vendor),
                              &nValue))
            nJobOptions = cupsAddIntegerOption(Setting.pRow->pszPpdName, nValue, nJobOptions, &pJobOptions);
    }

    pJobProperty->dwModelNumber = kModelNumber;
    // The same option mapping as the CUPS filter's, without a PPD.
    const OptionLookup Job = [nJobOptions, pJobOptions](const char* pszName) {
        return cupsGetOption(pszName, nJobOptions, pJobOptions);
    };
    ApplyJobSettings(Job, OptionLookup(), pJobProperty);
    cupsFreeOptions(nJobOptions, pJobOptions);
}
