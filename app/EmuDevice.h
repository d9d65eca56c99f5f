#pragma once

#include <pappl/pappl.h>

// The emulated printer as a PAPPL device scheme, running the project's
// printer emulator in the application's own process:
//
//   v93memu:/?scenario=/abs/scenario.json&record=/abs/dir
//
// The same URI form as the emulator's CUPS backend; both parameters are
// optional. Every device open starts a fresh emulated printer from the
// scenario file (read again, so a test may change the printer between
// jobs). A job's open records into DIR/job-<id>/ exactly as the spawn-mode
// emulator records (transcript, sheet formats, planes, PNG previews,
// summary); the status queries between jobs are not recorded.

inline constexpr const char* kEmuScheme = "v93memu";
// The device ID the emulated printer reports, as the real printer does.
inline constexpr const char* kV93mDeviceId = "MFG:Quorvane;MDL:V93m;CMD:V93m;CLS:PRINTER;";

// Registers the scheme with PAPPL (once, before the system runs).
void RegisterEmuDeviceScheme();

// Tells an emulator device which job it prints, so that it records into
// that job's directory. Does nothing for a device of another scheme (the
// URI tells) or once bytes have been sent.
void EmuDeviceSetJob(pappl_device_t* pDevice, const char* pszDeviceUri, int nJobId);
