/*
 * Keeps the ribbon each printer last reported in its CPrinterState, under ReportMutex, and turns a
 * job request's media into a refusal reason when that ribbon cannot print them. Both ribbon calls
 * go through PrinterState, so a printer that has left the system reads as None and a note about it
 * is dropped.
 */
#include "app/RibbonCheck.h"

#include <mutex>

#include "app/PrinterState.h"

void NoteReportedRibbon(pappl_printer_t* pPrinter, ERibbonKind eRibbon)
{
    // A null state means the printer was deleted or never added: nothing is recorded.
    if (std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter)) {
        std::lock_guard<std::mutex> Lock(pState->ReportMutex);
        pState->eReportedRibbon = eRibbon;
    }
}

ERibbonKind ReportedRibbon(pappl_printer_t* pPrinter)
{
    std::shared_ptr<CPrinterState> pState = PrinterState(pPrinter);
    if (pState == nullptr)
        return ERibbonKind::None;
    std::lock_guard<std::mutex> Lock(pState->ReportMutex);
    return pState->eReportedRibbon;
}

std::string MediaRefusal(ERibbonKind eRibbon, ipp_t* pRequest)
{
    if (eRibbon == ERibbonKind::None || pRequest == nullptr)
        return "";
    const char* pszName = nullptr;
    int nWidth = 0, nLength = 0;
    // "media" wins over "media-col": when both are sent, media-col is not read at all.
    if (ipp_attribute_t* pMedia = ippFindAttribute(pRequest, "media", IPP_TAG_ZERO)) {
        pszName = ippGetString(pMedia, 0, nullptr);
    } else if (ipp_attribute_t* pCol = ippFindAttribute(pRequest, "media-col", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* pMediaCol = ippGetCollection(pCol, 0);
        if (ipp_attribute_t* pSizeName = ippFindAttribute(pMediaCol, "media-size-name", IPP_TAG_ZERO))
            pszName = ippGetString(pSizeName, 0, nullptr);
        if (ipp_attribute_t* pSize = ippFindAttribute(pMediaCol, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* pSizeCol = ippGetCollection(pSize, 0);
            nWidth = ippGetInteger(ippFindAttribute(pSizeCol, "x-dimension", IPP_TAG_INTEGER), 0);
            nLength = ippGetInteger(ippFindAttribute(pSizeCol, "y-dimension", IPP_TAG_INTEGER), 0);
        }
        if (pszName == nullptr && (nWidth <= 0 || nLength <= 0))
            return "";
    } else {
        return "";
    }
    // Media the printer does not have at all are PAPPL's to refuse (they
    // are not in media-supported); this is about the ribbon only.
    const tagAPP_MEDIA* pMedia = pszName != nullptr ? FindAppMediaByName(pszName) : nullptr;
    // The name is tried first; the size is used only when there is no name or it matches no media.
    if (pMedia == nullptr && nWidth > 0 && nLength > 0)
        pMedia = FindAppMediaBySize(nWidth, nLength);
    if (pMedia == nullptr)
        return "";
    char szWhy[256] = {};
    // A null layout means the ribbon cannot print these media; ChooseLayout's reason in szWhy
    // becomes the refusal.
    if (ChooseLayout(pszName, nWidth, nLength, eRibbon, szWhy, sizeof(szWhy)) != nullptr)
        return "";
    return szWhy;
}
