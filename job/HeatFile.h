#pragma once

#include <string>

// Naming of the heat files in the table directory.

// Version character of a ribbon code: its low six bits v as '0' + v up to
// 9, then the character code v + 87 ('a' for 10, 'z' for 35, 0x7B-0x96
// above).
unsigned char HeatVersionChar(unsigned short wRibbonCode);

// The version character tried after chVersion when no file carries it:
// '0' goes on to 't', 'a' to '9', any other one step down. 0 when 't'
// was the last one to try.
unsigned char NextHeatVersionChar(unsigned char chVersion);

// Finish character: 'q' for quality 1 (low four bits), else 't'; the
// luster, metallic and high-gloss media replace it with 'r', 'm' and 'h'.
char HeatFinishChar(unsigned char byPrintQuality, unsigned char byMediaType);

// True when the ribbon code takes a versioned name (top four bits 0 or 1).
inline bool HasVersionedHeatName(unsigned short wRibbonCode) { return (wRibbonCode >> 12) <= 1; }

// "hea" + version + finish + "cro" + ("1" with the alternate bit) + ".bin".
std::string MakeVersionedHeatName(unsigned char chVersion, char chFinish, bool bAlternate);

// "heatqhro.bin" for quality 1 (low four bits), else "heatthro.bin".
std::string MakeFixedHeatName(unsigned char byPrintQuality);

// The heat file path for the sheet, or an empty string when the version
// search finds no file. The fixed name is returned without looking for it.
std::string FindHeatFilePath(const char* pszDirectory, unsigned short wRibbonCode,
                             unsigned char byPrintQuality, unsigned char byMediaType, bool bAlternate);
