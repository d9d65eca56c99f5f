#pragma once

#include <pappl/pappl.h>

#include "base/JobProperty.h"

// The model number the CUPS driver's PPD gives; the record carries it.
inline constexpr int kModelNumber = 93;

// Builds the settings record of a job from its print options (media-type,
// print-quality and the vendor attributes of the job option table,
// app/VendorOptions.h), exactly as the CUPS filter builds it from the
// equivalent job options. A vendor value that is not supported is left out
// (the driver refuses such a job before it gets here). The caller
// zero-fills the record first. The paper layout is left at the filter's
// default (plain 6 x 4): it depends on the loaded ribbon as well as the
// media, so the job sets it afterwards (ApplyLayout, app/AppMedia.h).
void BuildJobSettings(const pappl_pr_options_t& Options, tagORBA_JOB_PROPERTY_RT* pJobProperty);
