#pragma once

#include <cups/cups.h>

#include "base/JobProperty.h"

// Builds the job settings record from the job's options text and the
// printer's PPD (named by the PPD environment variable). The caller
// zero-fills the record first. Returns false, leaving the record untouched,
// when the options text holds no option. Without a PPD (variable unset or
// file unreadable) the model number is 0 and the record is still built.
// Writes nothing to standard error.
bool GetUISettings(const char* pszOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty);

// The page-size name among the options: the value of PageSize, page-size,
// media, MediaSize or media-size, the first of these present; null when
// none is.
const char* GetPageSizeOption(int nOptions, cups_option_t* pOptions);

// The named option's value converted like atoi (leading blanks, optional
// sign, digits up to the first other character; no number gives 0), or
// nDefault when the option is absent.
int myGetOptionValueInt(const char* pszName, int nDefault, int nOptions, cups_option_s* pOptions);
