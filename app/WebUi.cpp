#include "app/WebUi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/AppMedia.h"
#include "app/Driver.h"
#include "app/PrinterState.h"
#include "app/EmuDevice.h"
#include "app/PapplReport.h"
#include "app/PapplTransport.h"
#include "app/VendorOptions.h"
#include "base/ModelIdentity.h"
#include "base/StatusCodes.h"
#include "job/OneJob.h"

namespace {

// The languages PAPPL 1.3.1 has labels for (its base strings).
constexpr const char* kPapplLanguages[] = {"en", "de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// What a query of the idle printer found, for the V93m page.
class CPageSink final : public CStatusSink {
public:
    explicit CPageSink(pappl_printer_t* pPrinter) : m_Printer(pPrinter, nullptr) {}

    void Progress(const char* pszText) override
    {
        if (pszText != nullptr)
            m_Texts.emplace_back(pszText);
    }
    // The page's query knows no layout: it finds fewer problems than the
    // status callback, which checks against the ready media, so the
    // printer's reasons are left to that one.
    void PrinterProblem(EJobStatus) override {}
    void PrinterReady() override {}
    void RibbonLevel(unsigned long dwPrintsLeft) override
    {
        m_Printer.RibbonLevel(dwPrintsLeft);
        m_bHavePrintsLeft = true;
        m_dwPrintsLeft = dwPrintsLeft;
    }
    void Warning(const char* pszText) override { m_Printer.Warning(pszText); }
    void Page(int, int) override {}
    void JobError(EJobStatus) override {}

    std::vector<std::string> m_Texts;
    bool m_bHavePrintsLeft = false;
    unsigned long m_dwPrintsLeft = 0;

private:
    CPapplStatusSink m_Printer;
};

// The answers of one visit to the printer.
struct tagPRINTER_FACTS {
    bool bReached = false;        // the device could be opened
    std::string strFirmware;      // the engine's firmware and serial number line
    std::vector<std::string> State;  // the state report's texts
    bool bHavePrintsLeft = false;
    unsigned long dwPrintsLeft = 0;
    std::vector<std::string> Resume;  // the resume operation's texts
};

std::string StatusText(EJobStatus dwStatus)
{
    char szMessage[kStatusMessageSize] = {};
    GetStatusMessage(dwStatus, szMessage);
    return szMessage;
}

// Asks the idle printer through the engine's maintenance operations (those
// of the CUPS command filter): firmware and serial number, state and prints
// left, and, when asked, resumes its suspended jobs first.
tagPRINTER_FACTS AskPrinter(pappl_printer_t* pPrinter, bool bResume)
{
    tagPRINTER_FACTS Facts;
    pappl_device_t* pDevice = papplPrinterOpenDevice(pPrinter);
    if (pDevice == nullptr)
        return Facts;  // a job has it
    Facts.bReached = true;
    {
        CNeverCanceled Never;
        CPapplTransport Transport(pDevice);
        CPageSink Sink(pPrinter);
        COneJob Engine(&Transport, &Never, &Sink);
        if (bResume) {
            if (EJobStatus dwStatus = Engine.ResumeSuspendedJobs(); dwStatus != kStatusOk)
                Sink.m_Texts.push_back(StatusText(dwStatus));
            Facts.Resume.swap(Sink.m_Texts);
        }
        if (EJobStatus dwStatus = Engine.ReportFirmware(); dwStatus != kStatusOk)
            Sink.m_Texts.push_back(StatusText(dwStatus));
        if (!Sink.m_Texts.empty())
            Facts.strFirmware = Sink.m_Texts.back();
        Sink.m_Texts.clear();
        if (EJobStatus dwStatus = Engine.ReportPrinterState(nullptr); dwStatus != kStatusOk)
            Sink.m_Texts.push_back(StatusText(dwStatus));
        // "Asking the printer for its state" is progress, not a finding.
        for (std::size_t i = 1; i < Sink.m_Texts.size(); ++i)
            Facts.State.push_back(Sink.m_Texts[i]);
        Facts.bHavePrintsLeft = Sink.m_bHavePrintsLeft;
        Facts.dwPrintsLeft = Sink.m_dwPrintsLeft;
    }
    papplPrinterCloseDevice(pPrinter);
    return Facts;
}

void HtmlText(pappl_client_t* pClient, const std::string& str)
{
    papplClientHTMLEscape(pClient, str.c_str(), str.size());
}

void HtmlRow(pappl_client_t* pClient, const char* pszLabel, const std::string& strValue)
{
    papplClientHTMLPrintf(pClient, "              <tr><th>%s:</th><td>", papplClientGetLocString(pClient, pszLabel));
    HtmlText(pClient, strValue);
    papplClientHTMLPuts(pClient, "</td></tr>\n");
}

// The V93m page of one printer (resource data: the printer's id, so that a
// deleted printer's page answers "not found" instead of using it).
bool PrinterPage(pappl_client_t* pClient, void* pData)
{
    const int nPrinterId = static_cast<int>(reinterpret_cast<intptr_t>(pData));
    pappl_printer_t* pPrinter = papplSystemFindPrinter(papplClientGetSystem(pClient), nullptr, nPrinterId, nullptr);
    if (pPrinter == nullptr)
        return papplClientRespond(pClient, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);

    bool bResume = false;
    const char* pszBanner = nullptr;
    if (papplClientGetMethod(pClient) == HTTP_STATE_POST) {
        // Changing the printer's state is an administrator's action.
        if (!papplClientHTMLAuthorize(pClient))
            return true;
        cups_option_t* pForm = nullptr;
        const int nForm = papplClientGetForm(pClient, &pForm);
        if (nForm == 0)
            pszBanner = "Invalid form data.";
        else if (!papplClientIsValidForm(pClient, nForm, pForm))
            pszBanner = "Invalid form submission.";
        else if (const char* pszAction = cupsGetOption("action", nForm, pForm);
                 pszAction != nullptr && std::strcmp(pszAction, "resume") == 0)
            bResume = true;
        cupsFreeOptions(nForm, pForm);
    }

    const tagPRINTER_FACTS Facts = AskPrinter(pPrinter, bResume);
    papplClientHTMLPrinterHeader(pClient, pPrinter, "Printer status", 0, nullptr, nullptr);
    if (pszBanner != nullptr)
        papplClientHTMLPrintf(pClient, "<div class=\"banner\">%s</div>\n", papplClientGetLocString(pClient, pszBanner));
    if (bResume && Facts.bReached) {
        papplClientHTMLPuts(pClient, "<div class=\"banner\">");
        for (std::size_t i = 0; i < Facts.Resume.size(); ++i) {
            HtmlText(pClient, Facts.Resume[i]);
            papplClientHTMLPuts(pClient, i + 1 < Facts.Resume.size() ? ". " : "");
        }
        papplClientHTMLPuts(pClient, "</div>\n");
    }

    papplClientHTMLPuts(pClient,
                        "          <table class=\"form\">\n"
                        "            <tbody>\n");
    if (!Facts.bReached) {
        HtmlRow(pClient, "Printer", "Busy printing: the printer answers again when the job has ended.");
    } else {
        HtmlRow(pClient, "Firmware and Serial number", Facts.strFirmware);
        HtmlRow(pClient, "Prints left",
                Facts.bHavePrintsLeft ? std::to_string(Facts.dwPrintsLeft) : std::string("unknown"));
        std::string strState;
        for (const std::string& str : Facts.State)
            strState += (strState.empty() ? "" : ". ") + str;
        HtmlRow(pClient, "Printer says", strState.empty() ? std::string("nothing") : strState);
        // What the last check against the ready media found (the status
        // callback's and the jobs' reports), in the printer's words.
        std::string strProblems;
        for (const std::string& str : LastPrinterProblems(pPrinter))
            strProblems += (strProblems.empty() ? "" : " ") + str;
        if (!strProblems.empty())
            HtmlRow(pClient, "For the ready media", strProblems);
    }
    papplClientHTMLPuts(pClient,
                        "            </tbody>\n"
                        "          </table>\n");

    char szPath[256];
    papplPrinterGetPath(pPrinter, kPrinterPageName, szPath, sizeof(szPath));
    papplClientHTMLStartForm(pClient, szPath, false);
    papplClientHTMLPrintf(pClient,
                          "<input type=\"hidden\" name=\"action\" value=\"resume\">"
                          "<input type=\"submit\" value=\"%s\"></form>\n",
                          papplClientGetLocString(pClient, "Resume suspended jobs"));
    papplClientHTMLPrinterFooter(pClient);
    return true;
}

// The label of a media name the driver offers (app/AppMedia.h's table);
// null for none.
const char* MediaLabel(const char* pszMediaName)
{
    const tagAPP_MEDIA* pMedia = FindAppMediaByName(pszMediaName);
    return pMedia != nullptr ? pMedia->pszLabel : nullptr;
}

void CollectPrinter(pappl_printer_t* pPrinter, void* pData)
{
    static_cast<std::vector<pappl_printer_t*>*>(pData)->push_back(pPrinter);
}

} // namespace

std::vector<tagLABEL> AppLabels()
{
    std::vector<tagLABEL> Labels = VendorLabels();

    // Every media name the driver offers, by its label: PAPPL alone would
    // show the size, and media of one size (a 4 x 6 in print and its
    // strips) would look the same.
    pappl_pr_driver_data_t Data;
    std::memset(&Data, 0, sizeof(Data));
    ipp_t* pAttrs = nullptr;
    // Asked as for a printer on USB (the media list is the same for every
    // device).
    if (DriverCallback(nullptr, kDriverName, "usb://Quorvane/V93m", kModelIdentity.pszDeviceId, &Data, &pAttrs,
                       nullptr)) {
        for (int i = 0; i < Data.num_media && i < PAPPL_MAX_MEDIA; ++i)
            if (const char* pszLabel = MediaLabel(Data.media[i]))
                Labels.emplace_back(std::string("media.") + Data.media[i], pszLabel);
    }
    ippDelete(pAttrs);
    // PAPPL labels the other three papers itself.
    Labels.emplace_back("media-type.photographic-metallic", "Metallic photo paper");
    // The link to the V93m page.
    Labels.emplace_back("Printer status", "Printer status");
    return Labels;
}

std::string StringsFileText(const std::vector<tagLABEL>& Labels)
{
    auto Quote = [](const std::string& str) {
        std::string strOut = "\"";
        for (char ch : str) {
            if (ch == '"' || ch == '\\')
                strOut += '\\';
            if (ch == '\n') {
                strOut += "\\n";
                continue;
            }
            strOut += ch;
        }
        return strOut + "\"";
    };
    std::string strText;
    for (const tagLABEL& Label : Labels)
        strText += Quote(Label.first) + " = " + Quote(Label.second) + ";\n";
    return strText;
}

void AddWebStrings(pappl_system_t* pSystem)
{
    // PAPPL keeps the pointer: the text lives as long as the process.
    static const std::string strText = StringsFileText(AppLabels());
    for (const char* pszLanguage : kPapplLanguages) {
        const std::string strPath = std::string("/v93m-") + pszLanguage + ".strings";
        papplSystemAddStringsData(pSystem, strPath.c_str(), pszLanguage, strText.c_str());
        // PAPPL 1.3.1 works around: while any resource has a language, each
        // Get-Printer-Attributes that asks for printer-strings-languages-
        // supported appends that attribute to the printer's own attributes
        // (printer-ipp.c adds it to printer->attrs, not to the response),
        // so responses repeat it more and more (ipptool: "Duplicate
        // printer-strings-languages-supported") and the printer's memory
        // grows with every poll. The labels live on in the localization
        // PAPPL has just made from the resource; the resource itself goes,
        // so no language is ever listed. The conformance test
        // (tests/pappl/conformance_test.sh) asks for every attribute again
        // and again and fails on the repeat.
        papplSystemRemoveResource(pSystem, strPath.c_str());
    }
}

void AddPrinterPages(pappl_system_t* pSystem)
{
    // Collected first: PAPPL holds the system's lock while it iterates, and
    // adding a resource takes it again.
    std::vector<pappl_printer_t*> Printers;
    papplSystemIteratePrinters(pSystem, CollectPrinter, &Printers);
    for (pappl_printer_t* pPrinter : Printers) {
        const int nId = papplPrinterGetID(pPrinter);
        // Whether it has its page is the printer's state
        // (app/PrinterState.h): a printer added again gets it again.
        std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
        if (!pState)
            continue;
        {
            std::lock_guard<std::mutex> Lock(pState->ReportMutex);
            if (pState->bPageAdded)
                continue;
            pState->bPageAdded = true;
        }
        char szPath[256];
        papplPrinterGetPath(pPrinter, kPrinterPageName, szPath, sizeof(szPath));
        papplSystemAddResourceCallback(pSystem, szPath, "text/html", PrinterPage,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(nId)));
        papplPrinterAddLink(pPrinter, "Printer status", szPath,
                            static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
    }
}
