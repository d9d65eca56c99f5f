// The job gate's hold on PAPPL (app/JobGate.h says why): this program
// defines three functions that libpappl.so.1 exports and calls only through
// its PLT/GOT, so the library's calls come here; each passes on to the job
// gate with PAPPL's own function, found with dlsym(RTLD_NEXT). Linked into
// the program alone (not the unit tests), and exported from it
// (app/CMakeLists.txt: --export-dynamic-symbol).
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "app/JobGate.h"

namespace {

template <typename T>
T PapplOwn(const char* pszName)
{
    void* pSymbol = dlsym(RTLD_NEXT, pszName);
    if (pSymbol == nullptr) {
        // Another PAPPL than 1.3.x: the gate cannot work, and printing
        // without it can lose jobs and crash the server.
        std::fprintf(stderr, "v93m-printer-app: PAPPL has no %s (this build needs PAPPL 1.3).\n", pszName);
        std::abort();
    }
    return reinterpret_cast<T>(pSymbol);
}

using CheckJobsFn = void (*)(pappl_printer_t*);
using ProcessFn = void* (*)(pappl_job_t*);
using RasterFn = void (*)(pappl_job_t*, pappl_client_t*);

const CheckJobsFn g_pfnCheckJobs = PapplOwn<CheckJobsFn>("_papplPrinterCheckJobs");
const ProcessFn g_pfnProcess = PapplOwn<ProcessFn>("_papplJobProcess");
const RasterFn g_pfnRaster = PapplOwn<RasterFn>("_papplJobProcessRaster");

// PAPPL's check, for the gate to call once it has put the queue in order.
const bool g_bRegistered = (g_pfnPapplCheckJobs = g_pfnCheckJobs, true);

} // namespace

extern "C" {

// pappl/job.c: every caller in libpappl (Print-Job, papplJobRelease,
// finish_job, papplPrinterCloseDevice, papplPrinterResume,
// papplPrinterReleaseHeldNewJobs, the raw socket) comes here.
__attribute__((visibility("default"))) void _papplPrinterCheckJobs(pappl_printer_t* printer)
{
    GateCheckJobs(printer);
}

// pappl/job-process.c: the thread _papplPrinterCheckJobs starts.
__attribute__((visibility("default"))) void* _papplJobProcess(pappl_job_t* job)
{
    return GateJobThread(job, g_pfnProcess);
}

// pappl/job-process.c: a PWG or Apple raster document printed as it
// streams in, on its client's thread (pappl/job-ipp.c).
__attribute__((visibility("default"))) void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client)
{
    GateRasterStream(job, client, g_pfnRaster);
}

} // extern "C"
