#include "imaging/TableDir.h"

#include <cstdlib>

const char* GetTableDirectory()
{
    const char* pszDir = std::getenv("V93M_TABLE_DIR");
    if (pszDir != nullptr && pszDir[0] != '\0')
        return pszDir;
    return kDefaultTableDirectory;
}
