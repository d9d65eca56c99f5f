#pragma once

#include <cstdint>

#include "base/Bitmap.h"
#include "imaging/CSaturation.h"
#include "imaging/MapTable.h"

// Front end of the picture adjustments: turns signed slider values (by
// default -100..100, 0 neutral) into the byte curve parameters of the tone
// curves and the saturation (128 neutral) and applies them to a 24-bit
// blue-green-red image.
class CTableMaping {
public:
    CTableMaping();
    ~CTableMaping();

    CTableMaping(const CTableMaping&) = delete;
    CTableMaping& operator=(const CTableMaping&) = delete;

    // Used by the print sequence.
    void SetBrightTable(int nValue);
    void SetContrastTable(int nValue);
    void SetColorBalanceTable(int nValue, unsigned char byChannel);
    // Gamma nValue / 100 (100 is 1.0). A setting of 0 or below gives the
    // neutral gamma 1.0.
    void SetGammaTableByfloat(int nValue);
    bool MapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst);
    // For a red-green-blue image: exchanges each pixel's red and blue (into
    // blue, green, red order) and maps it through the curves, in one pass;
    // the same bytes as swapping first and MapTableImage after. False, and
    // the image left alone, when the descriptors do not qualify.
    bool SwapAndMapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst);
    bool SetSaturateTable(int nValue);
    int ApplySaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst);

    // The rest of the interface.
    void SetGammaTable(int nValue);
    void ResetAllTable();
    unsigned char GetRealBright(int nValue);
    unsigned char GetRealContrast(int nValue);
    unsigned char GetRealGamma(int nValue);
    unsigned char GetRealColorBalance(int nValue, unsigned char byChannel);
    int GetSliderBright(unsigned char byParam);
    int GetSliderContrast(unsigned char byParam);
    int GetSliderGamma(unsigned char byParam);
    int GetSliderColorB(unsigned char byParam, unsigned char byChannel);
    bool SetBrightSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp);
    bool SetContrastSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp);
    bool SetGammaSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp);
    bool SetSaturateSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp);
    bool SetColorBalanceSlider(int nMin, int nMax, unsigned char byChannel,
                               unsigned char byDown, unsigned char byUp);
    unsigned char GetRealValue(int nValue, int nMin, int nMax, unsigned char byLow,
                               unsigned char byHigh);
    int GetSliderValue(unsigned char byParam, int nMin, int nMax, unsigned char byLow,
                       unsigned char byHigh);

    // Read access for tests.
    const CMapingTable& GetMapingTable() const { return m_MapingTable; }
    const CSaturation& GetSaturation() const { return m_Saturation; }

private:
    static bool SetSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp,
                          int& nMinOut, int& nMaxOut, unsigned char& byLowOut,
                          unsigned char& byHighOut);

    CMapingTable m_MapingTable;
    CSaturation m_Saturation;

    int m_nBrightMin, m_nBrightMax;
    int m_nContrastMin, m_nContrastMax;
    int m_nGammaMin, m_nGammaMax;
    int m_nRedMin, m_nRedMax;
    int m_nGreenMin, m_nGreenMax;
    int m_nBlueMin, m_nBlueMax;

    unsigned char m_byBrightLow, m_byBrightHigh;
    unsigned char m_byContrastLow, m_byContrastHigh;
    unsigned char m_byGammaLow, m_byGammaHigh;
    unsigned char m_byRedLow, m_byRedHigh;
    unsigned char m_byGreenLow, m_byGreenHigh;
    unsigned char m_byBlueLow, m_byBlueHigh;

    int m_nSaturateMin;
    int m_nSaturateMax;
    unsigned char m_bySaturateLow;
    unsigned char m_bySaturateHigh;
};
