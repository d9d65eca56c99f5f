#include "app/IppSettings.h"

#include <cstring>

#include "app/AppMedia.h"
#include "filter/JobOptions.h"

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

    // Vendor values arrive as text; they pass on as text, so a value is
    // read with the filter's own conversion.
    for (const tagVENDOR_INT_OPTION& Vendor : kVendorIntOptions)
        if (const char* pszValue = cupsGetOption(Vendor.pszIppName, Options.num_vendor, Options.vendor))
            nJobOptions = cupsAddOption(Vendor.pszOptionName, pszValue, nJobOptions, &pJobOptions);
    const char* pszFinish = cupsGetOption(kFinishAttr, Options.num_vendor, Options.vendor);
    nJobOptions = cupsAddOption("EnableMatte", pszFinish != nullptr && std::strcmp(pszFinish, "matte") == 0 ? "1" : "0",
                                nJobOptions, &pJobOptions);

    pJobProperty->dwModelNumber = kModelNumber;
    ApplyJobOptions(nJobOptions, pJobOptions, pJobProperty);
    cupsFreeOptions(nJobOptions, pJobOptions);
}
