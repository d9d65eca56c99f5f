/*
 * Gives aborted jobs of formats the printer does not take a message saying why.
 * ExplainUnprintableJobs collects the printer's newest completed jobs through CollectJob, reads
 * document-format-supported from the driver attributes and, for each aborted job still without a
 * message, asks UnprintableFormatMessage for the text, setting it with the document-format-error
 * reason.
 */
#include "app/JobFormats.h"

#include <cstring>
#include <vector>

namespace {

// Iteration callback: appends each job to the vector passed as pData, so the jobs are handled
// after the iteration returns.
void CollectJob(pappl_job_t* pJob, void* pData)
{
    static_cast<std::vector<pappl_job_t*>*>(pData)->push_back(pJob);
}

} // namespace

std::string UnprintableFormatMessage(const char* pszFormat, const char* pszSupported)
{
    const std::string strFormat = pszFormat != nullptr && *pszFormat != '\0' ? pszFormat : "unknown";
    if (strFormat != "application/octet-stream" && pszSupported != nullptr) {
        // Commas around both sides match whole names only: supported "image/jpeg,image/png" and
        // format "image/png" find ",image/png," and give no message.
        const std::string strList = std::string(",") + pszSupported + ",";
        if (strList.find("," + strFormat + ",") != std::string::npos)
            return "";
    }
    std::string strNames;
    const std::string strSupported = pszSupported != nullptr ? pszSupported : "";
    // Only these five names are listed, in this order, and only those in pszSupported; an empty
    // list leaves strNames empty.
    for (const char* pszName : {"image/jpeg", "image/png", "application/pdf", "image/pwg-raster", "image/urf"}) {
        if (("," + strSupported + ",").find(std::string(",") + pszName + ",") == std::string::npos)
            continue;
        strNames += strNames.empty() ? "" : ", ";
        strNames += pszName;
    }
    if (strFormat == "application/octet-stream")
        return "The document's format was not recognised: the printer takes " + strNames + ".";
    return "The document's format (" + strFormat + ") is not one the printer takes: it takes " + strNames + ".";
}

void ExplainUnprintableJobs(pappl_printer_t* pPrinter)
{
    // The newest completed jobs: a job is explained within a second of
    // ending, long before it is pushed out of the list.
    std::vector<pappl_job_t*> Jobs;
    papplPrinterIterateCompletedJobs(pPrinter, CollectJob, &Jobs, 1, 20);
    if (Jobs.empty())
        return;
    // Left empty when no attribute is found, so then every format gets a message.
    char szSupported[1024] = {};
    if (ipp_t* pAttrs = papplPrinterGetDriverAttributes(pPrinter)) {
        if (ipp_attribute_t* pAttr = ippFindAttribute(pAttrs, "document-format-supported", IPP_TAG_MIMETYPE))
            ippAttributeString(pAttr, szSupported, sizeof(szSupported));
        ippDelete(pAttrs);
    }
    for (pappl_job_t* pJob : Jobs) {
        if (papplJobGetState(pJob) != IPP_JSTATE_ABORTED)
            continue;
        const char* pszMessage = papplJobGetMessage(pJob);
        // A message the job already has is kept.
        if (pszMessage != nullptr && *pszMessage != '\0')
            continue;
        const std::string strMessage = UnprintableFormatMessage(papplJobGetFormat(pJob), szSupported);
        if (!strMessage.empty()) {
            papplJobSetMessage(pJob, "%s", strMessage.c_str());
            papplJobSetReasons(pJob, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        }
    }
}
