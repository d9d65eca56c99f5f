#include "app/JobGate.h"

#include "app/JobFormats.h"
#include "app/PrinterState.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <ctime>
#include <memory>

// PAPPL 1.3.1's own (exported by libpappl.so.1, not in its headers): sets
// a job's state under the job's lock. Used for one thing: a job loaded in
// the processing state, whose thread died with the server, goes back to
// pending (no public call changes a processing job's state).
extern "C" void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);

void (*g_pfnPapplCheckJobs)(pappl_printer_t*) = nullptr;

namespace {

// Set on a thread while it acts for the gate: the checks PAPPL makes from
// inside papplJobRelease then do nothing (the gate calls PAPPL's check
// itself, once it has put the queue in order).
thread_local bool t_bInGate = false;
// The job whose thread this is (0: none), while it runs PAPPL's job code.
thread_local int t_nThreadJob = 0;

// How many job ids a printer remembers as run, to refuse a second thread.
constexpr std::size_t kEnteredKept = 256;
// How long the gate waits for PAPPL to start the job it released.
constexpr auto kStartWait = std::chrono::seconds(10);
// After PAPPL did not start a job it was asked to, the gate asks again
// only after this long (or once the printer changes state).
constexpr time_t kRetryAfter = 30;

// SIGTERM (systemctl stop, an upgrade) asks the gate to stop: no job
// starts any more, the job printing ends, then the state is saved and the
// process exits, leaving the queue for the next start. PAPPL 1.3.1's own
// handler (system.c) would print the whole queue first.
volatile std::sig_atomic_t g_bStopRequested = 0;
void (*g_pfnStopNow)(pappl_system_t*) = nullptr;
bool g_bHandlerInstalled = false;

void OnSigterm(int)
{
    g_bStopRequested = 1;
}

class CInGate {
public:
    CInGate() : m_bWas(t_bInGate) { t_bInGate = true; }
    ~CInGate() { t_bInGate = m_bWas; }
    CInGate(const CInGate&) = delete;
    CInGate& operator=(const CInGate&) = delete;

private:
    bool m_bWas;
};

struct tagCOLLECTED {
    std::vector<tagGATE_JOB> Jobs;
    const CPrinterState* pState;
};

void CollectJob(pappl_job_t* pJob, void* pData)
{
    auto* pCollected = static_cast<tagCOLLECTED*>(pData);
    tagGATE_JOB Job;
    Job.nId = papplJobGetID(pJob);
    Job.eState = papplJobGetState(pJob);
    Job.bGateHeld = pCollected->pState->Held.count(Job.nId) != 0;
    // A spooled job has its document file; a raster stream has none.
    Job.bStream = papplJobGetFilename(pJob) == nullptr;
    Job.bWaiting = pCollected->pState->ThreadsWaiting.count(Job.nId) != 0;
    pCollected->Jobs.push_back(Job);
}

std::vector<tagGATE_JOB> CollectJobs(pappl_printer_t* pPrinter, const CPrinterState& State)
{
    tagCOLLECTED Collected{{}, &State};
    papplPrinterIterateActiveJobs(pPrinter, CollectJob, &Collected, 1, 0);
    return Collected.Jobs;
}

const tagGATE_JOB* FindJob(const std::vector<tagGATE_JOB>& Jobs, int nId)
{
    for (const tagGATE_JOB& Job : Jobs)
        if (Job.nId == nId)
            return &Job;
    return nullptr;
}

bool HasEntered(const CPrinterState& State, int nId)
{
    return std::find(State.Entered.begin(), State.Entered.end(), nId) != State.Entered.end();
}

void RememberEntered(CPrinterState& State, int nId)
{
    State.Entered.push_back(nId);
    while (State.Entered.size() > kEnteredKept)
        State.Entered.pop_front();
}

// Jobs loaded from the state file, once per printer: a job loaded as
// processing (its thread died with the server: SIGKILL, a crash, a power
// cut) prints again from the start, since the saved state cannot tell how
// far it got (PAPPL writes it when a job is created or ends, not when one
// starts) and a photo lost is worse than one printed twice; a job the gate
// held (held by the system: no job-hold-until, no hold-until reason) is the
// gate's again, unless the printer holds new jobs (then it may be one of
// those, and waits for the release like them).
void AdoptLoadedJobs(pappl_printer_t* pPrinter, CPrinterState& State, const std::vector<tagGATE_JOB>& Jobs)
{
    State.bAdopted = true;
    const bool bHoldingNew = papplPrinterIsHoldingNewJobs(pPrinter);
    for (const tagGATE_JOB& Job : Jobs) {
        if (Job.nId == State.nOwner || HasEntered(State, Job.nId) || Job.bWaiting || Job.bStream)
            continue;
        pappl_job_t* pJob = papplPrinterFindJob(pPrinter, Job.nId);
        if (pJob == nullptr)
            continue;
        if (Job.eState == IPP_JSTATE_PROCESSING) {
            _papplJobSetState(pJob, IPP_JSTATE_PENDING);
            papplJobSetMessage(pJob, "Printing again from the start: the server stopped while it printed.");
            papplLogJob(pJob, PAPPL_LOGLEVEL_INFO, "Was printing when the server stopped: queued again.");
        } else if (Job.eState == IPP_JSTATE_HELD && !bHoldingNew &&
                   (papplJobGetReasons(pJob) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0 &&
                   papplJobGetAttribute(pJob, "job-hold-until") == nullptr &&
                   papplJobGetAttribute(pJob, "job-hold-until-time") == nullptr) {
            State.Held.insert(Job.nId);
        }
    }
}

bool MayStart(pappl_printer_t* pPrinter, const CPrinterState& State)
{
    pappl_system_t* pSystem = papplPrinterGetSystem(pPrinter);
    return !g_bStopRequested && !State.bStatusQuery && !papplPrinterIsDeleted(pPrinter) &&
           papplPrinterGetState(pPrinter) != IPP_PSTATE_STOPPED && papplSystemIsRunning(pSystem) &&
           !papplSystemIsShutdown(pSystem);
}

// The gate's one step for a printer, with its gate lock held (Lock); may
// wait (unlocking) for the thread of the job it starts.
void RunGate(pappl_printer_t* pPrinter, CPrinterState& State, std::unique_lock<std::mutex>& Lock)
{
    CInGate InGate;
    std::vector<tagGATE_JOB> Jobs = CollectJobs(pPrinter, State);
    if (!State.bAdopted && papplSystemIsRunning(papplPrinterGetSystem(pPrinter))) {
        AdoptLoadedJobs(pPrinter, State, Jobs);
        Jobs = CollectJobs(pPrinter, State);
    }
    // The check at the end of finish_job, on the owner's own thread: its job
    // has left the active jobs, only returning is left, so the next may go.
    if (State.nOwner != 0 && State.nOwner == t_nThreadJob && FindJob(Jobs, State.nOwner) == nullptr) {
        State.nOwner = 0;
        State.bOwnerEntered = false;
    }
    // Jobs no longer held (released by a user, cancelled, ended) are no
    // longer the gate's.
    for (auto it = State.Held.begin(); it != State.Held.end();) {
        const tagGATE_JOB* pJob = FindJob(Jobs, *it);
        it = pJob != nullptr && pJob->eState == IPP_JSTATE_HELD ? std::next(it) : State.Held.erase(it);
    }
    for (tagGATE_JOB& Job : Jobs)
        Job.bGateHeld = State.Held.count(Job.nId) != 0;

    const tagGATE_PLAN Plan = PlanGate(Jobs, State.nOwner, MayStart(pPrinter, State));
    for (int nId : Plan.Hold) {
        pappl_job_t* pJob = papplPrinterFindJob(pPrinter, nId);
        // Held by the system, without job-hold-until: only a job that has
        // not started can be held.
        if (pJob != nullptr && papplJobHold(pJob, nullptr, nullptr, 0)) {
            State.Held.insert(nId);
            papplLogJob(pJob, PAPPL_LOGLEVEL_DEBUG, "Held by the job gate until the jobs before it have printed.");
        }
    }
    if (Plan.nStart == 0)
        return;
    const tagGATE_JOB* pStart = FindJob(Jobs, Plan.nStart);
    if (pStart->bWaiting) {
        // A thread that waits for its turn (a raster stream) goes on.
        State.nOwner = Plan.nStart;
        State.bOwnerEntered = false;
        State.GateCv.notify_all();
        return;
    }
    if (Plan.nStart == State.nNotStarted && std::time(nullptr) - State.tNotStarted < kRetryAfter)
        return;
    pappl_job_t* pJob = papplPrinterFindJob(pPrinter, Plan.nStart);
    if (pJob == nullptr || g_pfnPapplCheckJobs == nullptr)
        return;
    if (pStart->eState == IPP_JSTATE_HELD) {
        State.Held.erase(Plan.nStart);
        papplJobRelease(pJob, nullptr);  // PAPPL's check inside it does nothing (t_bInGate)
    }
    // It is now the printer's only pending spooled job: PAPPL's check
    // starts it, and no other check runs until its thread has the printer.
    State.nOwner = Plan.nStart;
    State.bOwnerEntered = false;
    papplLogJob(pJob, PAPPL_LOGLEVEL_DEBUG, "Started by the job gate.");
    g_pfnPapplCheckJobs(pPrinter);
    const int nStart = Plan.nStart;
    const bool bSettled = State.GateCv.wait_for(Lock, kStartWait, [&] {
        return State.nOwner != nStart || State.bOwnerEntered || papplJobGetState(pJob) != IPP_JSTATE_PENDING;
    });
    if (State.nOwner == nStart && !State.bOwnerEntered) {
        // PAPPL started no thread for it (its own checks said no, or it could
        // not make the thread and aborted the job): the printer is free again.
        State.nOwner = 0;
        if (papplJobGetState(pJob) == IPP_JSTATE_PENDING) {
            State.nNotStarted = nStart;
            State.tNotStarted = std::time(nullptr);
            papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "PAPPL did not start the job%s; trying again later.",
                        bSettled ? "" : " in time");
        }
    }
}

void RunGateFor(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState)
        return;
    std::unique_lock<std::mutex> Lock(pState->GateMutex);
    RunGate(pPrinter, *pState, Lock);
}

