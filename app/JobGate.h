#pragma once

#include <pappl/pappl.h>

#include <vector>

// The job gate: one job at a time on each printer, oldest first, whatever
// PAPPL 1.3.1 does. The one place that works around PAPPL's job start.
//
// What goes wrong in PAPPL 1.3.1 (pappl/job.c, _papplPrinterCheckJobs,
// l. 731-797): it tests printer->processing_job and device_in_use before
// it takes the printer's lock, then starts a thread for the FIRST pending
// job of active_jobs, which is sorted by falling job id (the newest). The
// thread sets processing_job only later (job-process.c, start_job,
// l. 1055-1068). Every Print-Job (_papplJobSubmitFile, l. 694-698),
// papplJobRelease (l. 565), the end of every job (finish_job, l. 1046),
// papplPrinterCloseDevice, papplPrinterResume and
// papplPrinterReleaseHeldNewJobs call it, so two calls within that window
// start two jobs on one printer, or the same job twice (finish_job then
// runs twice and puts the job in completed_jobs twice: a use after free).
// No public call or callback comes early enough to hold a new job: the
// job-created event is delivered with the job's lock held for reading
// (system-subscription.c, l. 44-49), so papplJobHold would deadlock there.
//
// The lever: libpappl.so.1 exports _papplPrinterCheckJobs, _papplJobProcess
// (the job thread's entry, which CheckJobs takes from the GOT) and
// _papplJobProcessRaster (a PWG/Apple raster stream printed on the client's
// thread), and calls all three through its PLT/GOT. The program defines
// them (app/JobGateHooks.cpp) and so replaces them for the library; each
// calls PAPPL's own through dlsym(RTLD_NEXT). Then:
//   - every job check goes through GateCheckJobs, one at a time per printer:
//     every pending job but the one to start is held (by the system, without
//     job-hold-until: a client's own hold is never touched); the oldest
//     waiting job is released and PAPPL's check is called while it is the
//     only pending job, so PAPPL starts exactly that one; no job starts
//     while another has the printer or the status query has the device;
//   - the printer has an owner (CPrinterState::nOwner, app/PrinterState.h)
//     from that start until the job's thread has left finish_job; the next
//     job is started by the check at the end of finish_job (called on the
//     owner's own thread once its job has ended) or as the thread exits;
//   - defence in depth (GateJobThread): a job thread the gate did not start
//     waits, oldest first, until the printer has no owner, and a second
//     thread of a job that already ran returns at once, before PAPPL's
//     start_job: it changes nothing, so finish_job runs once;
//   - a raster stream (GateRasterStream) waits for its turn in job order
//     like any other job;
//   - after a restart (GateTick, once a second) the queue resumes at once:
//     jobs loaded in the processing state (the server stopped or died while
//     they printed) are printed again from the start, and jobs the gate held
//     are taken over again; then the oldest starts.
// The released job stays the gate's until it ends: "Hold New Jobs" then
// "Release" (which releases every held job at once) is put back in order by
// the check that follows, and a user's own Release-Job of a held job waits
// its turn like any other.

// A job as the plan sees it.
struct tagGATE_JOB {
    int nId = 0;
    ipp_jstate_t eState = IPP_JSTATE_PENDING;
    bool bGateHeld = false;  // held by the gate
    bool bStream = false;    // a raster stream (no spool file): its client's thread prints it
    bool bWaiting = false;   // a stream waiting for its turn
};

// What to do: hold these pending jobs; start this one (0: none).
struct tagGATE_PLAN {
    std::vector<int> Hold;
    int nStart = 0;
};

// The plan for one printer's active jobs. nOwner is the job that has the
// printer (0: none); bMayStart is false while the printer cannot take a job
// (the status query has the device, the printer is stopped or being
// deleted, the server is stopping). The queue is the pending spooled jobs,
// the jobs the gate holds and the streams waiting; the oldest starts when no
// one has the printer and no job is processing; every other pending spooled
// job is held. A stream is never held (its client is sending it).
tagGATE_PLAN PlanGate(const std::vector<tagGATE_JOB>& Jobs, int nOwner, bool bMayStart);

// The gate's check for a printer: in place of PAPPL's _papplPrinterCheckJobs.
void GateCheckJobs(pappl_printer_t* pPrinter);

// A job thread: in place of PAPPL's _papplJobProcess; pfnProcess is PAPPL's.
void* GateJobThread(pappl_job_t* pJob, void* (*pfnProcess)(pappl_job_t*));

// A raster stream on its client's thread: in place of PAPPL's
// _papplJobProcessRaster; pfnProcess is PAPPL's.
void GateRasterStream(pappl_job_t* pJob, pappl_client_t* pClient,
                      void (*pfnProcess)(pappl_job_t*, pappl_client_t*));

// PAPPL's own check (set by app/JobGateHooks.cpp; null where the hooks are
// not linked, as in the unit tests).
extern void (*g_pfnPapplCheckJobs)(pappl_printer_t*);

// The status query between jobs takes the device from the gate: false when
// a job has the printer (the query is then left to the job, which asks the
// printer itself). EndStatusQuery gives it back and starts what waited.
bool BeginStatusQuery(pappl_printer_t* pPrinter);
void EndStatusQuery(pappl_printer_t* pPrinter);

// Once a second (a PAPPL timer callback): takes over the jobs loaded from
// the state file, starts what waits on every printer, explains aborted jobs
// of formats the printer does not take (app/JobFormats.h).
//
// Its first call puts the gate's SIGTERM handler in place of PAPPL's, which
// would print the whole queue before exiting (system.c). On SIGTERM no job
// starts any more; the job printing, if any, ends (a job of one sheet is
// the sheet in progress; a job of several prints to its end), and then
// pfnStopNow (SetGateStopCallback) saves the state and ends the process:
// the queue stays as it was, held jobs included, and the next start
// resumes it.
bool GateTick(pappl_system_t* pSystem, void* pData);
void SetGateStopCallback(void (*pfnStopNow)(pappl_system_t*));
