#pragma once

#include <array>
#include <memory>

#include "base/JobProperty.h"
#include "imaging/ClrCvt.h"
#include "imaging/SourceProfile.h"
#include "imaging/TableMaping.h"
#include "imaging/VxSharpen.h"

// Sets the tone curves of a job's settings: brightness, contrast, the
// colour balance of each channel and gamma, in that order.
void SetToneCurves(CTableMaping& Maping, const tagORBA_JOB_PROPERTY_RT& Property);

// What a job keeps across its sheets so that it is built once rather than
// per sheet: the colour transform (its 4 MiB corner table, per colour
// table), the sharpener (its correction tables, per level) and the tone
// curves (per set of adjustments), and the colour tables with the job's
// picture profile folded in (per colour table, profile and intent). None
// of them changes the bytes a sheet converts to.
struct tagSHEET_IMAGING {
    CColorTransform Transform;
    CProfileFolds Folds;
    CVxSharpen Sharpen;

    // The tone curves for the settings, as SetToneCurves sets them on a
    // new CTableMaping: the ones kept when the settings are those of the
    // last call, else new ones. Null when there is no memory for them.
    CTableMaping* TonesFor(const tagORBA_JOB_PROPERTY_RT& Property);

private:
    std::unique_ptr<CTableMaping> m_pTones;
    std::array<int, 6> m_aToneKey{};
};