// Waits, as a thread the gate did not start, until the plan gives this
// job the printer (oldest first).
void WaitTurn(pappl_printer_t* pPrinter, CPrinterState& State, std::unique_lock<std::mutex>& Lock, int nId)
{
    State.ThreadsWaiting.insert(nId);
    RunGate(pPrinter, State, Lock);
    while (State.nOwner != nId) {
        State.GateCv.wait_for(Lock, std::chrono::seconds(1));
        if (State.nOwner == 0)
            RunGate(pPrinter, State, Lock);
    }
    State.ThreadsWaiting.erase(nId);
}

// The job has left PAPPL's job code: the printer is free, and what waits
// starts (unless the check at the end of finish_job already started it).
void LeavePrinter(pappl_printer_t* pPrinter, const std::shared_ptr<CPrinterState>& pState, int nId)
{
    // The printer may have been deleted meanwhile: look it up again.
    std::shared_ptr<CPrinterState> pAlive = PrinterState(pPrinter);
    std::unique_lock<std::mutex> Lock(pState->GateMutex);
    if (pState->nOwner == nId) {
        pState->nOwner = 0;
        pState->bOwnerEntered = false;
    }
    pState->GateCv.notify_all();
    if (pAlive == pState)
        RunGate(pPrinter, *pState, Lock);
}

