// The program's hold on PAPPL 1.3.1 where no public call or callback
// reaches: this program defines functions that libpappl.so.1 exports and
// calls only through its PLT/GOT, so the library's calls come here; each
// passes on to PAPPL's own function, found with dlsym(RTLD_NEXT). Linked
// into the program alone (not the unit tests), and exported from it
// (app/CMakeLists.txt: --export-dynamic-symbol).
//   - the job gate's three (app/JobGate.h says why);
//   - papplPrinterCreate: a printer created while the server runs
//     (Create-Printer, the web form, autoadd) gets its printer-id from
//     _papplSystemAddPrinter (system-printer.c, l. 38-41), but printer.c
//     (l. 612) has already put the argument, 0, in the printer's
//     attributes: clients read printer-id 0, and "delete -d PRINTER"
//     (which asks for printer-id, then sends Delete-Printer with it) fails
//     with "Unable to get information for printer: successful-ok". Here a
//     new printer is created with its id named, so both agree.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

using CreateFn = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*);
using CheckJobsFn = void (*)(pappl_printer_t*);
using ProcessFn = void* (*)(pappl_job_t*);
using RasterFn = void (*)(pappl_job_t*, pappl_client_t*);

const CreateFn g_pfnCreate = PapplOwn<CreateFn>("papplPrinterCreate");
const CheckJobsFn g_pfnCheckJobs = PapplOwn<CheckJobsFn>("_papplPrinterCheckJobs");
const ProcessFn g_pfnProcess = PapplOwn<ProcessFn>("_papplJobProcess");
const RasterFn g_pfnRaster = PapplOwn<RasterFn>("_papplJobProcessRaster");

// PAPPL's check, for the gate to call once it has put the queue in order.
const bool g_bRegistered = (g_pfnPapplCheckJobs = g_pfnCheckJobs, true);

// The last printer-id handed out while the program runs (ids of deleted
// printers are not used again).
std::mutex g_IdMutex;
int g_nLastId = 0;

void HighestId(pappl_printer_t* pPrinter, void* pData)
{
    int* pnHighest = static_cast<int*>(pData);
    *pnHighest = std::max(*pnHighest, papplPrinterGetID(pPrinter));
}

} // namespace

extern "C" {

// pappl/printer.c: every printer PAPPL creates (from the state file, with
// its id; at run time, with 0).
__attribute__((visibility("default"))) pappl_printer_t* papplPrinterCreate(
    pappl_system_t* system, int printer_id, const char* printer_name, const char* driver_name,
    const char* device_id, const char* device_uri)
{
    if (printer_id == 0 && system != nullptr) {
        int nHighest = 0;
        papplSystemIteratePrinters(system, HighestId, &nHighest);
        std::lock_guard<std::mutex> Lock(g_IdMutex);
        printer_id = std::max({papplSystemGetNextPrinterID(system), nHighest + 1, g_nLastId + 1});
        g_nLastId = printer_id;
    }
    return g_pfnCreate(system, printer_id, printer_name, driver_name, device_id, device_uri);
}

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
