#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include "base/JobProperty.h"

// The job options, by the names the PPD gives them (PageSize, PrintQuality,
// PaperStyle, EnableMatte, U_Brightness, ...), mapped onto the settings
// record through the job option table (job/OptionTable.h). Sets every field
// the options decide; leaves dwModelNumber and wCopies alone.
//
// A setting the options do not name takes the PPD's marked choice when a
// PPD is given (marked after ppdMarkDefaults and cupsMarkOptions, so it is
// the queue's default as an administrator set it with lpadmin -o or the
// web interface: the scheduler does not copy those into the options), else
// the table's default. The job's own options always win.
void ApplyJobOptions(int nOptions, cups_option_t* pOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty,
                     ppd_file_t* pPpd = nullptr);

// The page-size name among the options: the value of PageSize, page-size,
// media, MediaSize or media-size, the first of these present; null when
// none is.
const char* GetPageSizeOption(int nOptions, cups_option_t* pOptions);

// The named option's value converted like atoi (leading blanks, optional
// sign, digits up to the first other character; no number gives 0), or
// nDefault when the option is absent.
int myGetOptionValueInt(const char* pszName, int nDefault, int nOptions, cups_option_s* pOptions);
