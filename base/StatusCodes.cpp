#include "base/StatusCodes.h"

#include <cstdio>
#include <cstring>

#include "base/StatusTable.h"
#include "base/Util0.h"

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

EPrinterReason ReasonForStatus(unsigned long dwStatus)
{
    const tagMSG_TABLE_ROW* pRow = FindStatusRow(dwStatus);
    return pRow != nullptr ? pRow->eReason : EPrinterReason::None;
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
