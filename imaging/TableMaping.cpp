/*
 * Converts signed slider settings into byte curve parameters, where 128 is neutral, and back
 * again. It passes those bytes to the tone-curve table and the saturation object, which apply them
 * to 24-bit images once the descriptors pass the checks below. Brightness, contrast, gamma, the
 * three colour-balance channels and saturation each keep a slider range nMin..nMax and a byte
 * range byLow..byHigh. The Set...Slider methods change these ranges, and the
 * GetReal.../GetSlider... methods convert through them with GetRealValue and GetSliderValue. The
 * Set...Table calls shape the curves that MapTableImage or SwapAndMapTableImage then apply.
 */
#include "imaging/TableMaping.h"

namespace {

// A descriptor the adjustments can work on: one plane of 24-bit pixels,
// non-negative size, pixels present and lines long enough for the width.
bool IsUsable24(const tagBITMAP& bm)
{
    if (bm.bmPlanes != 1 || bm.bmBitsPixel != 24)
        return false;
    if (bm.bmWidth < 0 || bm.bmHeight < 0 || bm.bmWidthBytes < 0)
        return false;
    // An image with no rows or no columns qualifies whatever bmBits holds, once its sizes are
    // non-negative.
    if (bm.bmWidth == 0 || bm.bmHeight == 0)
        return true;
    // Integer division: a width of 10 needs bmWidthBytes of at least 30, since 29 / 3 = 9 fails.
    return bm.bmBits != nullptr && bm.bmWidthBytes / 3 >= bm.bmWidth;
}

// Both descriptors usable, of the same size, and the destination's lines
// at least as long as the line distance used for both.
bool Qualifies(const tagBITMAP& bmSrc, const tagBITMAP& bmDst, int64_t nStride, int64_t nOther)
{
    if (!IsUsable24(bmSrc) || !IsUsable24(bmDst))
        return false;
    if (bmSrc.bmHeight != bmDst.bmHeight || bmSrc.bmWidth != bmDst.bmWidth)
        return false;
    // nOther is the stride of the image that is walked by the other image's line distance; its
    // lines must be at least that long.
    return nOther >= nStride;
}

}  // namespace

// Every slider range starts at -100..100 and every byte range at the full 0..255, so slider 100
// gives byte 255 (255.5 clamped) and -100 gives 0 (-0.5 clamped).
CTableMaping::CTableMaping()
    : m_nBrightMin(-100), m_nBrightMax(100), m_nContrastMin(-100), m_nContrastMax(100),
      m_nGammaMin(-100), m_nGammaMax(100), m_nRedMin(-100), m_nRedMax(100), m_nGreenMin(-100),
      m_nGreenMax(100), m_nBlueMin(-100), m_nBlueMax(100), m_byBrightLow(0), m_byBrightHigh(255),
      m_byContrastLow(0), m_byContrastHigh(255), m_byGammaLow(0), m_byGammaHigh(255),
      m_byRedLow(0), m_byRedHigh(255), m_byGreenLow(0), m_byGreenHigh(255), m_byBlueLow(0),
      m_byBlueHigh(255), m_nSaturateMin(-100), m_nSaturateMax(100), m_bySaturateLow(0),
      m_bySaturateHigh(255)
{
}

CTableMaping::~CTableMaping() = default;

void CTableMaping::SetBrightTable(int nValue)
{
    m_MapingTable.ModifyBrightTable(GetRealBright(nValue));
}

void CTableMaping::SetContrastTable(int nValue)
{
    m_MapingTable.ModifyContrastTable(GetRealContrast(nValue));
}

void CTableMaping::SetColorBalanceTable(int nValue, unsigned char byChannel)
{
    // Channels 0, 1 and 2 use the red, green and blue ranges; any other channel changes nothing.
    if (byChannel > 2)
        return;
    m_MapingTable.ModifyColorBalanceTable(GetRealColorBalance(nValue, byChannel), byChannel);
}

void CTableMaping::SetGammaTableByfloat(int nValue)
{
    // A setting of 0 or below has no sensible curve (0 would crush every
    // value to 0 or the maximum, a negative one leaves the table range):
    // such a setting gets the neutral gamma 1.0.
    const double dGamma = nValue > 0 ? nValue / 100.0 : 1.0;
    m_MapingTable.ModifyGammaTable(dGamma);
}

void CTableMaping::SetGammaTable(int nValue)
{
    m_MapingTable.ModifyGammaTable(GetRealGamma(nValue));
}

void CTableMaping::ResetAllTable()
{
    // Only the curve tables are reset; the slider and byte ranges and the saturation table keep
    // their settings.
    m_MapingTable.ResetAll();
}

