#pragma once

#include <pappl/pappl.h>

#include "base/JobProperty.h"

// The model number the CUPS driver's PPD gives; the record carries it.
inline constexpr int kModelNumber = 93;

// Builds the settings record of a job from its print options (media,
// media-type, print-quality and the vendor attributes of the job option
// table, app/VendorOptions.h), exactly as the CUPS filter builds it from
// the equivalent job options. A vendor value that is not supported is left
// out (the driver refuses such a job before it gets here). The caller zero-fills
// the record first. The layout is the media name's, else the one of the
// media size (clients that send media-col with a size only); media the
// paper table does not know prints as the plain 6 x 4 layout, as in the
// filter.
void BuildJobSettings(const pappl_pr_options_t& Options, tagORBA_JOB_PROPERTY_RT* pJobProperty);
