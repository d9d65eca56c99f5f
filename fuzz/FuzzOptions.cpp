// The option string and the PPD: the input up to its first NUL is the
// options argument, the rest the PPD file the PPD variable names. The PPD
// is an in-memory file (memfd), named by its /proc/self/fd path: a disk
// file rewritten per input cost more than the parsing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "base/JobProperty.h"
#include "filter/rastertoV93m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const int fdPpd = memfd_create("ppd", 0);
    static const std::string strPpd = "/proc/self/fd/" + std::to_string(fdPpd);
    if (fdPpd < 0)
        return 0;
    const uint8_t* pNul = nSize != 0 ? static_cast<const uint8_t*>(std::memchr(pData, 0, nSize)) : nullptr;
    const std::string strOptions(reinterpret_cast<const char*>(pData), pNul ? static_cast<size_t>(pNul - pData) : nSize);
    const bool bPpd = pNul != nullptr;
    if (bPpd) {
        const size_t nPpd = nSize - static_cast<size_t>(pNul + 1 - pData);
        if (ftruncate(fdPpd, 0) != 0 || pwrite(fdPpd, pNul + 1, nPpd, 0) != static_cast<ssize_t>(nPpd))
            return 0;
        setenv("PPD", strPpd.c_str(), 1);
    } else {
        unsetenv("PPD");
    }
    tagORBA_JOB_PROPERTY_RT rec{};
    (void)GetUISettings(strOptions.c_str(), &rec);
    return 0;
}
