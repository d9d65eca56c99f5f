/*
 * Reads the server's client limits from options and turns them into IPP answers. ParseClientLimits
 * checks max-job-size (megabytes), max-clients and request-timeout, and stores each one present in
 * tagCLIENT_LIMITS, leaving absent ones untouched. DecideJobAdmission and TooLargeDocument give a
 * job's status and message from those limits. MaxJobKOctets and SetKOctetsSupported publish the
 * size cap in kilo-octets.
 */
#include "app/ClientLimits.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A whole number within [lMin, lMax], or false.
bool ParseWhole(const char* pszValue, long lMin, long lMax, long* plValue)
{
    if (pszValue == nullptr || *pszValue == '\0')
        return false;
    char* pszEnd = nullptr;
    errno = 0;
    const long lValue = std::strtol(pszValue, &pszEnd, 10);
    // strtol takes leading spaces and a sign; the end check refuses trailing text and errno
    // catches overflow.
    if (errno != 0 || *pszEnd != '\0' || lValue < lMin || lValue > lMax)
        return false;
    *plValue = lValue;
    return true;
}

std::string Megabytes(long long llBytes)
{
    // Rounds up to whole megabytes: 1 byte shows as 1 MB.
    return std::to_string((llBytes + (1LL << 20) - 1) >> 20) + " MB";
}

} // namespace

bool ParseClientLimits(int nOptions, cups_option_t* pOptions, tagCLIENT_LIMITS* pLimits, std::string* pstrError)
{
    // The first bad option stops parsing with *pstrError set; limits from options before it stay
    // changed.
    long lValue = 0;
    // The k-octets ranges are 32-bit integers of 1024 octets: at most
    // 2 TB, kept well below here.
    if (const char* psz = cupsGetOption("max-job-size", nOptions, pOptions)) {
        if (!ParseWhole(psz, 1, 1L << 20, &lValue)) {
            *pstrError = std::string("Bad max-job-size value \"") + psz + "\" (megabytes, 1 to 1048576).";
            return false;
        }
        // Example: 100 becomes 104857600 bytes.
        pLimits->llMaxJobBytes = static_cast<long long>(lValue) << 20;
    }
    if (const char* psz = cupsGetOption("max-clients", nOptions, pOptions)) {
        // PAPPL takes up to 32768.
        if (!ParseWhole(psz, 2, 32768, &lValue)) {
            *pstrError = std::string("Bad max-clients value \"") + psz + "\" (2 to 32768).";
            return false;
        }
        pLimits->nMaxClients = static_cast<int>(lValue);
    }
    if (const char* psz = cupsGetOption("request-timeout", nOptions, pOptions)) {
        if (!ParseWhole(psz, 1, 3600, &lValue)) {
            *pstrError = std::string("Bad request-timeout value \"") + psz + "\" (seconds, 1 to 3600).";
            return false;
        }
        pLimits->nRequestSeconds = static_cast<int>(lValue);
    }
    return true;
}

int MaxJobKOctets(const tagCLIENT_LIMITS& Limits)
{
    const long long llK = Limits.llMaxJobBytes / 1024;
    // Rounded down and capped at INT_MAX, the largest IPP integer.
    return llK > INT_MAX ? INT_MAX : static_cast<int>(llK);
}

tagJOB_ADMISSION DecideJobAdmission(const tagCLIENT_LIMITS& Limits, long long llDocumentBytes,
                                    long long llSpoolFreeBytes)
{
    tagJOB_ADMISSION Admission;
    if (llDocumentBytes > Limits.llMaxJobBytes) {
        Admission.eStatus = IPP_STATUS_ERROR_REQUEST_ENTITY;
        Admission.strMessage = "The document (" + Megabytes(llDocumentBytes) + ") is larger than the " +
                               Megabytes(Limits.llMaxJobBytes) + " the printer takes.";
        return Admission;
    }
    // The spool keeps its reserve after the document (of unknown size:
    // after none, the reads then stop it at the reserve).
    const long long llNeeded = Limits.llSpoolReserveBytes + (llDocumentBytes > 0 ? llDocumentBytes : 0);
    // Example: a 64 MB reserve and a 10 MB document need 74 MB, so 50 MB free gives BUSY. A
    // negative free count means unknown and skips this check.
    if (llSpoolFreeBytes >= 0 && llSpoolFreeBytes < llNeeded) {
        Admission.eStatus = IPP_STATUS_ERROR_BUSY;
        // Free space rounds down and the need rounds up, so the message never understates the gap.
        Admission.strMessage = "The printer's spool area is full (" + std::to_string(llSpoolFreeBytes >> 20) +
                               " MB free, " + Megabytes(llNeeded) + " needed): try again later.";
    }
    return Admission;
}

tagJOB_ADMISSION TooLargeDocument(const tagCLIENT_LIMITS& Limits)
{
    tagJOB_ADMISSION Admission;
    Admission.eStatus = IPP_STATUS_ERROR_REQUEST_ENTITY;
    Admission.strMessage = "The document is larger than the " + Megabytes(Limits.llMaxJobBytes) + " the printer takes.";
    return Admission;
}

int SetKOctetsSupported(ipp_t* pIpp, int nMaxKOctets)
{
    int nSet = 0;
    for (const char* pszName : {"job-k-octets-supported", "jpeg-k-octets-supported", "pdf-k-octets-supported"}) {
        ipp_attribute_t* pAttr = ippFindAttribute(pIpp, pszName, IPP_TAG_RANGE);
        if (pAttr == nullptr || ippGetCount(pAttr) != 1)
            continue;
        int nUpper = 0;
        const int nLower = ippGetRange(pAttr, 0, &nUpper);
        // Only single-range attributes change. The lower bound stays only while it is below the
        // new cap, otherwise it becomes 0, and the return counts the attributes set.
        if (ippSetRange(pIpp, &pAttr, 0, nLower < nMaxKOctets ? nLower : 0, nMaxKOctets))
            ++nSet;
    }
    return nSet;
}
