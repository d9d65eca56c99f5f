#pragma once

#include <pappl/pappl.h>

#include "base/JobProperty.h"

// The printer's own job attributes: integers with a range and a default,
// and the finish keyword. Each stands for one job option of the CUPS driver
// (its PPD option name), so both routes map them onto the settings record
// in one place (filter/JobOptions.h).
struct tagVENDOR_INT_OPTION {
    const char* pszIppName;     // the IPP attribute
    const char* pszOptionName;  // the job option it stands for
    const char* pszLabel;       // for people (the web interface)
    int nMin;
    int nMax;
    int nDefault;
};

inline constexpr tagVENDOR_INT_OPTION kVendorIntOptions[] = {
    {"v93m-brightness", "U_Brightness", "Brightness", -100, 100, 0},
    {"v93m-contrast", "U_Contrast", "Contrast", -100, 100, 0},
    {"v93m-saturation", "U_Saturation", "Saturation", -100, 100, 0},
    {"v93m-red", "U_Red", "Red balance", -100, 100, 0},
    {"v93m-green", "U_Green", "Green balance", -100, 100, 0},
    {"v93m-blue", "U_Blue", "Blue balance", -100, 100, 0},
    {"v93m-gamma", "U_Gamma", "Gamma (x 100)", 50, 300, 100},
    {"v93m-sharpness", "U_Sharpness", "Sharpness", 0, 100, 50},
    {"v93m-sharpen-mode", "SharpenMode", "Sharpening mode", 0, 1, 1},
};

// The finish: "glossy" (default) or "matte"; the EnableMatte option.
inline constexpr const char* kFinishAttr = "v93m-finish";
inline constexpr const char* kFinishValues[] = {"glossy", "matte"};

// The model number the CUPS driver's PPD gives; the record carries it.
inline constexpr int kModelNumber = 93;

// Builds the settings record of a job from its print options (media-type,
// print-quality and the vendor attributes), exactly as the CUPS filter
// builds it from the equivalent job options. The caller zero-fills the
// record first. The paper layout is left at the filter's default (plain
// 6 x 4): it depends on the loaded ribbon as well as the media, so the job
// sets it afterwards (ApplyLayout, app/AppMedia.h).
void BuildJobSettings(const pappl_pr_options_t& Options, tagORBA_JOB_PROPERTY_RT* pJobProperty);
