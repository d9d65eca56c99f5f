#pragma once

#include <pappl/pappl.h>

#include <string>

// The emulated printer as a PAPPL device scheme, running the project's
// printer emulator in the application's own process:
//
//   v93memu:/?scenario=/abs/scenario.json&record=/abs/dir
//
// The same URI form as the emulator's CUPS backend; both parameters are
// optional. It is for tests and demonstrations, so it exists only where it
// is asked for: the scheme is registered only when the environment has
// V93M_EMULATOR=1, and the files it reads and writes (the scenario and the
// recordings) must lie under the directory V93M_EMULATOR_ROOT names; a URI
// naming another directory is refused with a message saying so, and
// without V93M_EMULATOR_ROOT only the bare "v93memu:/" (a healthy printer,
// nothing recorded) is accepted.
//
// Every device open starts an emulated printer from the scenario file (read
// again, so a test may change the printer between jobs). Each job records
// into DIR/job-<id>/ exactly as the spawn-mode emulator records
// (transcript, sheet formats, planes, PNG previews, summary), also when
// PAPPL keeps the device open for jobs queued back to back; the status
// queries between jobs are not recorded. The prints a job takes off the
// ribbon stay taken for as long as the application runs: the next job's
// printer (of the same device URI) has that many fewer prints left.

inline constexpr const char* kEmuScheme = "v93memu";
// The environment variables that turn the scheme on and name its root.
inline constexpr const char* kEmuEnableVar = "V93M_EMULATOR";
inline constexpr const char* kEmuRootVar = "V93M_EMULATOR_ROOT";

// Registers the scheme with PAPPL (once, before the system runs) when the
// environment asks for it; true when it did.
bool RegisterEmuDeviceScheme();

// Tells an emulator device which job it prints, so that it records into
// that job's directory. Does nothing for a device of another scheme (the
// URI tells).
void EmuDeviceSetJob(pappl_device_t* pDevice, const char* pszDeviceUri, int nJobId);

// For a URI of the emulator scheme: whether the scheme is on and the URI
// names only files under the configured root; false with the reason in
// *pstrError. True for a URI of any other scheme.
bool CheckEmuDeviceUri(const char* pszUri, std::string* pstrError);

// Whether a path lies under the root directory (both resolved through
// their symbolic links; the path itself need not exist yet). False for an
// empty root.
bool IsPathUnderRoot(const std::string& strPath, const std::string& strRoot);
