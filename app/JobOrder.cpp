#include "app/JobOrder.h"

#include "app/JobFormats.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The jobs this adapter holds, by printer id.
std::mutex g_HeldMutex;
std::map<int, std::set<int>> g_Held;

void CollectJob(pappl_job_t* pJob, void* pData)
{
    static_cast<std::vector<tagQUEUED_JOB>*>(pData)->push_back({papplJobGetID(pJob), papplJobGetState(pJob)});
}

void CollectPrinter(pappl_printer_t* pPrinter, void* pData)
{
    static_cast<std::vector<pappl_printer_t*>*>(pData)->push_back(pPrinter);
}

} // namespace

tagFIFO_PLAN PlanFifo(const std::vector<tagQUEUED_JOB>& Jobs, const std::set<int>& HeldByAdapter, int nEndingJob)
{
    tagFIFO_PLAN Plan;
    std::vector<tagQUEUED_JOB> Waiting;
    for (const tagQUEUED_JOB& Job : Jobs) {
        if (Job.nId == nEndingJob)
            continue;
        if (Job.eState == IPP_JSTATE_PENDING ||
            (Job.eState == IPP_JSTATE_HELD && HeldByAdapter.count(Job.nId) != 0))
            Waiting.push_back(Job);
    }
    if (Waiting.empty())
        return Plan;
    std::sort(Waiting.begin(), Waiting.end(),
              [](const tagQUEUED_JOB& a, const tagQUEUED_JOB& b) { return a.nId < b.nId; });
    if (Waiting.front().eState == IPP_JSTATE_HELD)
        Plan.nRelease = Waiting.front().nId;
    for (std::size_t i = 1; i < Waiting.size(); ++i)
        if (Waiting[i].eState == IPP_JSTATE_PENDING)
            Plan.Hold.push_back(Waiting[i].nId);
    return Plan;
}

void KeepJobsInOrder(pappl_printer_t* pPrinter, int nEndingJob)
{
    // One plan at a time: the end of a job and the check once a second
    // must not both act on the same view.
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    std::vector<tagQUEUED_JOB> Jobs;
    papplPrinterIterateActiveJobs(pPrinter, CollectJob, &Jobs, 1, 0);
    std::set<int>& Held = g_Held[papplPrinterGetID(pPrinter)];
    // Jobs that are no longer active, or that someone else released or
    // cancelled, are no longer the adapter's.
    for (auto it = Held.begin(); it != Held.end();) {
        const bool bStillHeld = std::any_of(Jobs.begin(), Jobs.end(), [&](const tagQUEUED_JOB& Job) {
            return Job.nId == *it && Job.eState == IPP_JSTATE_HELD;
        });
        it = bStillHeld ? std::next(it) : Held.erase(it);
    }
    const tagFIFO_PLAN Plan = PlanFifo(Jobs, Held, nEndingJob);
    for (int nId : Plan.Hold) {
        pappl_job_t* pJob = papplPrinterFindJob(pPrinter, nId);
        // Only a job that has not started can be held; one PAPPL started
        // meanwhile prints.
        if (pJob != nullptr && papplJobHold(pJob, nullptr, nullptr, 0))
            Held.insert(nId);
    }
    if (Plan.nRelease != 0) {
        Held.erase(Plan.nRelease);
        if (pappl_job_t* pJob = papplPrinterFindJob(pPrinter, Plan.nRelease))
            papplJobRelease(pJob, nullptr);
    }
}

bool KeepAllJobsInOrder(pappl_system_t* pSystem, void*)
{
    std::vector<pappl_printer_t*> Printers;
    papplSystemIteratePrinters(pSystem, CollectPrinter, &Printers);
    for (pappl_printer_t* pPrinter : Printers) {
        KeepJobsInOrder(pPrinter, 0);
        ExplainUnprintableJobs(pPrinter);
    }
    return true;  // again in a second
}
