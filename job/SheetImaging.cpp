#include "job/SheetImaging.h"

#include <new>

namespace {

std::array<int, 6> ToneKey(const tagORBA_JOB_PROPERTY_RT& Property)
{
    return {Property.sBrightness, Property.sContrast, Property.sRed,
            Property.sGreen,      Property.sBlue,     Property.sGamma};
}

}  // namespace

void SetToneCurves(CTableMaping& Maping, const tagORBA_JOB_PROPERTY_RT& Property)
{
    Maping.SetBrightTable(Property.sBrightness);
    Maping.SetContrastTable(Property.sContrast);
    Maping.SetColorBalanceTable(Property.sRed, 0);
    Maping.SetColorBalanceTable(Property.sGreen, 1);
    Maping.SetColorBalanceTable(Property.sBlue, 2);
    Maping.SetGammaTableByfloat(Property.sGamma);
}

CTableMaping* tagSHEET_IMAGING::TonesFor(const tagORBA_JOB_PROPERTY_RT& Property)
{
    const std::array<int, 6> aKey = ToneKey(Property);
    if (m_pTones && aKey == m_aToneKey)
        return m_pTones.get();
    // New settings get new curves, never curves set twice: each set of
    // settings starts from a fresh object, as it would in a job of its own.
    m_pTones.reset(new (std::nothrow) CTableMaping);
    if (m_pTones)
        SetToneCurves(*m_pTones, Property);
    m_aToneKey = aKey;
    return m_pTones.get();
}
