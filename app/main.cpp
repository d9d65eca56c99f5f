// v93m-printer-app: the V93m photo printers as IPP Everywhere printers.
//
// A PAPPL printer application: papplMainloop gives the standard
// sub-commands (server, add, delete, devices, drivers, printers, submit,
// status, shutdown, ...) and the web interface; this file makes the system
// with the options given to "server" and registers the driver, the
// emulated printer's device scheme and the PDF filter.
#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <malloc.h>
#include <unistd.h>

#include "app/AdminAuth.h"
#include "app/ClientLimits.h"
#include "app/Driver.h"
#include "app/EmuDevice.h"
#include "app/ImageFilter.h"
#include "app/JobGate.h"
#include "app/LocalGate.h"
#include "app/PdfFilter.h"
#include "app/PrinterState.h"
#include "app/ServerGuards.h"
#include "app/ServerOptions.h"
#include "app/VendorOptions.h"
#include "app/WebGuard.h"
#include "app/WebUi.h"

namespace {

constexpr const char* kAppName = "v93m-printer-app";
constexpr const char* kVersion = V93M_VERSION;  // project()'s, from CMake

// The application's own settings, kept for the save callback.
struct tagAPP_SETTINGS {
    std::string strStateFile;
};
tagAPP_SETTINGS g_Settings;
// Who administers the server (app/AdminAuth.h).
tagADMIN_AUTH g_AdminAuth;
// The public local socket of a server that has administrators
// (app/LocalGate.h), and where PAPPL's own socket goes instead.
CLocalGate g_Gate;
CPapplSocketAside g_PapplSocketAside;
// The default spool, from TMPDIR as it was before g_PapplSocketAside set it.
std::string g_strDefaultSpool;

// The "drivers" sub-command makes a system only to list its drivers: that
// one must not take the port of a running server, nor log.
bool g_bListDriversOnly = false;

std::string DefaultStateFile()
{
    if (getuid() == 0)
        return std::string("/var/lib/") + kAppName + ".state";
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome != nullptr ? pszHome : "/tmp") + "/." + kAppName + ".state";
}

std::string DefaultSpoolDir()
{
    if (getuid() == 0)
        return std::string("/var/spool/") + kAppName;
    const char* pszTmp = std::getenv("TMPDIR");
    return std::string(pszTmp != nullptr ? pszTmp : "/tmp") + "/" + kAppName + std::to_string(getuid()) + ".d";
}

pappl_loglevel_t ParseLogLevel(const char* pszLevel)
{
    if (pszLevel == nullptr)
        return PAPPL_LOGLEVEL_INFO;
    if (std::strcmp(pszLevel, "debug") == 0)
        return PAPPL_LOGLEVEL_DEBUG;
    if (std::strcmp(pszLevel, "warn") == 0)
        return PAPPL_LOGLEVEL_WARN;
    if (std::strcmp(pszLevel, "error") == 0)
        return PAPPL_LOGLEVEL_ERROR;
    if (std::strcmp(pszLevel, "fatal") == 0)
        return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

void CollectPrinter(pappl_printer_t* pPrinter, void* pData)
{
    static_cast<std::vector<pappl_printer_t*>*>(pData)->push_back(pPrinter);
}

// PAPPL calls this, with no lock held, after every change of the
// configuration: a printer added or loaded, a setting changed through IPP
// or the web form. Each printer gets its V93m page, a vendor default that
// is not supported is put back, then the state is written.
bool SaveState(pappl_system_t* pSystem, void* pData)
{
    AddPrinterPages(pSystem);
    std::vector<pappl_printer_t*> Printers;
    papplSystemIteratePrinters(pSystem, CollectPrinter, &Printers);
    for (pappl_printer_t* pPrinter : Printers)
        for (const std::string& strPutBack : KeepVendorDefaultsSupported(pPrinter))
            papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_WARN, "Unsupported default refused, kept the last one: %s",
                            strPutBack.c_str());
    const tagAPP_SETTINGS* pSettings = static_cast<const tagAPP_SETTINGS*>(pData);
    return papplSystemSaveState(pSystem, pSettings->strStateFile.c_str());
}

