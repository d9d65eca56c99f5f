// The option string and the PPD: the input up to its first NUL is the
// options argument, the rest the PPD file the PPD variable names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/JobProperty.h"
#include "filter/rastertoV93m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const std::string strPpd = [] {
        char szTemplate[] = "/tmp/v93m-fuzz-ppd-XXXXXX";
        const int fd = mkstemp(szTemplate);
        if (fd >= 0)
            close(fd);
        return std::string(szTemplate);
    }();
    const uint8_t* pNul = nSize != 0 ? static_cast<const uint8_t*>(std::memchr(pData, 0, nSize)) : nullptr;
    const std::string strOptions(reinterpret_cast<const char*>(pData), pNul ? static_cast<size_t>(pNul - pData) : nSize);
    const bool bPpd = pNul != nullptr;
    if (bPpd) {
        if (std::FILE* pFile = std::fopen(strPpd.c_str(), "wb")) {
            std::fwrite(pNul + 1, 1, nSize - static_cast<size_t>(pNul + 1 - pData), pFile);
            std::fclose(pFile);
        }
        setenv("PPD", strPpd.c_str(), 1);
    } else {
        unsetenv("PPD");
    }
    tagORBA_JOB_PROPERTY_RT rec{};
    (void)GetUISettings(strOptions.c_str(), &rec);
    return 0;
}
