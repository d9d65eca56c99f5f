#include <cstdint>
#include <cstdlib>

#include <cups/ppd.h>

#include "base/Util0.h"
#include "filter/JobOptions.h"
#include "filter/rastertoV93m.h"

bool GetUISettings(const char* pszOptions, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    if (pszOptions == nullptr || pJobProperty == nullptr)
        return false;

    ppd_file_t* pPpd = nullptr;
    if (const char* pszPpd = std::getenv("PPD"); pszPpd != nullptr && pszPpd[0] != '\0') {
        // Only a regular file is a PPD: a FIFO would block the open.
        // ppdOpenFd takes the descriptor over and closes it.
        const int fd = OpenRegularFile(pszPpd);
        if (fd >= 0)
            pPpd = ppdOpenFd(fd);
        if (pPpd != nullptr)
            ppdMarkDefaults(pPpd);
    }

    cups_option_t* pOptions = nullptr;
    int nOptions = cupsParseOptions(pszOptions, 0, &pOptions);
    if (nOptions <= 0 || pOptions == nullptr) {
        cupsFreeOptions(nOptions > 0 ? nOptions : 0, pOptions);
        if (pPpd != nullptr)
            ppdClose(pPpd);
        return false;
    }

    tagORBA_JOB_PROPERTY_RT& rec = *pJobProperty;
    if (pPpd != nullptr) {
        cupsMarkOptions(pPpd, nOptions, pOptions);
        rec.dwModelNumber = pPpd->model_number;
    } else {
        rec.dwModelNumber = 0;
    }

    // Settings the options do not name take the queue's defaults from the
    // PPD, marked above.
    ApplyJobOptions(nOptions, pOptions, &rec, pPpd);

    if (pPpd != nullptr)
        ppdClose(pPpd);
    cupsFreeOptions(nOptions, pOptions);
    return true;
}
