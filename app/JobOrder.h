#pragma once

#include <pappl/pappl.h>

#include <set>
#include <vector>

// First in, first out with PAPPL 1.3.1 as Debian ships it.
//
// PAPPL keeps a printer's active jobs sorted by falling job id and, when a
// job ends, starts the first pending one it finds: queued jobs 2 to 5 print
// as 5, 4, 3, 2. This adapter keeps exactly one queued job pending, the
// oldest, and holds the newer ones (held by the system, without
// job-hold-until, so no client's hold is touched); as a job ends it releases
// the next oldest before PAPPL looks for one. A job that ends without the
// driver hearing of it (a document PAPPL could not decode) is covered by a
// check once a second that releases the oldest held job when nothing is
// pending or printing. Jobs a user held stay held.

// A job as the plan sees it.
struct tagQUEUED_JOB {
    int nId;
    ipp_jstate_t eState;
};

// What to do: hold these pending jobs, release this held one (0: none).
struct tagFIFO_PLAN {
    std::vector<int> Hold;
    int nRelease = 0;
};

// The plan for the active jobs of one printer. HeldByAdapter are the jobs
// this adapter holds; nEndingJob is the job that is ending (0: none), which
// is left out. The oldest of the pending jobs and the adapter's held jobs
// is to be pending, every other pending job held.
tagFIFO_PLAN PlanFifo(const std::vector<tagQUEUED_JOB>& Jobs, const std::set<int>& HeldByAdapter, int nEndingJob);

// Applies the plan to a printer. Call it as a job ends (from the driver's
// end-of-job callback, before PAPPL picks the next job), with the job's id,
// and from the once-a-second check with 0. Takes no PAPPL lock itself other
// than through PAPPL's own calls: never call it with one held.
void KeepJobsInOrder(pappl_printer_t* pPrinter, int nEndingJob);

// The once-a-second check for every printer (a PAPPL timer callback); it
// also explains aborted jobs of formats the printer does not take
// (app/JobFormats.h).
bool KeepAllJobsInOrder(pappl_system_t* pSystem, void* pData);
