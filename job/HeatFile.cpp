/*
 * Picks the heat file for a sheet. Ribbon codes with a versioned name get a start version from the
 * code and a finish from quality and media. The search then walks down the versions until a name
 * opens as a regular file. Other codes get a fixed name chosen by quality alone.
 */
#include "job/HeatFile.h"

#include <cstdio>

#include "base/PrinterCodes.h"
#include "base/Util0.h"

unsigned char HeatVersionChar(unsigned short wRibbonCode)
{
    // Ribbon code 0x104C: the low six bits are 12, so 12 + 87 gives 'c'.
    unsigned v = wRibbonCode & 0x3F;
    return static_cast<unsigned char>(v <= 9 ? '0' + v : v + 87);
}

unsigned char NextHeatVersionChar(unsigned char chVersion)
{
    if (chVersion == 't')
        return 0;
    if (chVersion == '0')
        return 't';
    if (chVersion == 'a')
        return '9';
    // From 'c' the walk tries c, b, a, 9 down to 0, then t, then stops; a start above 't' walks
    // down only as far as 't'.
    return static_cast<unsigned char>(chVersion - 1);
}

char HeatFinishChar(unsigned char byPrintQuality, unsigned char byMediaType)
{
    switch (byMediaType) {
    case kMediaLuster: return 'r';
    case kMediaMetallic: return 'm';
    case kMediaHighGloss: return 'h';
    default: return (byPrintQuality & 0x0F) == 1 ? 'q' : 't';
    }
}

std::string MakeVersionedHeatName(unsigned char chVersion, char chFinish, bool bAlternate)
{
    std::string strName = "hea";
    strName += static_cast<char>(chVersion);
    strName += chFinish;
    strName += "cro";
    if (bAlternate)
        strName += '1';
    strName += ".bin";
    return strName;
}

std::string MakeFixedHeatName(unsigned char byPrintQuality)
{
    return (byPrintQuality & 0x0F) == 1 ? "heatqhro.bin" : "heatthro.bin";
}

std::string FindHeatFilePath(const char* pszDirectory, unsigned short wRibbonCode,
                             unsigned char byPrintQuality, unsigned char byMediaType, bool bAlternate)
{
    std::string strDir = pszDirectory != nullptr ? pszDirectory : "";
    if (!HasVersionedHeatName(wRibbonCode))
        return strDir + "/" + MakeFixedHeatName(byPrintQuality);

    const char chFinish = HeatFinishChar(byPrintQuality, byMediaType);
    for (unsigned char chVersion = HeatVersionChar(wRibbonCode); chVersion != 0;
         chVersion = NextHeatVersionChar(chVersion)) {
        std::string strPath = strDir + "/" + MakeVersionedHeatName(chVersion, chFinish, bAlternate);
        // Only a regular file counts: a FIFO would block the open.
        if (FILE* pFile = OpenRegularFileForReading(strPath.c_str())) {
            // The file is opened only to prove the name exists; the heating code reopens the path
            // to read it.
            std::fclose(pFile);
            return strPath;
        }
    }
    return std::string();
}
