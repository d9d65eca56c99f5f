// Heating table upload of one sheet: finding the heat file and sending the
// image built from it.
#include "job/OneJob.h"

#include <new>
#include <string>
#include <vector>

#include "imaging/TableDir.h"
#include "job/HeatFile.h"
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
    if (strPath.empty())
        return false;

    const unsigned short wPlaneFlags = m_JobProperty.byEnableMatte == 1 ? 0xC7 : 0x87;
    const bool bPlane64 = true;
    const unsigned short wExtraFlags = 2;

    unsigned long dwNeeded = 0;
    GetInsillicaHeatData(strPath.c_str(), nullptr, 0, &dwNeeded, wPlaneFlags, bPlane64, wExtraFlags);
    // An image the upload cannot carry is not built at all.
    if (dwNeeded == 0 || dwNeeded > kMaxHeatingImage)
        return false;

    std::vector<unsigned char> Image(dwNeeded, 0);
    unsigned long dwFilled = 0;
    bool bResult = GetInsillicaHeatData(strPath.c_str(), Image.data(), dwNeeded, &dwFilled, wPlaneFlags,
                                        bPlane64, wExtraFlags);
    // The fill pass must have built the image the size pass measured (a
    // file replaced in between could ask for more and leave it unwritten).
    if (bResult && dwFilled == dwNeeded) {
        Progress("Sending the heating table");
        bResult = m_pCmd->DoCmdSendData(CMD_HEATING_DATA, Image.data(), static_cast<unsigned short>(dwNeeded),
                                        false) == RC_READ_OK;
    } else {
        bResult = false;
    }
    return bResult;
}
