#pragma once

#include <pappl/pappl.h>

// The printer's home page in the web interface, with its POST actions
// guarded. PAPPL 1.3.1's page (_papplPrinterWebHome, pappl/printer-webif.c)
// carries out "pause-printer", "resume-printer", "hold-new-jobs",
// "release-held-new-jobs", "identify-printer" and "print-test-page" for any
// client with a valid form token, and the token comes with the page, which
// everyone may read: it never asks papplClientHTMLAuthorize. Here a POST
// needs an administrator (app/AdminAuth.h) and is then handed to PAPPL's
// own page; a GET is PAPPL's page as it is.
//
// The printer-creation callback of papplSystemSetPrinterDrivers: PAPPL
// calls it in papplPrinterCreate (pappl/printer.c) before it adds the
// printer's web pages, and papplSystemAddResourceCallback keeps the first
// resource of a path (add_resource, pappl/resource.c), so this page takes
// the place of PAPPL's. PAPPL removes it with the printer's other pages.
void GuardPrinterHomePage(pappl_printer_t* pPrinter, void* pData);
