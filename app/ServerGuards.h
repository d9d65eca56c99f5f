#pragma once

#include <pappl/pappl.h>

#include <string>

#include "app/ClientLimits.h"

// What keeps the server up and within its limits whatever its clients send
// and however the machine is set up, where PAPPL 1.3.1 offers no hook of
// its own. Built into the program only (not the library the unit tests
// link), because it works by interposing a few libcups and avahi functions
// that libpappl calls (app/ServerGuards.cpp says which and why); each
// passes every call it does not concern on to the library unchanged.

// Registers PAPPL's own device schemes (usb, file, socket, dnssd, snmp).
// PAPPL 1.3.1 registers them only when no scheme was registered before
// (device.c: papplDeviceList, papplDeviceOpen and papplDeviceIsSupported
// add them while the list is empty), so a scheme of the application's
// registered first would take usb: away. Call it before adding one.
void RegisterPapplDeviceSchemes();

// Keeps the server's clients within Limits (app/ClientLimits.h): the
// number of clients, the time a request may take to arrive, the size of a
// document and the spool space; and makes job-k-octets-supported,
// jpeg-k-octets-supported and pdf-k-octets-supported report the size limit.
// Call once, on the system that will run.
void StartClientLimits(pappl_system_t* pSystem, const tagCLIENT_LIMITS& Limits, const std::string& strSpoolDir);