// SIGTERM, once no job prints (app/JobGate.h): the state is written as it
// is and the process ends at once. PAPPL's own shutdown would wait for every
// active job, held ones included, for up to a minute.
void StopNow(pappl_system_t* pSystem)
{
    papplSystemSaveState(pSystem, g_Settings.strStateFile.c_str());
    std::fflush(nullptr);
    _exit(0);
}

pappl_system_t* MakeSystem(int nOptions, cups_option_t* pOptions, void*)
{
    const char* pszValue = nullptr;
    int nPort = 8093;
    if ((pszValue = cupsGetOption("server-port", nOptions, pOptions)) != nullptr) {
        char* pszEnd = nullptr;
        const long lPort = std::strtol(pszValue, &pszEnd, 10);
        if (pszEnd == pszValue || *pszEnd != '\0' || lPort < 1 || lPort > 65535) {
            std::fprintf(stderr, "%s: Bad server-port value \"%s\".\n", kAppName, pszValue);
            return nullptr;
        }
        nPort = static_cast<int>(lPort);
    }
    tagSERVER_ACCESS_OPTIONS AccessOptions;
    AccessOptions.pszPrivateServer = cupsGetOption("private-server", nOptions, pOptions);
    AccessOptions.pszListenHostname = cupsGetOption("listen-hostname", nOptions, pOptions);
    AccessOptions.pszSharing = cupsGetOption("sharing", nOptions, pOptions);
    AccessOptions.pszAuthService = cupsGetOption("auth-service", nOptions, pOptions);
    AccessOptions.pszAdminGroup = cupsGetOption("admin-group", nOptions, pOptions);
    AccessOptions.pszLocalSocket = cupsGetOption("local-socket", nOptions, pOptions);
    const tagSERVER_ACCESS Access = DecideServerAccess(AccessOptions);
    if (!Access.bValid) {
        std::fprintf(stderr, "%s: %s\n", kAppName, Access.strError.c_str());
        return nullptr;
    }
    tagCLIENT_LIMITS Limits;
    if (std::string strWhy; !ParseClientLimits(nOptions, pOptions, &Limits, &strWhy)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, strWhy.c_str());
        return nullptr;
    }
    const char* pszSpool = cupsGetOption("spool-directory", nOptions, pOptions);
    const std::string strSpool = pszSpool != nullptr ? pszSpool : g_strDefaultSpool;
    const char* pszLog = cupsGetOption("log-file", nOptions, pOptions);
    const pappl_loglevel_t eLogLevel = ParseLogLevel(cupsGetOption("log-level", nOptions, pOptions));
    const char* pszState = cupsGetOption("state-file", nOptions, pOptions);
    g_Settings.strStateFile = pszState != nullptr ? pszState : DefaultStateFile();
    const char* pszTls = cupsGetOption("tls", nOptions, pOptions);
    const bool bNoTls = pszTls != nullptr && (std::strcmp(pszTls, "no") == 0 || std::strcmp(pszTls, "off") == 0);

    // DNSSD_HOST: the service is announced under the host's name, so that
    // two servers on one network are told apart by where they run.
    pappl_soptions_t eOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_DNSSD_HOST;
    if (bNoTls)
        eOptions |= PAPPL_SOPTIONS_NO_TLS;
    else
        eOptions |= PAPPL_SOPTIONS_WEB_TLS;

    pappl_system_t* pSystem = papplSystemCreate(eOptions, "V93m Printer Application", nPort, "_print,_universal",
                                                strSpool.c_str(), pszLog != nullptr ? pszLog : (g_bListDriversOnly ? "/dev/null" : "-"), eLogLevel,
                                                nullptr, false);
    if (pSystem == nullptr)
        return nullptr;
    SetPrinterStateSystem(pSystem);
    if (!Access.strAdminGroup.empty())
        papplSystemSetAdminGroup(pSystem, Access.strAdminGroup.c_str());
    // A change needs an administrator; printing does not (see
    // app/AdminAuth.h for why a callback, not an auth service).
    if (!Access.strAuthService.empty()) {
        g_AdminAuth.strPamService = Access.strAuthService;
        g_AdminAuth.strAdminGroup = Access.strAdminGroup;
        g_AdminAuth.ServerUid = geteuid();
        papplSystemSetAuthCallback(pSystem, "Basic", AdminAuthCallback, &g_AdminAuth);
    }
    // The TCP listeners (none for a private server; the main loop adds the
    // local socket itself). "*" is every address, which PAPPL spells null.
    if (!g_bListDriversOnly) {
        for (const std::string& strHost : Access.ListenHosts) {
            const char* pszHost = strHost == "*" ? nullptr : strHost.c_str();
            if (!papplSystemAddListeners(pSystem, pszHost)) {
                std::fprintf(stderr, "%s: Unable to listen on %s:%d.\n", kAppName, strHost.c_str(), nPort);
                papplSystemDelete(pSystem);
                return nullptr;
            }
        }
        for (const std::string& strHost : Access.OptionalHosts)
            (void)papplSystemAddListeners(pSystem, strHost.c_str());
    }
    // The public local socket, once the TCP listeners are there.
    if (Access.bLocalGate && g_PapplSocketAside.IsActive()) {
        const std::string strPath =
            Access.strLocalSocket.empty() ? g_PapplSocketAside.DefaultPath() : Access.strLocalSocket;
        std::string strError;
        if (!g_Gate.Start(strPath, nPort, &strError)) {
            std::fprintf(stderr, "%s: %s\n", kAppName, strError.c_str());
            papplSystemDelete(pSystem);
            return nullptr;
        }
        g_AdminAuth.pGate = &g_Gate;
        papplLog(pSystem, PAPPL_LOGLEVEL_INFO, "Local socket \"%s\": administration by root, this user and the group %s.",
                 strPath.c_str(), Access.strAdminGroup.c_str());
    }
    papplSystemSetFooterHTML(pSystem, kFooterHtml);
    AddWebStrings(pSystem);

    int nDrivers = 0;
    pappl_pr_driver_t* pDrivers = AppDrivers(&nDrivers);
    // GuardPrinterHomePage: the printer page's actions need an administrator.
    papplSystemSetPrinterDrivers(pSystem, nDrivers, pDrivers, AutoAddCallback, GuardPrinterHomePage, DriverCallback,
                                 nullptr);
    papplSystemAddMIMEFilter(pSystem, "application/pdf", "image/pwg-raster", PrintPdfCallback, nullptr);
    RegisterImageFilters(pSystem);

    // The state file holds the printers and the settings made through the
    // web interface; it is loaded once and written on every change.
    if (access(g_Settings.strStateFile.c_str(), R_OK) == 0)
        papplSystemLoadState(pSystem, g_Settings.strStateFile.c_str());
    papplSystemSetSaveCallback(pSystem, SaveState, &g_Settings);
    // No client fills the spool or holds the server's threads
    // (app/ClientLimits.h).
    if (!g_bListDriversOnly)
        StartClientLimits(pSystem, Limits, strSpool);
    // One job at a time per printer, first in, first out (app/JobGate.h);
    // once a second it also resumes the queue loaded from the state file.
    SetGateStopCallback(StopNow);
    papplSystemAddTimerCallback(pSystem, 0, 1, GateTick, nullptr);
    return pSystem;
}

