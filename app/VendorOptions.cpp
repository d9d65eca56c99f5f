/*
 * Derives the vendor job settings from the engine's option table and serves them to PAPPL in
 * several forms: driver attributes (-supported and -default), labels, checks of job values and
 * numbers for the driver. VendorSettings builds the list once, and every other function walks it.
 * Jobs get each missing setting filled from the printer's current default.
 * KeepVendorDefaultsSupported restores any default that fails VendorValueIsSupported, using the
 * last good value kept in the printer's state under its mutex.
 */
#include "app/VendorOptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "app/PrinterState.h"

#include "job/OptionTable.h"

namespace {

// Standard attributes PAPPL 1.3.1 has no field for: they go the vendor
// attributes' way (PAPPL passes them on, the -supported and -default
// attributes and the check are ours).
constexpr const char* kStandardAsVendor[] = {"print-rendering-intent"};

bool IsStandardAsVendor(const char* pszIppName)
{
    for (const char* pszName : kStandardAsVendor)
        if (std::strcmp(pszName, pszIppName) == 0)
            return true;
    return false;
}

// The table's rows the printer application offers as vendor attributes:
// those offered whose IPP name is its own ("v93m-...") and the standard
// ones above; print-quality and media-type are standard attributes the
// driver maps itself. A row not offered (one that changes nothing in the
// print) is no attribute at all: a job naming it prints as one that does
// not.
std::vector<tagVENDOR_SETTING> MakeSettings()
{
    std::vector<tagVENDOR_SETTING> Settings;
    for (std::size_t i = 0; i < kJobOptionCount; ++i) {
        const tagJOB_OPTION& Row = kJobOptions[i];
        // A row is kept only when it is offered and is either named with kVendorPrefix or listed
        // in kStandardAsVendor.
        if (!Row.bOffered || (std::strncmp(Row.pszIppName, kVendorPrefix, std::strlen(kVendorPrefix)) != 0 &&
                              !IsStandardAsVendor(Row.pszIppName)))
            continue;
        tagVENDOR_SETTING Setting;
        Setting.pRow = &Row;
        Setting.strIppName = Row.pszIppName;
        Setting.strLabel = Row.pszLabel;
        Setting.nMin = Row.nMin;
        Setting.nMax = Row.nMax;
        Setting.nDefault = Row.nDefault;
        Setting.bKeywords = Row.pChoices != nullptr;
        for (std::size_t c = 0; c < Row.nChoices; ++c)
            Setting.Choices.emplace_back(Row.pChoices[c].pszKeyword, Row.pChoices[c].pszLabel);
        // The default as text is the keyword of the choice whose value is nDefault for a keyword
        // setting. For a number setting, or when FindChoice finds no such choice, it is the number
        // in decimal.
        const tagOPTION_CHOICE* pDefault = Setting.bKeywords ? FindChoice(Row, Row.nDefault) : nullptr;
        Setting.strDefault = pDefault != nullptr ? pDefault->pszKeyword : std::to_string(Row.nDefault);
        Settings.push_back(Setting);
    }
    return Settings;
}

// Plain decimal: an optional sign and digits, nothing else.
bool ParseDecimal(const char* pszValue, long* plValue)
{
    if (pszValue == nullptr || *pszValue == '\0')
        return false;
    const char* p = pszValue;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '\0')
        return false;
    // strtol alone would accept leading blanks, so every character after the sign is first checked
    // to be a digit. Example: "+7" gives 7, while "-" and " 7" are refused, and a number past
    // long's range fails on ERANGE.
    for (const char* q = p; *q != '\0'; ++q)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    char* pszEnd = nullptr;
    const long lValue = std::strtol(pszValue, &pszEnd, 10);
    if (errno == ERANGE || *pszEnd != '\0')
        return false;
    *plValue = lValue;
    return true;
}


} // namespace

const std::vector<tagVENDOR_SETTING>& VendorSettings()
{
    // MakeSettings runs on the first call only, since the language initialises a function-local
    // static once. The strings and row pointers it holds then stay in place for the rest of the
    // process.
    static const std::vector<tagVENDOR_SETTING> Settings = MakeSettings();
    return Settings;
}

