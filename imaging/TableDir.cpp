/*
 * Picks the table directory from the environment, falling back to the built-in default, and checks
 * whether a directory holds any .bin file whose name starts with a given prefix.
 */
#include "imaging/TableDir.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>

const char* GetTableDirectory()
{
    const char* pszDir = std::getenv("V93M_TABLE_DIR");
    if (pszDir != nullptr && pszDir[0] != '\0')
        return pszDir;
    return kDefaultTableDirectory;
}

bool HasTablesOfKind(const char* pszDirectory, const char* pszPrefix)
{
    if (pszDirectory == nullptr || pszPrefix == nullptr)
        return false;
    DIR* pDir = opendir(pszDirectory);
    if (pDir == nullptr)
        return false;
    const size_t nPrefix = std::strlen(pszPrefix);
    bool bFound = false;
    while (const dirent* pEntry = readdir(pDir)) {
        const size_t nLen = std::strlen(pEntry->d_name);
        // The name must be longer than the prefix plus ".bin". For prefix "hea", "hea.bin" (7
        // characters, not above 3 + 4) is skipped and "hea1.bin" counts. The comparisons are
        // case-sensitive.
        if (nLen > nPrefix + 4 && std::strncmp(pEntry->d_name, pszPrefix, nPrefix) == 0 &&
            std::strcmp(pEntry->d_name + nLen - 4, ".bin") == 0) {
            bFound = true;
            break;
        }
    }
    closedir(pDir);
    return bFound;
}
