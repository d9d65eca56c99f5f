#pragma once

#include <memory>

#include <cstdint>

// The tone curves of the picture adjustments as lookup tables of 2^depth
// 16-bit entries (depth 8 to 16; the filter uses 8). Brightness, contrast,
// gamma and a colour-balance curve per channel (0 red, 1 green, 2 blue) are
// composed into one combined curve per channel:
//   combined[c][i] = balance[c][contrast[brightness[gamma[i]]]].
// Curve parameters are bytes with 128 neutral (the identity curve).
class CMapingTable {
public:
    CMapingTable();
    ~CMapingTable();

    CMapingTable(const CMapingTable&) = delete;
    CMapingTable& operator=(const CMapingTable&) = delete;

    void Release();

    // Returns 0, or 3 when the table block cannot be obtained.
    unsigned char CreateTableData(unsigned char byBright, unsigned char byContrast,
                                  unsigned char byGamma, unsigned char byRed,
                                  unsigned char byGreen, unsigned char byBlue,
                                  unsigned char byDepth);
    // The same for red-green-blue pixels: each pixel's first and third
    // bytes are exchanged and the result mapped, in one pass.
    void MapSwappedTableToImage(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwLines,
                                unsigned long dwPixels, unsigned long dwBytesPerLine,
                                unsigned char byDepth);
    unsigned char CreatTable(uint16_t wDepth);
    void ResetAll();

    void ModifyBrightTable(unsigned char byParam);
    void ModifyContrastTable(unsigned char byParam);
    void ModifyGammaTable(unsigned char byParam);
    void ModifyGammaTable(double dGamma);
    void ModifyColorBalanceTable(unsigned char byParam, unsigned char byChannel);
    void CombineTable();

    // Maps blue-green-red pixels (3 bytes each) through the combined curves;
    // source and destination may be the same. Does nothing unless byDepth is 8.
    void MapTableToImage(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwLines,
                         unsigned long dwPixels, unsigned long dwBytesPerLine,
                         unsigned char byDepth);

    void MakeBrightnessTable(uint16_t* pTable, unsigned char byParam);
    void MakeContrastTable(uint16_t* pTable, unsigned char byParam);
    void MakeGammaTable(uint16_t* pTable, unsigned char byParam);
    void MakeGammaTable(uint16_t* pTable, double dGamma);

    // Read access for callers and tests.
    uint16_t GetBitCount() const { return m_wBitCount; }
    uint16_t GetMaxValue() const { return m_wMaxValue; }
    unsigned long GetTableSize() const { return m_nTableSize; }
    const uint16_t* GetBrightTable() const { return m_pBrightTable; }
    const uint16_t* GetContrastTable() const { return m_pContrastTable; }
    const uint16_t* GetGammaTable() const { return m_pGammaTable; }
    const uint16_t* GetColorBalanceTable(int nChannel) const { return m_pColorBalanceTable[nChannel]; }
    const uint16_t* GetCombinedTable(int nChannel) const { return m_pCombinedTable[nChannel]; }

private:
    void MapRows(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwLines,
                 unsigned long dwPixels, unsigned long dwBytesPerLine, unsigned char byDepth, bool bSwap);

    uint16_t m_wBitCount;
    uint16_t m_wMaxValue;
    unsigned long m_nTableSize;
    std::unique_ptr<uint16_t[]> m_pTableData;
    uint16_t* m_pColorBalanceTable[3];
    uint16_t* m_pBrightTable;
    uint16_t* m_pContrastTable;
    uint16_t* m_pGammaTable;
    uint16_t* m_pCombinedTable[3];
};
