/*
 * Turns job status codes into their status-table row, printer state reason and text for people,
 * falling back to texts of its own for codes the table has no text for.
 */
#include "base/StatusCodes.h"

#include <cstdio>
#include <cstring>

#include "base/StatusTable.h"
#include "base/Util0.h"

// GetErrorString writes table text into the caller's buffer of kStatusMessageSize bytes, so the
// longest table message must fit.
static_assert(kStatusMessageSize >= kMaxMessageSize, "room for every message of the table");

const tagMSG_TABLE_ROW* FindStatusRow(unsigned long dwStatus)
{
    if (dwStatus == kMsgTableEnd)
        return nullptr;
    for (const tagMSG_TABLE_ROW& row : MSG_TABLE_ROLL_TYPE)
        if (row.dwCode == dwStatus)
            return &row;
    return nullptr;
}

EPrinterReason ReasonForStatus(EJobStatus eStatus)
{
    const tagMSG_TABLE_ROW* pRow = FindStatusRow(ToRaw(eStatus));
    return pRow != nullptr ? pRow->eReason : EPrinterReason::None;
}

void GetStatusMessage(EJobStatus eStatus, char* pszMessage)
{
    if (pszMessage == nullptr)
        return;
    GetErrorString(ToRaw(eStatus), pszMessage);
    // An empty string means the table gave no text; success and cancellation keep it empty, as a
    // cancelled job ends quietly.
    if (pszMessage[0] != '\0' || eStatus == kStatusOk || eStatus == kStatusCanceled)
        return;
    if (eStatus == kStatusBadPage)
        std::snprintf(pszMessage, kStatusMessageSize, "Page format not supported (24-bit RGB needed).");
    else if (eStatus == kStatusTooManyCopies)
        std::snprintf(pszMessage, kStatusMessageSize, "Too many copies: at most 9999 a page.");
    else
        std::snprintf(pszMessage, kStatusMessageSize, "Printer error 0x%lX.", ToRaw(eStatus));
}
