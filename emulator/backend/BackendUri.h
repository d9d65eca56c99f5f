#pragma once

#include <string>

// The device URI of the emulator backend:
//
//   v93memu:/?scenario=/abs/scenario.json&record=/abs/record-dir
//
// Both parameters are optional: without a scenario the emulated printer is
// healthy, without a record directory nothing is written. Values may be
// percent-encoded (%20 for a blank). Only absolute paths without "." or ".."
// segments are accepted, so a URI cannot point the backend somewhere its
// author did not spell out.
struct tagEMU_BACKEND_URI {
    std::string strScenario;  // empty: the built-in healthy printer
    std::string strRecordDir; // empty: no recording
};

// The scheme, which is also the backend's file name under backend/.
inline constexpr const char* kEmuUriScheme = "v93memu";

// Parses and checks a device URI. Returns true and fills *pUri when it is
// valid; otherwise returns false and puts a one-line reason in *pstrError.
// Either pointer may be null.
bool ParseEmuBackendUri(const char* pszUri, tagEMU_BACKEND_URI* pUri, std::string* pstrError);

// True for a CUPS job id (decimal digits only, 1 to 10 of them); it names the
// job's record subdirectory, so nothing else is allowed in it.
bool IsValidJobId(const char* pszJobId);