void Usage(void*)
{
    std::printf(
        "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
        "\n"
        "The V93m dye-sublimation photo printers as IPP Everywhere printers.\n"
        "\n"
        "Sub-commands:\n"
        "  server                  Run the printer application (web interface and IPP).\n"
        "  add PRINTER             Add a printer: -v DEVICE-URI -m v93m.\n"
        "  delete                  Delete a printer (-d PRINTER).\n"
        "  devices                 List the printers that are connected (usb:, v93memu:).\n"
        "  drivers                 List the drivers (v93m).\n"
        "  printers                List the printers that were added.\n"
        "  submit FILE             Print a file (JPEG, PNG, PDF, PWG or Apple raster).\n"
        "  status                  Show the application's status.\n"
        "  jobs, cancel, default, modify, options, autoadd, shutdown\n"
        "\n"
        "Options:\n"
        "  -d PRINTER              The printer (add, delete, submit, ...).\n"
        "  -m v93m                 The driver (add).\n"
        "  -v DEVICE-URI           usb://... for the real printer, or the emulated printer\n"
        "                          (server run with V93M_EMULATOR=1 V93M_EMULATOR_ROOT=DIR):\n"
        "                          v93memu:/?scenario=DIR/scenario.json&record=DIR/rec\n"
        "  -n COPIES               Copies (submit).\n"
        "  -o NAME=VALUE           An option: for submit, a job attribute:\n"
        "                            media=na_index-4x6_4x6in|na_5x7_5x7in|na_index-4x6-ext_6x8in|...\n"
        "                            print-quality=normal|high  media-type=photographic-glossy|...\n"
        "                            print-rendering-intent=auto|perceptual|relative\n"
        "                            v93m-finish=glossy|matte  v93m-brightness=-100..100  ...\n"
        "                          for server:\n"
        "                            server-port=N (8093)  listen-hostname=HOST|* (loopback)\n"
        "                            sharing=yes (every address; changes need an admin's password)\n"
        "                            private-server=true (local socket only)\n"
        "                            auth-service=PAM-SERVICE (login)  admin-group=GROUP (lpadmin)\n"
        "                            local-socket=PATH (where the sub-commands look)\n"
        "                            spool-directory=DIR  state-file=FILE  log-file=FILE|-\n"
        "                            log-level=debug|info|warn|error  tls=no\n"
        "                            max-job-size=MB (256)  max-clients=N (64)\n"
        "                            request-timeout=SECONDS (20)\n"
        "  -u URI                  Talk to the server at this ipp:// URI.\n"
        "  --help, --version\n"
        "\n"
        "Try it without a printer:\n"
        "  V93M_EMULATOR=1 V93M_EMULATOR_ROOT=/tmp/v93m-record %s server -o tls=no &\n"
        "  %s add -d V93m -m v93m -v 'v93memu:/?record=/tmp/v93m-record'\n"
        "  %s submit -d V93m -o media=na_index-4x6_4x6in photo.jpg\n"
        "The sheet's preview is then /tmp/v93m-record/job-1/sheet-1.png; the web\n"
        "interface is at http://localhost:8093/.\n",
        kAppName, kAppName, kAppName, kAppName);
}

} // namespace

int main(int argc, char* argv[])
{
    // Sheet-sized buffers come from the system and go back to it when
    // freed, so a server printing for days keeps the footprint of one sheet
    // (the C library would otherwise keep them in its heap after the first).
    (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // PAPPL's schemes (usb:) first: PAPPL adds none once another is there.
    RegisterPapplDeviceSchemes();
    RegisterEmuDeviceScheme();
    g_bListDriversOnly = argc > 1 && std::strcmp(argv[1], "drivers") == 0;
    int nDrivers = 0;
    pappl_pr_driver_t* pDrivers = AppDrivers(&nDrivers);
    g_strDefaultSpool = DefaultSpoolDir();
    if (std::string strError; !g_PapplSocketAside.Prepare(argc, argv, &strError)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, strError.c_str());
        return 1;
    }
    // PAPPL 1.3.1 ends every web page with the footer and dereferences it:
    // without one the server dies on the first page it serves.
    const int nStatus = papplMainloop(argc, argv, kVersion, kFooterHtml, nDrivers, pDrivers, AutoAddCallback,
                                      DriverCallback, nullptr, nullptr, MakeSystem, Usage, nullptr);
    g_Gate.Stop();
    return nStatus;
}
