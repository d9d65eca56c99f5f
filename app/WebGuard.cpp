#include "app/WebGuard.h"

// PAPPL 1.3.1's printer home page: a private function, exported by the
// library (_PAPPL_PRIVATE is default visibility), declared in
// pappl/printer-private.h, which is not installed.
extern "C" void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);

namespace {

bool GuardedHome(pappl_client_t* pClient, void* pData)
{
    // papplClientHTMLAuthorize answers the client itself when it refuses.
    if (papplClientGetMethod(pClient) == HTTP_STATE_POST && !papplClientHTMLAuthorize(pClient))
        return true;
    _papplPrinterWebHome(pClient, static_cast<pappl_printer_t*>(pData));
    return true;
}

} // namespace

void GuardPrinterHomePage(pappl_printer_t* pPrinter, void*)
{
    char szPath[256];
    papplPrinterGetPath(pPrinter, "", szPath, sizeof(szPath));
    papplSystemAddResourceCallback(papplPrinterGetSystem(pPrinter), szPath, "text/html", GuardedHome, pPrinter);
}
