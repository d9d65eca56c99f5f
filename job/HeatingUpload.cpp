// Heating table upload of one sheet: finding the heat file and sending the
// image built from it.
#include "job/OneJob.h"

#include <new>
#include <string>
#include <vector>

#include "base/PrinterCodes.h"
#include "imaging/TableDir.h"
#include "job/HeatFile.h"
#include "job/HeatSelection.h"
#include "protocol/PrtCmd.h"

namespace {

// The upload length travels in a 16-bit field that also counts the
// 3 bytes after the length, so 65,532 bytes is the largest image.
constexpr unsigned long kMaxHeatingImage = 0xFFFC;

} // namespace

bool COneJob::SendHeatingTableForRoller()
{
    // The heat file's directory and the upload image are allocated here; a
    // failure to get them stops the sheet (m_bNoMemory) rather than escape.
    try {
        return SendHeatingTable();
    } catch (const std::bad_alloc&) {
        m_bNoMemory = true;
        return false;
    }
}

bool COneJob::SendHeatingTable()
{
    bool bAlternate = false;
    if (HasVersionedHeatName(m_wRibbonCode))
        bAlternate = QueryAlternateBit();
    const std::string strPath = FindHeatFilePath(GetTableDirectory(), m_wRibbonCode, m_JobProperty.byPrintQuality,
                                                 m_JobProperty.byMediaType, bAlternate);
    if (strPath.empty()) {
        const std::string strFirst = MakeVersionedHeatName(HeatVersionChar(m_wRibbonCode),
                                                           HeatFinishChar(m_JobProperty.byPrintQuality,
                                                                          m_JobProperty.byMediaType),
                                                           bAlternate);
        // Without any heat file installed the printer's own heating is the
        // normal way: said on the debug channel only.
        if (HasTablesOfKind(GetTableDirectory(), "hea"))
            Warn("No heating table file %s (nor an older version of it) in %s: the printer's own heating is used",
                 strFirst.c_str(), GetTableDirectory());
        else
            m_pSink->Debug(("No heating table files in " + std::string(GetTableDirectory()) + " (looked for " +
                            strFirst + "): the printer's own heating is used")
                               .c_str());
        return false;
    }

    const unsigned short wPlaneFlags = PlaneFlagsForFinish(m_JobProperty.byEnableMatte);
    const bool bPlane64 = kSheetNeedsPlane64;
    const unsigned short wExtraFlags = kSheetExtraFlags;

    unsigned long dwNeeded = 0;
    GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, wPlaneFlags, bPlane64, wExtraFlags);
    // An image the upload cannot carry is not built at all.
    if (dwNeeded == 0 || dwNeeded > kMaxHeatingImage) {
        if (!HasTablesOfKind(GetTableDirectory(), "hea")) {
            m_pSink->Debug(("No heating table files in " + std::string(GetTableDirectory()) + " (looked for " +
                            strPath + "): the printer's own heating is used")
                               .c_str());
            return false;
        }
        Warn("The heating table file %s is missing, unreadable, too large or without a plane this print needs: "
             "the printer's own heating is used",
             strPath.c_str());
        return false;
    }

    std::vector<unsigned char> Image(dwNeeded, 0);
    unsigned long dwFilled = 0;
    bool bResult = GetInsillicaHeatData(strPath.c_str(), Image.data(), dwNeeded, &dwFilled, wPlaneFlags,
                                        bPlane64, wExtraFlags);
    // The fill pass must have built the image the size pass measured (a
    // file replaced in between could ask for more and leave it unwritten).
    if (bResult && dwFilled == dwNeeded) {
        Progress("Sending the heating table");
        const ELinkResult byResult =
            m_pCmd->DoCmdSendData(CMD_HEATING_DATA, Image.data(), static_cast<unsigned short>(dwNeeded), false);
        bResult = byResult == RC_READ_OK;
        if (!bResult && !IsCanceled())
            Warn("The heating table upload (0x830B) of %s failed: %s; the printer's own heating is used",
                 strPath.c_str(), StatusText(StatusOfExchange(byResult)).c_str());
    } else {
        Warn("The heating table file %s changed while it was read: the printer's own heating is used",
             strPath.c_str());
        bResult = false;
    }
    return bResult;
}
