#pragma once

#include <pappl/pappl.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/AppMedia.h"

// Everything the application keeps about one printer, in one place: the
// printer's driver data carries it (pappl_pr_driver_data_t.extension, set
// by the driver callback) and PAPPL frees it with the printer (delete_cb),
// so deleting a printer forgets it and a printer added again under the
// same name starts afresh.
//
// Threads that may outlive the printer (job threads, the job gate) hold it
// by shared_ptr; PrinterState() hands it out only for a printer that still
// belongs to the system, so code reached from PAPPL after a printer's
// deletion (PAPPL 1.3.1's finish_job calls _papplPrinterCheckJobs on a
// printer it has just deleted) finds nothing instead of freed memory.
class CPrinterState {
public:
    // The job gate's per-printer part (app/JobGate.h); guarded by
    // GateMutex.
    std::mutex GateMutex;
    std::condition_variable GateCv;
    int nOwner = 0;            // the job that has the printer (0: none)
    bool bOwnerEntered = false;  // its thread has reached the application
    std::set<int> Held;          // jobs the gate holds
    std::set<int> ThreadsWaiting;  // job threads and raster streams waiting their turn
    std::deque<int> Entered;     // the last jobs whose thread ran (duplicates are refused)
    bool bStatusQuery = false;   // the status callback has the device
    bool bAdopted = false;       // jobs loaded from the state file taken over
    int nNotStarted = 0;         // the last job PAPPL did not start when asked
    time_t tNotStarted = 0;

    // The printer's own texts of the problems the last check found (the V93m
    // page); guarded by ReportMutex.
    std::mutex ReportMutex;
    std::vector<std::string> Problems;
    // The last status query the printer did not answer (0: it answered);
    // guarded by ReportMutex.
    time_t tStatusFailed = 0;

    // The last supported default of each vendor setting
    // (app/VendorOptions.h); guarded by DefaultsMutex.
    std::mutex DefaultsMutex;
    std::map<std::string, std::string> GoodDefaults;

    // Whether the printer's V93m page was added (app/WebUi.h); guarded by
    // ReportMutex.
    bool bPageAdded = false;

    // The ribbon the printer last reported (None: none yet, or unreadable);
    // job requests are checked against it (app/RibbonCheck.h). Guarded by
    // ReportMutex.
    ERibbonKind eReportedRibbon = ERibbonKind::None;
};

// Gives new driver data its printer state and the callback that frees it.
// Call it from the driver callback (not for a system-less query of the
// driver's media list: pSystem null).
void AttachPrinterState(pappl_pr_driver_data_t* pData);

// The system whose printers PrinterState() checks (set once, before the
// system runs).
void SetPrinterStateSystem(pappl_system_t* pSystem);

// The state of a printer that belongs to the system; null for a printer
// deleted (or never added).
std::shared_ptr<CPrinterState> PrinterState(pappl_printer_t* pPrinter);