bool CTableMaping::MapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst)
{
    // The source's line distance is used for both images.
    if (!Qualifies(bmSrc, bmDst, bmSrc.bmWidthBytes, bmDst.bmWidthBytes))
        return false;
    // Qualifies has already refused negative sizes, so the casts to unsigned long keep their
    // values.
    m_MapingTable.MapTableToImage(bmSrc.bmBits, bmDst.bmBits, static_cast<unsigned long>(bmSrc.bmHeight),
                                  static_cast<unsigned long>(bmSrc.bmWidth),
                                  static_cast<unsigned long>(bmSrc.bmWidthBytes), 8);
    return true;
}

bool CTableMaping::SwapAndMapTableImage(const tagBITMAP& bmSrc, tagBITMAP& bmDst)
{
    // The same checks and the same source line distance as MapTableImage.
    if (!Qualifies(bmSrc, bmDst, bmSrc.bmWidthBytes, bmDst.bmWidthBytes))
        return false;
    m_MapingTable.MapSwappedTableToImage(bmSrc.bmBits, bmDst.bmBits, static_cast<unsigned long>(bmSrc.bmHeight),
                                         static_cast<unsigned long>(bmSrc.bmWidth),
                                         static_cast<unsigned long>(bmSrc.bmWidthBytes), 8);
    return true;
}

bool CTableMaping::SetSaturateTable(int nValue)
{
    // The slider value goes through the saturation ranges first: 50 in -100..100 over 0..255 gives
    // (0.5 * 127 + 0.5) + 128 = 192.
    return m_Saturation.MakeSaturationTable(
               GetRealValue(nValue, m_nSaturateMin, m_nSaturateMax, m_bySaturateLow, m_bySaturateHigh))
           != 0;
}

int CTableMaping::ApplySaturate(const tagBITMAP& bmSrc, tagBITMAP& bmDst)
{
    // The destination's line distance is used for both images.
    if (!Qualifies(bmSrc, bmDst, bmDst.bmWidthBytes, bmSrc.bmWidthBytes))
        return 0;
    // Height, width and line distance all come from the destination, matching the line distance
    // chosen in the check above.
    return m_Saturation.DoImageSaturation(bmSrc.bmBits, bmDst.bmBits,
                                          static_cast<unsigned long>(bmDst.bmHeight),
                                          static_cast<unsigned long>(bmDst.bmWidth),
                                          static_cast<unsigned long>(bmDst.bmWidthBytes), 3, 2, 1, 0);
}

unsigned char CTableMaping::GetRealBright(int nValue)
{
    return GetRealValue(nValue, m_nBrightMin, m_nBrightMax, m_byBrightLow, m_byBrightHigh);
}

unsigned char CTableMaping::GetRealContrast(int nValue)
{
    return GetRealValue(nValue, m_nContrastMin, m_nContrastMax, m_byContrastLow, m_byContrastHigh);
}

unsigned char CTableMaping::GetRealGamma(int nValue)
{
    return GetRealValue(nValue, m_nGammaMin, m_nGammaMax, m_byGammaLow, m_byGammaHigh);
}

unsigned char CTableMaping::GetRealColorBalance(int nValue, unsigned char byChannel)
{
    switch (byChannel) {
    case 0: return GetRealValue(nValue, m_nRedMin, m_nRedMax, m_byRedLow, m_byRedHigh);
    case 1: return GetRealValue(nValue, m_nGreenMin, m_nGreenMax, m_byGreenLow, m_byGreenHigh);
    case 2: return GetRealValue(nValue, m_nBlueMin, m_nBlueMax, m_byBlueLow, m_byBlueHigh);
    // An unknown channel gives the neutral byte 128.
    default: return 128;
    }
}

int CTableMaping::GetSliderBright(unsigned char byParam)
{
    return GetSliderValue(byParam, m_nBrightMin, m_nBrightMax, m_byBrightLow, m_byBrightHigh);
}

int CTableMaping::GetSliderContrast(unsigned char byParam)
{
    return GetSliderValue(byParam, m_nContrastMin, m_nContrastMax, m_byContrastLow, m_byContrastHigh);
}

int CTableMaping::GetSliderGamma(unsigned char byParam)
{
    return GetSliderValue(byParam, m_nGammaMin, m_nGammaMax, m_byGammaLow, m_byGammaHigh);
}

int CTableMaping::GetSliderColorB(unsigned char byParam, unsigned char byChannel)
{
    switch (byChannel) {
    case 0: return GetSliderValue(byParam, m_nRedMin, m_nRedMax, m_byRedLow, m_byRedHigh);
    case 1: return GetSliderValue(byParam, m_nGreenMin, m_nGreenMax, m_byGreenLow, m_byGreenHigh);
    case 2: return GetSliderValue(byParam, m_nBlueMin, m_nBlueMax, m_byBlueLow, m_byBlueHigh);
    // An unknown channel gives slider 0, the neutral setting, matching the 128 of
    // GetRealColorBalance.
    default: return 0;
    }
}