void CollectPrinter(pappl_printer_t* pPrinter, void* pData)
{
    static_cast<std::vector<pappl_printer_t*>*>(pData)->push_back(pPrinter);
}

} // namespace

tagGATE_PLAN PlanGate(const std::vector<tagGATE_JOB>& Jobs, int nOwner, bool bMayStart)
{
    tagGATE_PLAN Plan;
    bool bBusy = nOwner != 0 || !bMayStart;
    std::vector<const tagGATE_JOB*> Queue;
    for (const tagGATE_JOB& Job : Jobs) {
        if (Job.nId == nOwner)
            continue;
        if (Job.eState == IPP_JSTATE_PROCESSING)
            bBusy = true;  // a job has the printer that the gate did not give it
        const bool bQueued = Job.bWaiting || (Job.eState == IPP_JSTATE_PENDING && !Job.bStream) ||
                             (Job.eState == IPP_JSTATE_HELD && Job.bGateHeld);
        if (bQueued)
            Queue.push_back(&Job);
    }
    std::sort(Queue.begin(), Queue.end(), [](const tagGATE_JOB* a, const tagGATE_JOB* b) { return a->nId < b->nId; });
    if (!bBusy && !Queue.empty())
        Plan.nStart = Queue.front()->nId;
    for (const tagGATE_JOB* pJob : Queue)
        if (pJob->eState == IPP_JSTATE_PENDING && !pJob->bStream && !pJob->bWaiting && pJob->nId != Plan.nStart)
            Plan.Hold.push_back(pJob->nId);
    return Plan;
}