bool VendorValueNumber(const tagVENDOR_SETTING& Setting, const char* pszValue, int* pnValue)
{
    if (pszValue == nullptr)
        return false;
    // Keywords are looked up in the option row and yield the choice's value. Numbers must be plain
    // decimal within nMin to nMax.
    if (Setting.bKeywords) {
        const tagOPTION_CHOICE* pChoice = FindChoice(*Setting.pRow, pszValue);
        if (pChoice == nullptr)
            return false;
        *pnValue = pChoice->nValue;
        return true;
    }
    long lValue = 0;
    if (!ParseDecimal(pszValue, &lValue) || lValue < Setting.nMin || lValue > Setting.nMax)
        return false;
    *pnValue = static_cast<int>(lValue);
    return true;
}

bool VendorValueIsSupported(const tagVENDOR_SETTING& Setting, const char* pszValue, std::string* pstrWhy)
{
    // A null value is judged as the empty string, so it fails for either kind. Example: choices a
    // and b given c gives the reason: Label (name) "c" is not supported: one of a, b.
    const std::string strValue = pszValue != nullptr ? pszValue : "";
    if (Setting.bKeywords) {
        std::string strChoices;
        for (const auto& Choice : Setting.Choices) {
            if (Choice.first == strValue)
                return true;
            strChoices += (strChoices.empty() ? "" : ", ") + Choice.first;
        }
        if (pstrWhy != nullptr)
            *pstrWhy = Setting.strLabel + " (" + Setting.strIppName + ") \"" + strValue +
                       "\" is not supported: one of " + strChoices + ".";
        return false;
    }
    long lValue = 0;
    if (ParseDecimal(pszValue, &lValue) && lValue >= Setting.nMin && lValue <= Setting.nMax)
        return true;
    if (pstrWhy != nullptr)
        *pstrWhy = Setting.strLabel + " (" + Setting.strIppName + ") \"" + strValue + "\" is not supported: " +
                   std::to_string(Setting.nMin) + " to " + std::to_string(Setting.nMax) + ".";
    return false;
}

void AddVendorAttributes(pappl_pr_driver_data_t* pData, ipp_t* pAttrs)
{
    // num_vendor is reset first, so each call replaces the vendor list. Settings beyond
    // PAPPL_MAX_VENDOR get neither a name nor attributes.
    pData->num_vendor = 0;
    for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
        if (pData->num_vendor >= PAPPL_MAX_VENDOR)
            break;
        // The names live as long as the process (VendorSettings is static).
        pData->vendor[pData->num_vendor++] = Setting.strIppName.c_str();
        const std::string strSupported = Setting.strIppName + "-supported";
        const std::string strDefault = Setting.strIppName + "-default";
        if (Setting.bKeywords) {
            std::vector<const char*> Keywords;
            for (const auto& Choice : Setting.Choices)
                Keywords.push_back(Choice.first.c_str());
            ippAddStrings(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, strSupported.c_str(),
                          static_cast<int>(Keywords.size()), nullptr, Keywords.data());
            ippAddString(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, strDefault.c_str(), nullptr,
                         Setting.strDefault.c_str());
        } else {
            ippAddRange(pAttrs, IPP_TAG_PRINTER, strSupported.c_str(), Setting.nMin, Setting.nMax);
            ippAddInteger(pAttrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, strDefault.c_str(), Setting.nDefault);
        }
    }
}

std::vector<std::pair<std::string, std::string>> VendorLabels()
{
    std::vector<std::pair<std::string, std::string>> Labels;
    for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
        // Each setting gives one pair for its own label and one pair per choice keyed
        // "name.keyword". For example, setting x with choice y adds the key "x.y".
        Labels.emplace_back(Setting.strIppName, Setting.strLabel);
        for (const auto& Choice : Setting.Choices)
            Labels.emplace_back(Setting.strIppName + "." + Choice.first, Choice.second);
    }
    return Labels;
}

