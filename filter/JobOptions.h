#pragma once

#include <cups/cups.h>

#include "base/JobProperty.h"

// The job options, by the names the PPD gives them (PageSize, PrintQuality,
// PaperStyle, EnableMatte, U_Brightness, ...), mapped onto the settings
// record. Every front end that prints with the engine builds its record
// here, so the same options always give the same record: the CUPS filter
// from its options text, the printer application from IPP attributes
// translated to these names. Sets every field the options decide (options
// that are absent get the defaults); leaves dwModelNumber and wCopies alone.
void ApplyJobOptions(int nOptions, cups_option_t* pOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty);

// The page-size name among the options: the value of PageSize, page-size,
// media, MediaSize or media-size, the first of these present; null when
// none is.
const char* GetPageSizeOption(int nOptions, cups_option_t* pOptions);

// The named option's value converted like atoi (leading blanks, optional
// sign, digits up to the first other character; no number gives 0), or
// nDefault when the option is absent.
int myGetOptionValueInt(const char* pszName, int nDefault, int nOptions, cups_option_s* pOptions);