void GateCheckJobs(pappl_printer_t* pPrinter)
{
    if (t_bInGate)
        return;
    RunGateFor(pPrinter);
}

void* GateJobThread(pappl_job_t* pJob, void* (*pfnProcess)(pappl_job_t*))
{
    pappl_printer_t* pPrinter = papplJobGetPrinter(pJob);
    const int nId = papplJobGetID(pJob);
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState)
        return pfnProcess(pJob);  // not a printer of this application
    {
        std::unique_lock<std::mutex> Lock(pState->GateMutex);
        if (HasEntered(*pState, nId)) {
            // A second thread of one job: returning before PAPPL's start_job
            // leaves the job and the printer as the first thread has them.
            papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "A second thread for this job was not started.");
            return nullptr;
        }
        const ipp_jstate_t eState = papplJobGetState(pJob);
        if (eState >= IPP_JSTATE_CANCELED) {
            papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "The job ended before its thread started; not started.");
            return nullptr;
        }
        if (pState->nOwner != nId || pState->bOwnerEntered) {
            papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "Started while job %d has the printer: waits its turn.",
                        pState->nOwner);
            WaitTurn(pPrinter, *pState, Lock, nId);
        }
        pState->bOwnerEntered = true;
        RememberEntered(*pState, nId);
        pState->GateCv.notify_all();
    }
    t_nThreadJob = nId;
    void* pResult = pfnProcess(pJob);  // pJob may be freed after this
    t_nThreadJob = 0;
    LeavePrinter(pPrinter, pState, nId);
    return pResult;
}

void GateRasterStream(pappl_job_t* pJob, pappl_client_t* pClient, void (*pfnProcess)(pappl_job_t*, pappl_client_t*))
{
    pappl_printer_t* pPrinter = papplJobGetPrinter(pJob);
    const int nId = papplJobGetID(pJob);
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState) {
        pfnProcess(pJob, pClient);
        return;
    }
    {
        std::unique_lock<std::mutex> Lock(pState->GateMutex);
        if (pState->nOwner != nId || pState->bOwnerEntered)
            WaitTurn(pPrinter, *pState, Lock, nId);
        pState->bOwnerEntered = true;
        RememberEntered(*pState, nId);
    }
    t_nThreadJob = nId;
    pfnProcess(pJob, pClient);
    t_nThreadJob = 0;
    LeavePrinter(pPrinter, pState, nId);
}

bool BeginStatusQuery(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState)
        return true;  // loading the state file: no job runs yet
    std::lock_guard<std::mutex> Lock(pState->GateMutex);
    if (pState->nOwner != 0 || pState->bStatusQuery || !pState->ThreadsWaiting.empty())
        return false;
    pState->bStatusQuery = true;
    return true;
}

void EndStatusQuery(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (!pState)
        return;
    std::unique_lock<std::mutex> Lock(pState->GateMutex);
    pState->bStatusQuery = false;
    if (!t_bInGate)
        RunGate(pPrinter, *pState, Lock);
}

void SetGateStopCallback(void (*pfnStopNow)(pappl_system_t*))
{
    g_pfnStopNow = pfnStopNow;
}

bool GateTick(pappl_system_t* pSystem, void*)
{
    if (!g_bHandlerInstalled) {
        // The first tick runs inside papplSystemRun, after PAPPL installed
        // its own SIGTERM handler: this one takes its place.
        struct sigaction Action {};
        Action.sa_handler = OnSigterm;
        sigemptyset(&Action.sa_mask);
        sigaction(SIGTERM, &Action, nullptr);
        g_bHandlerInstalled = true;
    }
    std::vector<pappl_printer_t*> Printers;
    papplSystemIteratePrinters(pSystem, CollectPrinter, &Printers);
    bool bPrinting = false;
    for (pappl_printer_t* pPrinter : Printers) {
        RunGateFor(pPrinter);
        ExplainUnprintableJobs(pPrinter);
        if (std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter)) {
            std::lock_guard<std::mutex> Lock(pState->GateMutex);
            bPrinting = bPrinting || pState->nOwner != 0;
        }
    }
    if (g_bStopRequested && !bPrinting && g_pfnStopNow != nullptr) {
        papplLog(pSystem, PAPPL_LOGLEVEL_INFO, "Stopping on SIGTERM: no job is printing; the queue is kept.");
        g_pfnStopNow(pSystem);
    }
    return true;  // again in a second
}
