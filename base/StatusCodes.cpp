#include "base/StatusCodes.h"

#include <cstdio>
#include <cstring>

#include "base/Util0.h"

static_assert(kStatusMessageSize >= kMaxMessageSize, "room for every message of the table");

EPrinterReason ReasonForStatus(unsigned long dwStatus)
{
    switch (dwStatus) {
    // Paper
    case kStatusPaperMissing: case 0x8: case 0x8000: case 0x10008000:
    case 0x400: case 0x401: case 0x402:
        return EPrinterReason::MediaEmpty;
    case kStatusPaperMismatch: case 0x100FE: case 0x600:
        return EPrinterReason::MediaNeeded;
    // Ribbon
    case kStatusRibbonMissing: case 0x80204: case kStatusRibbonMismatch:
    case 0x200: case 0x201: case 0x202: case 0x204: case 0x205:
        return EPrinterReason::MarkerSupplyMissing;
    case kStatusRibbonEmpty: case 0x80104: case 0x80303: case 0x300: case 0x301:
        return EPrinterReason::MarkerSupplyEmpty;
    // Cover and door
    case 0x50001: case 0x50101:
        return EPrinterReason::DoorOpen;
    case 0x100: case 0x101:
        return EPrinterReason::CoverOpen;
    default:
        break;
    }
    // Paper jams: 0x30000, 0x3000F and 0x30100..0x30A00, and the four-digit
    // jam codes 0x500..0x504.
    if (dwStatus == 0x3000F || (dwStatus >= 0x30000 && dwStatus <= 0x30A00 && (dwStatus & 0xFF) == 0))
        return EPrinterReason::MediaJam;
    if (dwStatus >= 0x500 && dwStatus <= 0x504)
        return EPrinterReason::MediaJam;
    return EPrinterReason::None;
}

void GetStatusMessage(unsigned long dwStatus, char* pszMessage)
{
    if (pszMessage == nullptr)
        return;
    GetErrorString(dwStatus, pszMessage);
    if (pszMessage[0] != '\0' || dwStatus == kStatusOk || dwStatus == kStatusCanceled)
        return;
    if (dwStatus == kStatusBadPage)
        std::snprintf(pszMessage, kStatusMessageSize, "Page format not supported (24-bit RGB needed).");
    else if (dwStatus == kStatusTooManyCopies)
        std::snprintf(pszMessage, kStatusMessageSize, "Too many copies: at most 9999 a page.");
    else
        std::snprintf(pszMessage, kStatusMessageSize, "Printer error 0x%lX.", dwStatus);
}
