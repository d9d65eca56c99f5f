#pragma once

#include <string>

// The device URIs a printer may be created with: the printer's own
// connection, usb:, and the emulated printer's v93memu: (which
// CheckEmuDeviceUri, app/EmuDevice.h, checks further: the scheme must be
// on and its files under the emulator's root). PAPPL also offers file:
// (a client would name any path the server then writes), socket: and
// dnssd:/ipp: (the server's jobs sent to any host): refused, whoever asks.
// PAPPL 1.3.1 asks the driver callback before every printer it creates
// (papplPrinterCreate, for Create-Printer, the "add" sub-command, the web
// form and the saved state alike), which is where this is checked.
// False with the reason in *pstrWhy.
bool IsDeviceUriAllowed(const char* pszUri, std::string* pstrWhy);