bool CompleteJobVendorOptions(pappl_printer_t* pPrinter, pappl_pr_options_t* pOptions, std::string* pstrWhy)
{
    // With no printer there are no attributes, so every missing setting gets the table default.
    // The loop always runs to the end, so all missing settings are filled even after a value
    // fails.
    ipp_t* pAttrs = pPrinter != nullptr ? papplPrinterGetDriverAttributes(pPrinter) : nullptr;
    bool bSupported = true;
    for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
        const char* pszName = Setting.strIppName.c_str();
        const char* pszValue = cupsGetOption(pszName, pOptions->num_vendor, pOptions->vendor);
        if (pszValue == nullptr) {
            // The printer's default, as the attribute's text (as PAPPL
            // passes the job's own values on).
            char szValue[256] = {};
            ipp_attribute_t* pDefault =
                pAttrs != nullptr ? ippFindAttribute(pAttrs, (Setting.strIppName + "-default").c_str(), IPP_TAG_ZERO)
                                  : nullptr;
            if (pDefault != nullptr)
                ippAttributeString(pDefault, szValue, sizeof(szValue));
            // A default that is not supported (it can only come from a
            // state file written by hand) gives way to the written one.
            if (szValue[0] == '\0' || !VendorValueIsSupported(Setting, szValue, nullptr))
                std::snprintf(szValue, sizeof(szValue), "%s", Setting.strDefault.c_str());
            pOptions->num_vendor = cupsAddOption(pszName, szValue, pOptions->num_vendor, &pOptions->vendor);
            continue;
        }
        // bSupported guards the check, so only the first unsupported value writes pstrWhy, and
        // later values are not checked.
        if (bSupported && !VendorValueIsSupported(Setting, pszValue, pstrWhy))
            bSupported = false;
    }
    ippDelete(pAttrs);
    return bSupported;
}

std::vector<std::string> KeepVendorDefaultsSupported(pappl_printer_t* pPrinter)
{
    std::vector<std::string> PutBack;
    ipp_t* pAttrs = papplPrinterGetDriverAttributes(pPrinter);
    if (pAttrs == nullptr)
        return PutBack;
    // Replacement values collect in pVendor and are applied in one papplPrinterSetDriverDefaults
    // call, made after the lock is released and pAttrs freed.
    cups_option_t* pVendor = nullptr;
    int nVendor = 0;
    // The last supported default of each setting lives in the printer's
    // state (app/PrinterState.h).
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState) {
        ippDelete(pAttrs);
        return PutBack;
    }
    {
        std::lock_guard<std::mutex> Lock(pState->DefaultsMutex);
        std::map<std::string, std::string>& Good = pState->GoodDefaults;
        for (const tagVENDOR_SETTING& Setting : VendorSettings()) {
            char szValue[256] = {};
            if (ipp_attribute_t* pDefault =
                    ippFindAttribute(pAttrs, (Setting.strIppName + "-default").c_str(), IPP_TAG_ZERO))
                ippAttributeString(pDefault, szValue, sizeof(szValue));
            // A default that passes is remembered as the setting's last good value. One that is
            // missing (empty text) or fails is replaced by that remembered value, or by the table
            // default when none was remembered yet.
            if (szValue[0] != '\0' && VendorValueIsSupported(Setting, szValue, nullptr)) {
                Good[Setting.strIppName] = szValue;
                continue;
            }
            auto it = Good.find(Setting.strIppName);
            const std::string strGood = it != Good.end() ? it->second : Setting.strDefault;
            nVendor = cupsAddOption(Setting.strIppName.c_str(), strGood.c_str(), nVendor, &pVendor);
            // Each entry reads name "old" -> "new", with old empty when the printer had no such
            // default.
            PutBack.push_back(Setting.strIppName + " \"" + szValue + "\" -> \"" + strGood + "\"");
        }
    }
    ippDelete(pAttrs);
    // When every default passed, nothing is written back and PutBack is empty.
    if (nVendor > 0) {
        pappl_pr_driver_data_t Data;
        papplPrinterGetDriverData(pPrinter, &Data);
        papplPrinterSetDriverDefaults(pPrinter, &Data, nVendor, pVendor);
    }
    cupsFreeOptions(nVendor, pVendor);
    return PutBack;
}
