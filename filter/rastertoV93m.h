#pragma once

#include <cups/cups.h>

#include "base/JobProperty.h"
#include "filter/JobOptions.h"

// Builds the job settings record from the job's options text and the
// printer's PPD (named by the PPD environment variable). The caller
// zero-fills the record first. Returns false, leaving the record untouched,
// when the options text holds no option. Without a PPD (variable unset or
// file unreadable) the model number is 0 and the record is still built.
// Writes nothing to standard error.
bool GetUISettings(const char* pszOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty);
