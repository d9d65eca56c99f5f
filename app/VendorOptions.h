#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

// The printer's own settings as IPP vendor attributes ("v93m-brightness",
// "v93m-finish", ...): what they are, their -supported and -default
// attributes and labels, the values they take, and the two things PAPPL
// 1.3.1 does not do for them:
//   - a default set on the printer (xxx-default, by Set-Printer-Attributes
//     or the web form) reaches a job that does not name the setting: PAPPL
//     looks for xxx-default in the job's attributes, not the printer's;
//   - a value outside xxx-supported is refused: PAPPL checks none, in jobs,
//     in Set-Printer-Attributes or in the web form.

struct tagJOB_OPTION;

// The prefix of the printer's own attribute names.
inline constexpr const char* kVendorPrefix = "v93m-";

// One vendor setting, as the job option table (job/OptionTable.h) gives
// it: an integer range, or named choices (keywords).
struct tagVENDOR_SETTING {
    const tagJOB_OPTION* pRow = nullptr;  // its row of the table
    std::string strIppName;  // "v93m-brightness"
    std::string strLabel;    // "Brightness"
    bool bKeywords = false;
    int nMin = 0;            // integers
    int nMax = 0;
    int nDefault = 0;
    // keywords: (keyword, label), in order; the default is strDefault
    std::vector<std::pair<std::string, std::string>> Choices;
    std::string strDefault;  // the default as text (both kinds)
};

// Every vendor setting, in the table's order (the web form's).
const std::vector<tagVENDOR_SETTING>& VendorSettings();

// The number a job option carries for a supported value (a keyword's
// choice value, or the integer itself); false for a value not supported.
bool VendorValueNumber(const tagVENDOR_SETTING& Setting, const char* pszValue, int* pnValue);

// True when pszValue (as PAPPL passes vendor values on: the attribute's
// text) is one the setting supports: an integer in range written in plain
// decimal, or one of the keywords. Otherwise false with a sentence for a
// person in *pstrWhy.
bool VendorValueIsSupported(const tagVENDOR_SETTING& Setting, const char* pszValue, std::string* pstrWhy);

// The driver data's vendor names and the -supported and -default
// attributes of every setting.
void AddVendorAttributes(pappl_pr_driver_data_t* pData, ipp_t* pAttrs);

// The labels of the web interface for every setting and choice.
std::vector<std::pair<std::string, std::string>> VendorLabels();

// Gives a job's print options the printer's default of every vendor setting
// the job does not name (PAPPL 1.3.1 leaves them out), then checks every
// vendor value: false with a sentence for the job's message when one is not
// supported.
bool CompleteJobVendorOptions(pappl_printer_t* pPrinter, pappl_pr_options_t* pOptions, std::string* pstrWhy);

// Puts back the last supported default of every vendor setting whose
// xxx-default on the printer is missing or not supported (a web form or a
// Set-Printer-Attributes request PAPPL took unchecked). Returns the
// settings put back, for the log. Call it where no PAPPL lock is held.
std::vector<std::string> KeepVendorDefaultsSupported(pappl_printer_t* pPrinter);
