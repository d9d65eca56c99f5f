/*
 * Checks a device URI of the emulator scheme and extracts two optional absolute paths, scenario
 * and record, from its query. ParseEmuBackendUri rejects a wrong scheme prefix, any fragment, and
 * any host or path other than zero to three slashes. It then splits the query on '&',
 * percent-decodes each value with Decode and checks it with IsSafeAbsolutePath. Each failure goes
 * through SetError, which accepts a null error pointer and returns false so callers can return it
 * directly.
 */
#include "emulator/backend/BackendUri.h"

#include <climits>
#include <cstring>

namespace {

bool SetError(std::string* pstrError, const std::string& strText)
{
    if (pstrError != nullptr)
        *pstrError = strText;
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes a query value; refuses broken escapes and control bytes.
bool Decode(const std::string& strIn, std::string* pstrOut)
{
    pstrOut->clear();
    for (size_t i = 0; i < strIn.size(); ++i) {
        unsigned char by = static_cast<unsigned char>(strIn[i]);
        if (by == '%') {
            // '%' needs two more characters: "%4" (size 2, i 0) fails since 2 >= 2, while "%41"
            // decodes to 'A'.
            if (i + 2 >= strIn.size())
                return false;
            int nHigh = HexDigit(strIn[i + 1]);
            int nLow = HexDigit(strIn[i + 2]);
            if (nHigh < 0 || nLow < 0)
                return false;
            by = static_cast<unsigned char>(nHigh * 16 + nLow);
            i += 2;
        }
        // Applies to decoded bytes as well, so "%0A" is refused like a raw newline; bytes from
        // 0x80 up pass.
        if (by < 0x20 || by == 0x7F)
            return false;
        pstrOut->push_back(static_cast<char>(by));
    }
    return true;
}

// An absolute path without empty-name tricks: no "." or ".." segment.
bool IsSafeAbsolutePath(const std::string& strPath)
{
    // Paths of PATH_MAX bytes or more are refused.
    if (strPath.empty() || strPath[0] != '/' || strPath.size() >= PATH_MAX)
        return false;
    size_t nStart = 1;
    // The <= lets the last segment be examined; "/a/" ends with an empty segment, which is
    // allowed, while "/a/../b" stops at "..".
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        std::string strSegment = strPath.substr(nStart, nEnd - nStart);
        if (strSegment == "." || strSegment == "..")
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

} // namespace

bool ParseEmuBackendUri(const char* pszUri, tagEMU_BACKEND_URI* pUri, std::string* pstrError)
{
    if (pszUri == nullptr || *pszUri == '\0')
        return SetError(pstrError, "no device URI");
    std::string strUri(pszUri);
    std::string strPrefix = std::string(kEmuUriScheme) + ":";
    if (strUri.compare(0, strPrefix.size(), strPrefix) != 0)
        return SetError(pstrError, "the URI scheme is not " + std::string(kEmuUriScheme));
    if (strUri.find('#') != std::string::npos)
        return SetError(pstrError, "the URI has a fragment");

    std::string strRest = strUri.substr(strPrefix.size());
    std::string strQuery;
    size_t nQuery = strRest.find('?');
    // With no '?', substr(0, npos) takes the whole rest as the path.
    std::string strPath = strRest.substr(0, nQuery);
    if (nQuery != std::string::npos)
        strQuery = strRest.substr(nQuery + 1);
    // The printer is always the one emulated here: no host, no path.
    if (strPath != "" && strPath != "/" && strPath != "//" && strPath != "///")
        return SetError(pstrError, "the URI names a host or path (" + strPath + "); use " + std::string(kEmuUriScheme)
                                       + ":/?scenario=...&record=...");

    tagEMU_BACKEND_URI uri;
    bool bScenarioSeen = false;
    bool bRecordSeen = false;
    size_t nStart = 0;
    while (!strQuery.empty() && nStart <= strQuery.size()) {
        size_t nEnd = strQuery.find('&', nStart);
        if (nEnd == std::string::npos)
            nEnd = strQuery.size();
        std::string strPair = strQuery.substr(nStart, nEnd - nStart);
        // Advanced before the empty-pair check, so "&&" or a trailing '&' is skipped without
        // looping forever.
        nStart = nEnd + 1;
        if (strPair.empty())
            continue;
        // Split at the first '=', so a value may itself contain '='; the key is not decoded, so an
        // escaped key is unknown.
        size_t nEq = strPair.find('=');
        if (nEq == std::string::npos)
            return SetError(pstrError, "parameter " + strPair + " has no value");
        std::string strKey = strPair.substr(0, nEq);
        std::string strValue;
        if (!Decode(strPair.substr(nEq + 1), &strValue))
            return SetError(pstrError, "parameter " + strKey + " has a bad %-escape or a control character");
        if (strValue.empty())
            return SetError(pstrError, "parameter " + strKey + " is empty");
        bool* pbSeen = nullptr;
        std::string* pstrTarget = nullptr;
        if (strKey == "scenario") {
            pbSeen = &bScenarioSeen;
            pstrTarget = &uri.strScenario;
        } else if (strKey == "record") {
            pbSeen = &bRecordSeen;
            pstrTarget = &uri.strRecordDir;
        } else {
            return SetError(pstrError, "unknown parameter " + strKey + " (known: scenario, record)");
        }
        // A repeated key is refused before its path is checked.
        if (*pbSeen)
            return SetError(pstrError, "parameter " + strKey + " given twice");
        *pbSeen = true;
        if (!IsSafeAbsolutePath(strValue))
            return SetError(pstrError, "parameter " + strKey + " must be an absolute path without . or .. segments");
        *pstrTarget = strValue;
    }
    // *pUri is written only after the whole query passed, so it stays untouched on any failure.
    if (pUri != nullptr)
        *pUri = uri;
    return true;
}

bool IsValidJobId(const char* pszJobId)
{
    if (pszJobId == nullptr)
        return false;
    size_t nLen = std::strlen(pszJobId);
    // Leading zeros are accepted; more than 10 digits are refused.
    if (nLen == 0 || nLen > 10)
        return false;
    for (size_t i = 0; i < nLen; ++i)
        if (pszJobId[i] < '0' || pszJobId[i] > '9')
            return false;
    return true;
}