bool CTableMaping::SetSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp,
                             int& nMinOut, int& nMaxOut, unsigned char& byLowOut,
                             unsigned char& byHighOut)
{
    // An empty or inverted range is refused, and the stored range is left untouched.
    if (nMin >= nMax)
        return false;
    // The range is widened to include 0 so that 0 stays neutral: nMin 20, nMax 80 is stored as
    // 0..80.
    nMinOut = nMin > 0 ? 0 : nMin;
    nMaxOut = nMax < 0 ? 0 : nMax;
    // byDown and byUp are distances below and above 128, which keeps byLow <= 128 <= byHigh.
    // byDown 28 gives low 100, and above 128 gives 0. byUp 100 gives high 228, and above 127 gives
    // 255.
    byLowOut = byDown <= 128 ? static_cast<unsigned char>(128 - byDown) : 0;
    byHighOut = byUp <= 127 ? static_cast<unsigned char>(128 + byUp) : 255;
    return true;
}

bool CTableMaping::SetBrightSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp)
{
    return SetSlider(nMin, nMax, byDown, byUp, m_nBrightMin, m_nBrightMax, m_byBrightLow, m_byBrightHigh);
}

bool CTableMaping::SetContrastSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp)
{
    return SetSlider(nMin, nMax, byDown, byUp, m_nContrastMin, m_nContrastMax, m_byContrastLow,
                     m_byContrastHigh);
}

bool CTableMaping::SetGammaSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp)
{
    return SetSlider(nMin, nMax, byDown, byUp, m_nGammaMin, m_nGammaMax, m_byGammaLow, m_byGammaHigh);
}

bool CTableMaping::SetSaturateSlider(int nMin, int nMax, unsigned char byDown, unsigned char byUp)
{
    return SetSlider(nMin, nMax, byDown, byUp, m_nSaturateMin, m_nSaturateMax, m_bySaturateLow,
                     m_bySaturateHigh);
}

bool CTableMaping::SetColorBalanceSlider(int nMin, int nMax, unsigned char byChannel,
                                         unsigned char byDown, unsigned char byUp)
{
    switch (byChannel) {
    case 0: return SetSlider(nMin, nMax, byDown, byUp, m_nRedMin, m_nRedMax, m_byRedLow, m_byRedHigh);
    case 1:
        return SetSlider(nMin, nMax, byDown, byUp, m_nGreenMin, m_nGreenMax, m_byGreenLow, m_byGreenHigh);
    case 2: return SetSlider(nMin, nMax, byDown, byUp, m_nBlueMin, m_nBlueMax, m_byBlueLow, m_byBlueHigh);
    default: return false;
    }
}

unsigned char CTableMaping::GetRealValue(int nValue, int nMin, int nMax, unsigned char byLow,
                                         unsigned char byHigh)
{
    // The value is clamped to the range first. Negative values then map onto byLow..128 and
    // positive ones onto 128..byHigh. With the defaults, -50 gives 128 - (0.5 * 128 + 0.5) = 63.5,
    // truncated to 63.
    double dValue = nValue;
    if (dValue < nMin)
        dValue = nMin;
    if (dValue > nMax)
        dValue = nMax;
    // Past this point a negative value implies nMin < 0 and a positive one nMax > 0, so neither
    // division below is by zero.
    if (dValue == 0.0)
        return 128;

    double dParam;
    if (dValue < 0)
        dParam = 128.0 - ((dValue / nMin) * (128 - byLow) + 0.5);
    else
        dParam = ((dValue / nMax) * (byHigh - 128) + 0.5) + 128.0;
    // Only ranges that break the setters' invariants can leave 0..255 here.
    if (!(dParam > 0.0))
        return 0;
    if (dParam >= 255.0)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(dParam));
}

int CTableMaping::GetSliderValue(unsigned char byParam, int nMin, int nMax, unsigned char byLow,
                                 unsigned char byHigh)
{
    // The inverse of GetRealValue: the byte is clamped to byLow..byHigh and its distance from 128
    // is scaled onto nMin or nMax. With the defaults, byte 63 gives (65 / 128) * -100 - 0.5 =
    // -51.28, truncated toward zero to -51.
    unsigned nParam = byParam;
    if (nParam < byLow)
        nParam = byLow;
    if (nParam > byHigh)
        nParam = byHigh;
    if (nParam == 128)
        return 0;

    double dValue;
    if (nParam <= 127) {
        if (byLow == 128)
            return 0;
        dValue = ((128.0 - nParam) / (128.0 - byLow)) * nMin - 0.5;
    } else {
        if (byHigh == 128)
            return 0;
        // The 0.5 is added away from zero before truncating toward zero: byte 192 with the
        // defaults gives 64 / 127 * 100 + 0.5 = 50.89, so 50.
        dValue = ((nParam - 128.0) / (byHigh - 128.0)) * nMax + 0.5;
    }
    // Only bounds that break the setters' invariants can reach these.
    if (dValue <= -2147483648.0)
        return INT32_MIN;
    if (dValue >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(dValue);
}
