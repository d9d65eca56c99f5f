/*
 * Decides whether a printer may be created with a device URI: usb: passes, the emulator's scheme
 * is further checked by CheckEmuDeviceUri, and anything else is refused with a reason.
 */
#include "app/DevicePolicy.h"

#include <cstring>

#include "app/EmuDevice.h"

bool IsDeviceUriAllowed(const char* pszUri, std::string* pstrWhy)
{
    if (pszUri == nullptr || *pszUri == '\0') {
        *pstrWhy = "no device URI";
        return false;
    }
    const char* pszColon = std::strchr(pszUri, ':');
    // A URI without a colon gets an empty scheme, which matches neither branch and is refused.
    const std::string strScheme = pszColon != nullptr ? std::string(pszUri, pszColon) : std::string();
    if (strScheme == "usb")
        return true;
    if (strScheme == kEmuScheme)
        return CheckEmuDeviceUri(pszUri, pstrWhy);
    *pstrWhy = "the device URI \"" + std::string(pszUri) + "\" is not a V93m's (usb:, or " + kEmuScheme +
               ": with the emulator on)";
    return false;
}
